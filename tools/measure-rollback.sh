#!/usr/bin/env bash
# Rollback's figures, measured on the real program: two windows under a
# virtual X server between network namespaces, the joiner's link delayed
# 40 ± 20 ms each way (tests/scripts/netns_lib.bash), a fight typed on both
# sides by key scripts (in the window a script keeps the game's pace, so the
# keys come as a player's would: a blow or a step every 150 to 250 ms each).
# --stats gives the corrections, the largest and the CPU time of the
# costliest. (The local key's way to the display online is measure-net.sh's
# "key to present, the host's own window" at 40 ms each way, rollback on.)
# Prints one table, "figure | measured | note".
#
#   tools/measure-rollback.sh [BUILD_DIR]     (default build-release)
set -uo pipefail
source "$(dirname "$0")/measure_lib.bash"
source "$root/tests/scripts/netns_lib.bash"
source "$root/tests/scripts/online_wait.bash"
trap 'netns_down; lib_cleanup' EXIT
fight_s=${VX_ROLLBACK_FIGHT_S:-10}  # longer, and the blows end it by a knockout
rep() { printf "%0.s$1" $(seq 1 "$2"); }

netns_up 40+20 "$work"
case $? in
  0) ;;
  2) printf '%s\n' "figure|measured|note" "rollback at 40 ± 20 ms|not measured|network namespaces cannot be made here" | column -t -s '|'; exit 0 ;;
  *) exit 1 ;;
esac
start_xvfb

# fight KEYS...: the keys in turn, each after 150 to 250 ms, for fight_s s.
fight() {
  local keys=("$@") out="" i=0 ms=0
  while [ $ms -lt $((fight_s * 1000)) ]; do
    local wait=$((150 + (i * 37) % 100))
    out+="<wait $wait>${keys[i % ${#keys[@]}]}"
    ms=$((ms + wait))
    i=$((i + 1))
  done
  printf '%s' "$out"
}
host_keys="<enter>Alice<enter>q$(rep d 180)$(fight x d a z adzxx d x a)<shot $work/done-host.png>"
join_keys="Bob<enter>$(rep 4 90)$(fight . 4 6 0 460.. 4 . 6)<shot $work/done-join.png>"

ip netns exec "$hostns" "$bin" --no-config --scale 1 --stats --host "$host_ip:0" /skip \
  --keys "$host_keys" 2>"$work/host.err" &
host=$!
wait_line "$work/host.err" 'hosting a game on port [0-9]+' 20
port=$(grep -oE 'hosting a game on port [0-9]+' "$work/host.err" | grep -oE '[0-9]+$')
ip netns exec "$joinns" "$bin" --no-config --scale 1 --stats --join "$host_ip:$port" \
  --keys "$join_keys" 2>"$work/join.err" &
joiner=$!
hw=$(online_window "$host") || fail "no host window: $(cat "$work"/*.err)"
wait_line "$work/host.err" 'the other player joined' 20
fight_start=$(date +%s%N)
wait_for_file "$work/done-host.png" $((fight_s * 3 + 30)) || fail "the host's fight did not end"
wait_for_file "$work/done-join.png" 30 || fail "the joiner's fight did not end"
fight_ms=$((($(date +%s%N) - fight_start) / 1000000))
python3 "$root/tests/scripts/window_close.py" "$hw"
wait "$host"
kill -TERM "$joiner" 2>/dev/null  # a signal ends a run as its window would
wait "$joiner"

rows=()
for side in host joiner; do
  err="$work/${side%er}.err"
  line=$(grep -oE 'rollback [0-9]+ looks \(full [0-9]+ times\), [0-9]+ corrections \(the largest [0-9]+ looks, the costliest [0-9.]+ ms of CPU\)' "$err") ||
    fail "no rollback figures from the $side: $(cat "$err")"
  n=$(echo "$line" | grep -oE '[0-9]+ corrections' | grep -oE '^[0-9]+')
  largest=$(echo "$line" | grep -oE 'largest [0-9]+' | grep -oE '[0-9]+')
  cost=$(echo "$line" | grep -oE 'costliest [0-9.]+' | grep -oE '[0-9.]+')
  full=$(echo "$line" | grep -oE 'full [0-9]+' | grep -oE '[0-9]+')
  rows+=("corrections a second, the $side|$(python3 -c "print('%.1f' % ($n / ($fight_ms / 1000)))")|$n in a typed fight of $((fight_ms / 1000)) s at 40 ± 20 ms each way")
  rows+=("the largest correction, the $side|$largest looks, $cost ms of CPU|goal: under 1 ms; the window was full $full times")
done
rows+=("input delay, the host|$(grep -oE 'input delay [0-9]+ looks \([0-9]+ ms[^)]*\), round trip [0-9]+ ms' "$work/host.err"), $(grep -oE 'in a fight [0-9]+' "$work/host.err")|the screens' and a fight's")
printf '%s\n' "figure|measured|note" "${rows[@]}" | column -t -s '|'
