#!/usr/bin/env bash
# Rollback's figures, measured on the real program: two windows under a
# virtual X server between network namespaces, the joiner's link delayed
# 40 ± 20 ms each way with 5 % of its packets lost, then 150 ms each way
# (tests/scripts/netns_lib.bash), a fight typed on both
# sides by key scripts (in the window a script keeps the game's pace, so the
# keys come as a player's would: a blow or a step every 150 to 250 ms each).
# --stats gives the corrections, the largest and the CPU time of the
# costliest, and what time sync held back; the two sides' corrections are
# to be within a ratio of 1.25. (The local key's way to the display online is measure-net.sh's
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
# Both sides type as many keys at the same pace (each walks half the way):
# a key of one side is a correction of the other's unless it comes in time,
# so the corrections are shared evenly only when the sides run in step.
host_keys="<enter>Alice<enter>q$(rep d 135)$(fight x d a z adzxx d x a)<shot $work/done-host.png>"
join_keys="Bob<enter>$(rep 4 135)$(fight . 4 6 0 460.. 4 . 6)<shot $work/done-join.png>"

# run NAME DELAY [LOSS]: the fight in two windows between namespaces whose
# joiner's link is delayed DELAY (netns_lib.bash) and loses LOSS % of its
# packets each way; its rows.
run() {
  local name=$1 loss=${3:-0} host joiner hw port fight_ms
  netns_up "$2" "$work"
  case $? in
    0) ;;
    2) rows+=("rollback at $name|not measured|network namespaces cannot be made here"); return ;;
    *) exit 1 ;;
  esac
  if [ "$loss" -gt 0 ]; then
    ip netns exec "$joinns" nft -f - <<NFT || fail "nftables refused the loss rules"
table inet vxloss {
  chain in { type filter hook input priority 0; meta l4proto udp numgen random mod 100 < $loss drop; }
  chain out { type filter hook output priority 0; meta l4proto udp numgen random mod 100 < $loss drop; }
}
NFT
  fi
  rm -f "$work"/*.err "$work"/done-*.png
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
  netns_down

  local side err line n largest cost full rate rates=() rtt rtt_looks held depth depths=()
  rtt=$(grep -oE 'round trip [0-9]+ ms' "$work/host.err" | grep -oE '[0-9]+' | head -1)
  # The round trip in looks, and the look a key may land in.
  rtt_looks=$(python3 -c "import math; print(math.ceil($rtt * 60 / 1000) + 1)")
  for side in host joiner; do
    err="$work/${side%er}.err"
    line=$(grep -oE 'rollback [0-9]+ looks \(full [0-9]+ times\), [0-9]+ corrections \(the largest [0-9]+ looks, the costliest [0-9.]+ ms of CPU\)' "$err") ||
      fail "no rollback figures from the $side: $(cat "$err")"
    n=$(echo "$line" | grep -oE '[0-9]+ corrections' | grep -oE '^[0-9]+')
    largest=$(echo "$line" | grep -oE 'largest [0-9]+' | grep -oE '[0-9]+')
    cost=$(echo "$line" | grep -oE 'costliest [0-9.]+' | grep -oE '[0-9.]+')
    full=$(echo "$line" | grep -oE 'full [0-9]+' | grep -oE '[0-9]+')
    held=$(grep -oE 'time sync: held back [0-9.]+ looks in [0-9]+ times' "$err" | grep -oE '[0-9.]+ looks in [0-9]+ times')
    depth=$(grep -oE 'a correction [0-9.]+ looks on average' "$err" | grep -oE '[0-9.]+')
    depths+=("$depth")
    rate=$(python3 -c "print('%.1f' % ($n / ($fight_ms / 1000)))")
    rates+=("$n")
    rows+=("corrections a second, the $side, $name|$rate, $depth looks each on average|$n in a typed fight of $((fight_ms / 1000)) s; time sync held back ${held:-nothing}")
    rows+=("the largest correction, the $side, $name|$largest looks, $cost ms of CPU|goal: within the round trip ($rtt ms, $rtt_looks looks) $(pass_fail "$largest <= $rtt_looks"); the window was full $full times")
  done
  local ratio
  ratio=$(python3 -c "a, b = ${rates[0]}, ${rates[1]}; print('%.2f' % (max(a, b) / max(1, min(a, b))))")
  rows+=("the two sides' corrections, $name|ratio $ratio|goal: within 1.25 $(pass_fail "$ratio <= 1.25")")
  ratio=$(python3 -c "a, b = ${depths[0]}, ${depths[1]}; print('%.2f' % (max(a, b) / max(0.01, min(a, b))))")
  rows+=("the two sides' corrections' depth, $name|ratio $ratio|the side ahead would reach further back")
  rows+=("input delay, the host, $name|$(grep -oE 'input delay [0-9]+ looks \([0-9]+ ms[^)]*\), round trip [0-9]+ ms' "$work/host.err"), $(grep -oE 'in a fight [0-9]+' "$work/host.err")|the screens' and a fight's")
}

rows=()
run "40 ± 20 ms each way, 5 % lost" 40+20 5
run "150 ms each way" 150
printf '%s\n' "figure|measured|note" "${rows[@]}" | column -t -s '|'
