# The phases a signal or the window's close must end, shared by
# faults_signals.sh and tools/measure-signals.sh (sourced, not a test of its
# own; after xvfb_lib.bash, with $bin the program and the X server started).
#
# Each run reaches its phase by a key script whose last item writes a marker
# screenshot when the game next looks for a key there; end_phase waits for the
# marker, lets the phase run on a little, then ends the game.
#
# Every phase waits for a key (the knockout's kicks and burst lead into the
# winner's wait), and a window game ends by itself with code 0 only at the
# goodbye key, which leaves its line on stdout; a script used up hands the
# game to the keyboard. So a run that ends with code 0 and nothing on stdout
# was ended by the signal or the close, however long that took.

signal_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
signal_hows=(SIGTERM SIGINT close)

walk=$(printf 'd%.0s' $(seq 285))
kicks=$(printf 'z%.0s' $(seq 20))
fight="<enter>A<enter>B<enter>"
# phase | command tail | keys before the marker | seconds to run on after it
phases=(
  "splash||<wait 300>|0.2"
  "title||x|0.3"
  "menu|/skip||0.2"
  "name|/skip|<enter>|0.2"
  "signal|/skip|$fight|0.3"
  "fight|/skip|${fight}q$walk|0.2"
  "knockout|/skip|${fight}q$walk|1.0"
  "winner|/skip|${fight}q$walk$kicks|0.2"
  "goodbye|/skip|<down><down><down><down><enter>|0.2"
)

# end_phase PHASE HOW BASE LIMIT_MS: one run of PHASE (an entry of $phases)
# ended by HOW (one of $signal_hows), its files BASE.*; the verdict goes to
# BASE.result, "ok N ms" (N from the signal or the close to the end) or what
# went wrong. A game still running LIMIT_MS after it is killed.
end_phase() {
  local name tail keys settle pid window how=$2 base=$3 limit=$4
  IFS='|' read -r name tail keys settle <<<"$1"
  # The knockout case stops just before the kicks and lets them and the
  # burst play; the others mark the phase itself.
  local script="$keys<shot $base.mark.png>"
  [ "$name" = knockout ] && script="$keys<shot $base.mark.png>$kicks"
  # shellcheck disable=SC2086
  "$bin" $tail --keys "$script" >"$base.stdout" 2>"$base.stderr" &
  pid=$!
  # Within 60 s: the runs share the machine with each other and whatever else
  # runs (one run missed 20 s once, with the machine loaded three times over).
  if ! wait_for_file "$base.mark.png" 60; then
    echo "the game did not reach the phase in 60 s ($(ps -o stat=,wchan= -p "$pid" 2>/dev/null ||
      echo "it had ended"))" >"$base.result"
    kill -KILL "$pid" 2>/dev/null
    return
  fi
  sleep "$settle"
  kill -0 "$pid" 2>/dev/null || { echo "the game ended by itself" >"$base.result"; return; }
  case $how in
    SIGTERM) kill -TERM "$pid" ;;
    SIGINT) kill -INT "$pid" ;;
    close)
      window=$(game_window "$pid") || { echo "no window" >"$base.result"; kill -KILL "$pid"; return; }
      echo "window $window" >"$base.window"
      python3 "$signal_dir/window_close.py" "$window"
      ;;
  esac
  ends_within "$pid" "$limit"
  if [ "$end_code" = running ]; then
    kill -KILL "$pid" 2>/dev/null
    echo "still running $((limit / 1000)) s later" >"$base.result"
  elif [ "$end_code" -ne 0 ]; then
    echo "exit code $end_code" >"$base.result"
  elif [ -s "$base.stdout" ]; then
    echo "printed $(head -c 80 "$base.stdout")" >"$base.result"
  else
    echo "ok $end_ms ms" >"$base.result"
  fi
}
