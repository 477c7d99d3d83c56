#!/usr/bin/env bash
# An outage in two real windows under Xvfb: the host and the joiner play in
# a network namespace of the test's own, over its loopback, which nftables
# cuts for 3 s in mid-fight. Both titles say "connection lost, waiting…"
# while it lasts and the connection's line ("online with …") once the game goes
# on, neither having given up on the other; each closes its window with code 0.
#
#   online_outage_window.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$(dirname "${1:?usage: online_outage_window.sh PATH/TO/vexaroon}")" && pwd)/$(basename "$1")
source "$here/xvfb_lib.bash"
need_tools xdotool python3
for tool in ip nft; do command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }; done
[ "$(id -u)" = 0 ] || { echo "SKIPPED: network namespaces need root"; exit 0; }
ns="vx$$-outage"
ip netns add "$ns" || { echo "SKIPPED: cannot make a network namespace here"; exit 0; }
trap 'ip netns del "$ns" 2>/dev/null; lib_cleanup' EXIT
ip netns exec "$ns" ip link set lo up
start_xvfb
export SDL_AUDIODRIVER=dummy
cd "$work" || exit 1
rep() { printf "%0.s$1" $(seq 1 "$2"); }
source "$here/online_wait.bash"
in_ns() { ip netns exec "$ns" "$@"; }

ip netns exec "$ns" "$bin" --no-config --host 127.0.0.1:0 --patience 60 /skip --keys "<enter>Alice<enter>q$(rep d 60)<shot walked.png>" \
  2>host.err &
host=$!
wait_line host.err 'hosting a game on port [0-9]+' 20
port=$(grep -oE 'hosting a game on port [0-9]+' host.err | grep -oE '[0-9]+$')
ip netns exec "$ns" "$bin" --no-config --join "127.0.0.1:$port" --patience 60 --keys "Bob<enter>$(rep 4 60)" 2>join.err &
joiner=$!
host_window=$(online_window "$host") || fail "the host has no window: $(cat host.err)"
join_window=$(online_window "$joiner") || fail "the joiner has no window: $(cat join.err)"
wait_for_file walked.png 60 || fail "the walk did not end"

# titles PATTERN: both windows' titles match PATTERN (within 20 s, a liveness bound:
# the windows wait 60 s for each other, --patience).
titles() {
  local i h j
  for ((i = 0; i < 400; i++)); do
    h=$(xdotool getwindowname "$host_window") j=$(xdotool getwindowname "$join_window")
    # shellcheck disable=SC2053
    [[ "$h" == $1 && "$j" == $1 ]] && return 0
    sleep 0.05
  done
  fail "the titles are \"$h\" and \"$j\", not \"$1\""
}
in_ns nft -f - <<'NFT' || fail "nftables refused the partition"
table inet vxcut {
  chain out { type filter hook output priority 0; meta l4proto udp drop; }
}
NFT
titles "Vexaroon - connection lost, waiting…"
sleep 2
in_ns nft delete table inet vxcut
titles "Vexaroon - online with *"
for side in host join; do grep -q 'the connection is back after' "$side.err" || fail "$side: $(cat "$side.err")"; done
! grep -E 'was lost|left' host.err join.err || fail "a side gave up on the other"
for who in host joiner; do
  python3 "$here/window_close.py" "$(eval echo "\$${who%er}_window")"
  ends_within "${!who}" 10000
  [ "$end_code" = 0 ] || fail "the $who ended with $end_code"
done
echo "ok: a 3 s outage in two windows, both titles said so and the game went on"
echo "1 passed, 0 failed"
