#!/usr/bin/env bash
# Online play between network namespaces that this test makes: the host in
# one, the joiner in another, the joiner's link delayed 40 ± 20 ms each way
# by vde_switch and wirefilter (this kernel has no netem) and 5 % of its
# packets dropped each way by nftables. A match to a knockout completes with
# the same screen on both sides. Then a partition mid-fight (nftables drops
# everything): both sides report the loss within 6 s and play on alone to
# their scripts' ends, code 0. All traffic stays inside the namespaces;
# everything made is taken down on every exit.
#
#   online_netns.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/online_lib.bash" "${1:?usage: online_netns.sh PATH/TO/vexaroon}"
for tool in ip nft vde_switch wirefilter setsid; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
[ "$(id -u)" = 0 ] || { echo "SKIPPED: network namespaces need root"; exit 0; }

tag="vx$$"
net="$tag-net" hostns="$tag-h1" joinns="$tag-h2"
# Addresses of the test's own hosts, inside its namespaces only.
host_ip=198.51.100.1 join_ip=198.51.100.2
groups=()
cleanup_netns() {
  local g
  for g in "${groups[@]}"; do kill -- "-$g" 2>/dev/null; done
  [ -s "$tmp/vde/pid" ] && kill "$(cat "$tmp/vde/pid")" 2>/dev/null
  for ns in "$hostns" "$joinns" "$net"; do ip netns del "$ns" 2>/dev/null; done
  cleanup_online
}
trap cleanup_netns EXIT
in_net() { ip netns exec "$net" "$@"; }

ip netns add "$net" && ip netns add "$hostns" && ip netns add "$joinns" ||
  { echo "SKIPPED: cannot make network namespaces here"; exit 0; }
in_net ip link add br0 type bridge
in_net ip link set br0 up
# The host's link goes straight onto the network's bridge.
in_net ip link add l1 type veth peer name eth0 netns "$hostns"
in_net ip link set l1 master br0 up
# The joiner's link goes onto a bridge of its own with tap A; tap B is on
# the network's bridge; vde_switch on A and wirefilter between it and B
# delay both directions.
in_net ip link add l2 type veth peer name eth0 netns "$joinns"
in_net ip link add b2 type bridge
in_net ip tuntap add tapA mode tap
in_net ip tuntap add tapB mode tap
in_net ip link set l2 master b2 up
in_net ip link set tapA master b2 up
in_net ip link set tapB master br0 up
in_net ip link set b2 up
for pair in "$hostns $host_ip" "$joinns $join_ip"; do
  set -- $pair
  ip netns exec "$1" ip addr add "$2/24" dev eth0
  ip netns exec "$1" ip link set eth0 up
  ip netns exec "$1" ip link set lo up
done
mkdir -p "$tmp/vde"
in_net vde_switch --daemon --hub --tap tapA --sock "$tmp/vde/sock" --pidfile "$tmp/vde/pid" \
  </dev/null >"$tmp/vde/switch.log" 2>&1 || fail "vde_switch did not start: $(cat "$tmp/vde/switch.log")"
in_net setsid -f sh -c "echo \$\$ >'$tmp/vde/filter.pid'; sleep infinity | wirefilter -v '$tmp/vde/sock:tap://tapB' -d 40+20" \
  </dev/null >"$tmp/vde/filter.log" 2>&1
wait_line "$tmp/vde/filter.pid" '[0-9]' 5
groups+=("$(cat "$tmp/vde/filter.pid")")

# The round trip through the filter, once it is up.
ok=""
for _ in $(seq 50); do
  ip netns exec "$hostns" ping -c 1 -W 1 "$join_ip" >"$tmp/ping.log" 2>&1 && { ok=1; break; }
done
[ -n "$ok" ] || fail "no way from one namespace to the other: $(cat "$tmp/vde/filter.log")"
ip netns exec "$hostns" ping -c 5 -i 0.2 "$join_ip" | tail -1

# 5 % of the joiner's packets lost each way.
ip netns exec "$joinns" nft -f - <<'NFT' || fail "nftables refused the loss rules"
table inet vxloss {
  chain in { type filter hook input priority 0; meta l4proto udp numgen random mod 100 < 5 drop; }
  chain out { type filter hook output priority 0; meta l4proto udp numgen random mod 100 < 5 drop; }
}
NFT

cd "$tmp" || exit 1
one_match="<enter>Alice<enter>q$(rep d 185)$(rep z 20)k<down><down><down><down><enter>x"
start=$(date +%s)
timeout 150 ip netns exec "$hostns" "$bin" --headless --host "$host_ip:0" /skip --keys "$one_match" \
  --screenshot host.png --record host.vxr --stats 2>host.err &
pids+=($!)
host=$!
port=$(host_port host.err) || exit 1
timeout 150 ip netns exec "$joinns" "$bin" --headless --join "$host_ip:$port" \
  --keys "Bob<enter>$(rep 4 100)" --screenshot join.png --stats 2>join.err &
pids+=($!)
joiner=$!
wait "$host" || fail "the host ended with code $?: $(cat host.err)"
wait "$joiner" || fail "the joiner ended with code $?: $(cat join.err)"
same_pictures host.png join.png
"$bin" --headless --replay host.vxr --screenshot replay.png 2>replay.err || fail "replay: $(cat replay.err)"
same_pictures host.png replay.png
grep -o 'online host: input delay [0-9]* looks ([0-9]* ms), round trip [0-9]* ms' host.err
echo "ok: a match at 40 ± 20 ms each way with 5 % loss in $(($(date +%s) - start)) s, both screens the same"

# A partition mid-fight.
ip netns exec "$joinns" nft delete table inet vxloss
long="<enter>Alice<enter>q$(rep d 185)<wait 20000>$(rep a 10)"
timeout 150 ip netns exec "$hostns" "$bin" --headless --host "$host_ip:0" /skip --keys "$long" \
  2>host2.err &
pids+=($!)
host=$!
port=$(host_port host2.err) || exit 1
timeout 150 ip netns exec "$joinns" "$bin" --headless --join "$host_ip:$port" \
  --keys "Bob<enter>$(rep 4 50)<wait 20000>$(rep 6 10)" 2>join2.err &
pids+=($!)
joiner=$!
wait_line host2.err 'the other player joined' 20
sleep 3
ip netns exec "$joinns" nft -f - <<'NFT' || fail "nftables refused the partition"
table inet vxcut {
  chain in { type filter hook input priority 0; meta l4proto udp drop; }
  chain out { type filter hook output priority 0; meta l4proto udp drop; }
}
NFT
cut=$(date +%s%N)
for side in host2 join2; do
  wait_line "$side.err" '^vexaroon: the other player left$' 8
  eval "${side}_ms=$((($(date +%s%N) - cut) / 1000000))"
done
echo "the loss was reported after ${host2_ms} ms (host) and ${join2_ms} ms (joiner)"
[ "$host2_ms" -le 6000 ] && [ "$join2_ms" -le 6000 ] || fail "the loss took longer than 6 s to be seen"
wait "$host" || fail "the host ended with code $?: $(cat host2.err)"
wait "$joiner" || fail "the joiner ended with code $?: $(cat join2.err)"
echo "ok: a partition mid-fight, both sides went on alone"
echo "1 passed, 0 failed"
