#!/usr/bin/env bash
# How fast SIGTERM, Ctrl+C (SIGINT) and closing the window end the game, in
# each phase of tests/scripts/faults_signals.sh (the phases and a run of each
# from tests/scripts/signal_phases.bash): VX_SIGNAL_RUNS runs (default 3) of
# every phase and end, one at a time, and the slowest end of each, from the
# signal or the close to the process gone. Goal: within half a second; a
# miss is marked "!". A run that does not end cleanly stops the measure.
#
#   tools/measure-signals.sh [BUILD_DIR]     (default build-release)
set -uo pipefail
source "$(dirname "$0")/measure_lib.bash"
source "$root/tests/scripts/signal_phases.bash"
runs=${VX_SIGNAL_RUNS:-3}
goal_ms=500
start_xvfb

missed=0
rows=("phase|$(IFS="|"; echo "${signal_hows[*]}")|goal")
for phase in "${phases[@]}"; do
  name=${phase%%|*}
  row=$name
  for how in "${signal_hows[@]}"; do
    slowest=0
    for ((i = 0; i < runs; i++)); do
      base="$work/$name.$how.$i"
      end_phase "$phase" "$how" "$base" 20000
      result=$(cat "$base.result")
      [[ $result == ok* ]] || fail "$name, $how: $result: $(head -c 300 "$base.stderr")"
      ms=${result//[^0-9]/}
      [ "$ms" -gt "$slowest" ] && slowest=$ms
    done
    mark=""
    [ "$slowest" -gt "$goal_ms" ] && { mark="!"; missed=1; }
    row+="|$slowest ms$mark"
  done
  rows+=("$row|$goal_ms ms")
done
echo "The slowest end of $runs runs a phase, from the signal or the window's close:"
printf '%s\n' "${rows[@]}" | column -t -s '|'
[ "$missed" -eq 0 ] || echo "! missed the goal"
