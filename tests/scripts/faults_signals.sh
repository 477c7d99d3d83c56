#!/usr/bin/env bash
# SIGTERM, Ctrl+C (SIGINT) and closing the window end the game with code 0
# within half a second in every phase: the splash, the title screen, the main
# menu, name entry, the " FIGHT!" signal, the fight, the kicks and burst of a
# knockout, the winner's wait after it, and the goodbye screen.
#
# Each run reaches its phase by a key script whose last item writes a marker
# screenshot when the game next looks for a key there; the test waits for the
# marker, lets the phase run on a little, then ends the game. The runs share
# one virtual X server and go in parallel.
#
#   faults_signals.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: faults_signals.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy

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

# run_case PHASE HOW: one run, its verdict in $work/PHASE.HOW.result.
run_case() {
  local name how=$2 tail keys settle pid window
  IFS='|' read -r name tail keys settle <<<"$1"
  local base="$work/$name.$how"
  # The knockout case stops just before the kicks and lets them and the
  # burst play; the others mark the phase itself.
  local script="$keys<shot $base.mark.png>"
  [ "$name" = knockout ] && script="$keys<shot $base.mark.png>$kicks"
  # shellcheck disable=SC2086
  "$bin" $tail --keys "$script" >"$base.stdout" 2>"$base.stderr" &
  pid=$!
  if ! wait_for_file "$base.mark.png" 20; then
    echo "the game did not reach the phase" >"$base.result"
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
      python3 "$here/window_close.py" "$window"
      ;;
  esac
  ends_within "$pid" 3000
  if [ "$end_code" = running ]; then
    kill -KILL "$pid" 2>/dev/null
    echo "still running 3 s later" >"$base.result"
  else
    if [ "$end_code" -ne 0 ]; then
      echo "exit code $end_code" >"$base.result"
    elif [ "$end_ms" -gt 500 ]; then
      echo "took $end_ms ms" >"$base.result"
    elif [ -s "$base.stdout" ]; then
      echo "printed $(head -c 80 "$base.stdout")" >"$base.result"
    else
      echo "ok $end_ms ms" >"$base.result"
    fi
  fi
}

cases=()
for phase in "${phases[@]}"; do
  for how in SIGTERM SIGINT close; do
    run_case "$phase" "$how" &
    cases+=($!)
  done
done
wait "${cases[@]}"

failed=0
for phase in "${phases[@]}"; do
  name=${phase%%|*}
  for how in SIGTERM SIGINT close; do
    result=$(cat "$work/$name.$how.result" 2>/dev/null || echo "no result")
    printf '%-9s %-8s %s\n' "$name" "$how" "$result"
    if [[ $result != ok* ]]; then
      failed=1
      sed 's/^/    game: /' "$work/$name.$how.stderr" 2>/dev/null
    fi
  done
done
[ "$failed" -eq 0 ] || fail "some runs did not end cleanly"
echo "PASS"
