#!/usr/bin/env bash
# Online play between network namespaces that this test makes: the host in
# one, the joiner in another, the joiner's link delayed 40 ± 20 ms each way
# by vde_switch and wirefilter (this kernel has no netem) and 5 % of its
# packets dropped each way by nftables. A match to a knockout completes with
# the same screen on both sides. Then a partition mid-fight (nftables drops
# everything) that outlasts the patience (10 s): both sides say the
# connection is lost and the game waits, then, after the patience, that it
# was lost, and play on alone to their scripts' ends, code 0. All traffic
# stays inside the namespaces; everything made is taken down on every exit.
#
#   online_netns.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/online_lib.bash" "${1:?usage: online_netns.sh PATH/TO/vexaroon}"

source "$here/netns_lib.bash"
trap 'netns_down; cleanup_online' EXIT
netns_up 40+20 "$tmp"
case $? in 0) ;; 2) exit 0 ;; *) fail "the namespaces did not come up" ;; esac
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
grep -oE "online host: input delay [0-9]+ looks \([^)]*\), round trip [0-9]+ ms" host.err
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
  # Within 60 s: the bounds only tell a loss that is seen from one that is
  # not (the time is printed, not bound).
  wait_line "$side.err" '^vexaroon: connection lost, waiting…' 60
  wait_line "$side.err" '^vexaroon: the connection to the other player was lost \(nothing heard for 10 s\)' 60
  eval "${side}_ms=$((($(date +%s%N) - cut) / 1000000))"
done
echo "the loss was reported after ${host2_ms} ms (host) and ${join2_ms} ms (joiner)"
# Only the time a side listens counts: never less than the patience of wall clock.
[ "$host2_ms" -ge 9500 ] && [ "$join2_ms" -ge 9500 ] || fail "a side gave up before its patience"
wait "$host" || fail "the host ended with code $?: $(cat host2.err)"
wait "$joiner" || fail "the joiner ended with code $?: $(cat join2.err)"
echo "ok: a partition mid-fight, both sides went on alone"
echo "1 passed, 0 failed"
