#!/usr/bin/env bash
# The relay's figures, measured on the real programs between network
# namespaces (tests/scripts/netns_lib.bash, relay_lib.bash): the relay in
# one of its own, the games' sides (tests/tools/relay_peer.cpp) in the two
# others, the joiner's link delayed 40 ms each way. The rooms and messages
# a second the relay carries are counted against its own CPU time (it runs
# in one thread: a second of it is a core's second); the bytes a room costs
# from its resident memory before and after holding many; the extra latency
# of a relayed round trip against a direct one over the same links. Prints
# one table, "figure | measured | note".
#
#   tools/measure-relay.sh [BUILD_DIR]     (default build-release)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
relay=$build/vexaroon-relay peer=$build/vexaroon_relay_peer
for b in "$relay" "$peer"; do
  [ -x "$b" ] || { echo "measure-relay: no $b (build it first)" >&2; exit 1; }
done
work=$(mktemp -d)
source "$root/tests/scripts/netns_lib.bash"
source "$root/tests/scripts/relay_lib.bash"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  relay_ns_down
  netns_down
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "measure-relay: $*" >&2; exit 1; }
rows=()
netns_up 40 "$work"
case $? in
  0) ;;
  2) printf '%s\n' "figure|measured|note" "the relay|not measured|network namespaces cannot be made here" | column -t -s '|'
     exit 0 ;;
  *) exit 1 ;;
esac
relay_ns_up || fail "the relay's namespace did not come up"
at=$relay_ip:$relay_port in_host="ip netns exec $hostns" in_join="ip netns exec $joinns"
# Every side of the measures comes from the host's one address.
relay_start "$relay" --per-address 4000 --rooms 100000 --peers 4095 || exit 1
ulimit -n 16384

# The relay's CPU time so far, in seconds (utime and stime of /proc/PID/stat).
cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$relay_pid/stat"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$relay_pid/status"; }
# sum PATTERN FILES...: the first number after PATTERN in each file, added up.
sum() {
  local pattern=$1
  shift
  cat "$@" | sed -n "s/^$pattern \([0-9]*\).*/\1/p" | awk '{s += $1} END {print s + 0}'
}
ratio() { python3 -c "import sys; a, b = map(float, sys.argv[1:]); print('%.0f' % (a / b if b else 0))" "$@"; }

# Messages: clients x pairs rooms, each guest keeping 4 messages on their
# way, for 5 s: 8 clients keep the relay's core busy, so the count over its
# CPU seconds is what one core carries (VX_RELAY_CLIENTS gives another).
clients=${VX_RELAY_CLIENTS:-8} pairs=64 seconds=5
before=$(cpu)
for i in $(seq $clients); do
  $in_host "$peer" load "$at" $pairs $seconds >"$work/load$i.out" 2>&1 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
pids=()
spent=$(python3 -c "print($(cpu) - $before)")
relayed=$(sum relayed "$work"/load*.out)
[ "$relayed" -gt 0 ] || fail "nothing relayed: $(cat "$work"/load*.out)"
rows+=("messages relayed a second|$(ratio "$relayed" "$seconds") with the relay at $(ratio "$(python3 -c "print($spent * 100)")" "$seconds") % of a core|$((clients * pairs)) rooms at once, 24-byte messages")
rows+=("messages a second on one core|$(ratio "$relayed" "$spent")|relayed over the relay's CPU seconds")

# Rooms: opened, met and closed one after the other by each client.
before=$(cpu)
for i in $(seq $clients); do
  $in_host "$peer" churn "$at" $seconds >"$work/churn$i.out" 2>&1 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
pids=()
spent=$(python3 -c "print($(cpu) - $before)")
rooms=$(sum rooms "$work"/churn*.out)
[ "$rooms" -gt 0 ] || fail "no rooms: $(cat "$work"/churn*.out)"
rows+=("rooms a second on one core|$(ratio "$rooms" "$spent")|$rooms rooms opened, joined and closed in $seconds s by $clients clients, over the relay's CPU seconds")

# Memory: rooms held open, waiting for their guest.
held=2000
sleep 1
base=$(rss_kib)
$in_host "$peer" hold "$at" $held 60 >"$work/hold.out" 2>&1 &
pids+=($!)
for i in $(seq 600); do
  grep -q holding "$work/hold.out" && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
grep -q holding "$work/hold.out" || fail "the rooms were not held: $(cat "$work/hold.out")"
sleep 1
rows+=("bytes of memory a room|$(ratio "$((($(rss_kib) - base) * 1024))" $held)|the relay's resident memory with $held rooms held (from $base KiB), a native host each; ENet's peer slots (--peers 4095) are made at start")
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null
pids=()

# Latency: the joiner 40 ms each way from the host and from the relay.
$in_host "$peer" echo 40000 >"$work/echo.out" 2>&1 &
pids+=($!)
sleep 0.5
$in_join "$peer" direct "$host_ip:40000" 200 >"$work/direct.out" 2>&1 || fail "direct: $(cat "$work/direct.out")"
$in_host "$peer" host "$at" >"$work/host.out" 2>&1 &
pids+=($!)
for i in $(seq 100); do grep -q '^code' "$work/host.out" && break; sleep 0.05; done
code=$(sed -n 's/^code \([A-Z0-9-]*\).*/\1/p' "$work/host.out")
$in_join "$peer" join "$at" "$code" 200 >"$work/relayed.out" 2>&1 || fail "relayed: $(cat "$work/relayed.out")"
median() { sed -n 's/.*median \([0-9.]*\) ms.*/\1/p' "$1"; }
d=$(median "$work/direct.out") r=$(median "$work/relayed.out")
rows+=("round trip, direct, 40 ms each way|$(sed -n 's/.*round trip //p' "$work/direct.out")|200 messages, each after the last's echo")
rows+=("round trip, relayed, 40 ms each way|$(sed -n 's/.*round trip //p' "$work/relayed.out")|the same, through the relay beside the host")
rows+=("extra latency of the relayed path|$(python3 -c "print('%.2f ms' % ($r - $d))")|median against median")

printf '%s\n' "figure|measured|note" "${rows[@]}" | column -t -s '|'
