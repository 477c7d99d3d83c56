#!/usr/bin/env bash
# SIGTERM, Ctrl+C (SIGINT) and closing the window end the game with code 0,
# printing nothing on stdout, in every phase: the splash, the title screen,
# the main menu, name entry, the " FIGHT!" signal, the fight, the kicks and
# burst of a knockout, the winner's wait after it, and the goodbye screen
# (the phases and one run of each: signal_phases.bash). A game still running
# 20 s after the signal or the close fails: the bound only tells a game that
# ends from one that does not, on a loaded machine under the sanitizers too;
# how fast it ends is tools/measure-signals.sh's figure, in `make bench`. The
# runs share one virtual X server and go in parallel.
#
#   faults_signals.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: faults_signals.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
source "$here/signal_phases.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy
end_bound_ms=20000

cases=()
for phase in "${phases[@]}"; do
  for how in "${signal_hows[@]}"; do
    end_phase "$phase" "$how" "$work/${phase%%|*}.$how" "$end_bound_ms" &
    cases+=($!)
  done
done
wait "${cases[@]}"

failed=0
for phase in "${phases[@]}"; do
  name=${phase%%|*}
  for how in "${signal_hows[@]}"; do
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
