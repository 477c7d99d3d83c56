#!/usr/bin/env bash
# Outages ridden out between network namespaces that this test makes: in
# mid-fight nftables cuts the joiner's link both ways for 3 s,
# and later for 8 s, less than the patience (10 s). Both sides say the
# connection is lost and the game stands, say it is back, and play on to
# the same knockout and the same end screen; each side's recording replays
# to it. All traffic stays inside the namespaces; everything made is taken
# down on every exit.
#
#   online_outage.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/online_lib.bash" "${1:?usage: online_outage.sh PATH/TO/vexaroon}"

source "$here/netns_lib.bash"
trap 'netns_down; cleanup_online' EXIT
netns_up 10 "$tmp"
case $? in 0) ;; 2) exit 0 ;; *) fail "the namespaces did not come up" ;; esac

cut() {
  ip netns exec "$joinns" nft -f - <<'NFT' || fail "nftables refused the partition"
table inet vxcut {
  chain in { type filter hook input priority 0; meta l4proto udp drop; }
  chain out { type filter hook output priority 0; meta l4proto udp drop; }
}
NFT
}
mend() { ip netns exec "$joinns" nft delete table inet vxcut || fail "the partition stayed"; }

cd "$tmp" || exit 1
# The host walks up, stands a long while (game time) and knocks the other down.
keys="<enter>Alice<enter>q$(rep d 185)<wait 30000>$(rep z 20)k<down><down><down><down><enter>x"
start=$(date +%s)
timeout 150 ip netns exec "$hostns" "$bin" --headless --host "$host_ip:0" /skip \
  --keys "$keys" --screenshot host.png --record host.vxr 2>host.err &
pids+=($!)
host=$!
port=$(host_port host.err) || exit 1
timeout 150 ip netns exec "$joinns" "$bin" --headless --join "$host_ip:$port" \
  --keys "Bob<enter>$(rep 4 100)" --screenshot join.png --record join.vxr 2>join.err &
pids+=($!)
joiner=$!
wait_line host.err 'the other player joined' 20
n=0
for outage in 3 8; do
  n=$((n + 1))
  sleep 2
  cut
  sleep "$outage"
  mend
  mended=$(date +%s%N)
  for side in host join; do
    for said in 'connection lost, waiting…' 'the connection is back after'; do
      for ((i = 0; i < 400; i++)); do
        [ "$(grep -c "^vexaroon: $said" "$side.err")" = "$n" ] && break
        sleep 0.05
      done
      [ "$(grep -c "^vexaroon: $said" "$side.err")" = "$n" ] ||
        fail "$side did not say \"$said\" once for outage $n: $(cat "$side.err")"
    done
  done
  echo "a ${outage} s partition: both sides played on within $((($(date +%s%N) - mended) / 1000000)) ms of the link's return"
  grep 'connection is back' join.err | tail -1
done
wait "$host" || fail "the host ended with code $?: $(cat host.err)"
wait "$joiner" || fail "the joiner ended with code $?: $(cat join.err)"
! grep -E 'was lost|left' host.err join.err || fail "a side gave up on the other"
same_pictures host.png join.png
for side in host join; do
  "$bin" --headless --replay "$side.vxr" --screenshot "$side-replay.png" 2>replay.err ||
    fail "replay of $side: $(cat replay.err)"
done
same_pictures host.png host-replay.png join-replay.png
echo "ok: a 3 s and an 8 s partition mid-fight ridden out in $(($(date +%s) - start)) s, all screens the same"
echo "1 passed, 0 failed"
