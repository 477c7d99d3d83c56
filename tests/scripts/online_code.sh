#!/usr/bin/env bash
# Play by a game code between network namespaces this test makes: each
# player behind a home router of its own (an nftables masquerade in the
# namespaces of netns_lib.bash, which stand on the "public" network, the
# joiner's 10 ms away), the relay on a third public address
# (relay_lib.bash). The host says its code, the joiner joins with it, and
# the two play a match to the same end screen, both with code 0: once where
# the routers let a direct path open (the masquerade maps a socket to one
# public port whoever it talks to), once where the joiner's router drops
# inbound UDP from anyone but the relay, so the relay carries the game.
# Each run's lines say which path it took. Also the usage lines (a code
# without a relay, --relay alone) and a relay that answers nothing.
#
#   online_code.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/online_lib.bash" "${1:?usage: online_code.sh PATH/TO/vexaroon}"
relay_bin="$(dirname "$bin")/vexaroon-relay"

cd "$tmp" || exit 1
# A relay where nothing answers (ENet gives it its 5 s), meanwhile.
"$bin" --headless --join K7QX-2P --relay 127.0.0.1:9 2>nothing.err &
nothing=$!
pids+=("$nothing")
# The usage lines, outside any namespace: one line and code 2.
for bad in "--join K7QX-2P" "--watch k7qx-2p" "--relay 127.0.0.1" "--host --relay nowhere:"; do
  # shellcheck disable=SC2086
  "$bin" --headless $bad >out 2>err
  code=$?
  [ $code -eq 2 ] && [ "$(wc -l <err)" -eq 1 ] || fail "\"$bad\": code $code, $(cat err)"
done
grep -q 'only through a relay' <("$bin" --headless --join K7QX-2P 2>&1) || fail "a code without a relay"
echo "ok: one usage line each for a code without a relay and a relay without a game"

source "$here/netns_lib.bash"
source "$here/relay_lib.bash"
hostlan="$netns_tag-l1" joinlan="$netns_tag-l2"
trap 'relay_ns_down; ip netns del "$hostlan" 2>/dev/null; ip netns del "$joinlan" 2>/dev/null; netns_down; cleanup_online' EXIT
netns_up 10 "$tmp"
case $? in 0) ;; 2) exit 0 ;; *) fail "the namespaces did not come up" ;; esac
relay_ns_up || fail "the relay's namespace did not come up"

# router NS LAN PREFIX: NS (on the public network) routes the private
# PREFIX.0/24 of a new namespace LAN behind it, masquerading it.
router() {
  local ns=$1 lan=$2 prefix=$3
  ip netns add "$lan" || return 1
  ip netns exec "$ns" ip link add lan0 type veth peer name eth0 netns "$lan"
  ip netns exec "$ns" ip addr add "$prefix.1/24" dev lan0
  ip netns exec "$ns" ip link set lan0 up
  ip netns exec "$ns" sysctl -qw net.ipv4.ip_forward=1
  ip netns exec "$lan" ip addr add "$prefix.2/24" dev eth0
  ip netns exec "$lan" ip link set eth0 up
  ip netns exec "$lan" ip link set lo up
  ip netns exec "$lan" ip route add default via "$prefix.1"
  # A home router: what goes out takes its address; nothing comes in to it
  # or through it that was not asked for.
  ip netns exec "$ns" nft -f - <<NFT
table ip vxnat {
  chain out { type nat hook postrouting priority 100; oifname "eth0" masquerade; }
  chain in { type filter hook input priority 0; iifname "eth0" ct state new drop; }
  chain through { type filter hook forward priority 0; iifname "eth0" ct state new drop; }
}
NFT
}
router "$hostns" "$hostlan" 10.0.1 && router "$joinns" "$joinlan" 10.0.2 ||
  fail "the routers did not come up"
ip netns exec "$joinlan" ping -c 1 -W 2 "$relay_ip" >/dev/null || fail "no way from behind a router to the relay"
relay_start "$relay_bin" || fail "the relay did not start"

one_match="<enter>Alice<enter>q$(rep d 185)$(rep z 20)k<down><down><down><down><enter>x"
# play NAME: a match by code, both screens the same, the paths said.
play() {
  local name=$1 host joiner viewer code
  timeout 60 ip netns exec "$hostlan" "$bin" --headless --host --relay "$relay_ip:$relay_port" \
    /skip --keys "$one_match" --screenshot "$name-host.png" 2>"$name-host.err" &
  pids+=($!)
  host=$!
  wait_line "$name-host.err" 'game code [A-Z0-9]{4}-[A-Z0-9]{2}' 10
  code=$(grep -oE 'game code [A-Z0-9]{4}-[A-Z0-9]{2}' "$name-host.err" | head -1 | cut -d' ' -f3)
  timeout 60 ip netns exec "$joinlan" "$bin" --headless --join "$code" --relay "$relay_ip" \
    --keys "Bob<enter>$(rep 4 100)" --screenshot "$name-join.png" 2>"$name-join.err" &
  pids+=($!)
  joiner=$!
  # A viewer by the code too, from behind the joiner's router.
  if [ -n "${WATCH:-}" ]; then
    timeout 60 ip netns exec "$joinlan" "$bin" --headless --watch "$code" --relay "$relay_ip" \
      --screenshot "$name-watch.png" 2>"$name-watch.err" &
    pids+=($!)
    viewer=$!
  fi
  wait "$host" || fail "$name: the host ended with code $?: $(cat "$name-host.err")"
  wait "$joiner" || fail "$name: the joiner ended with code $?: $(cat "$name-join.err")"
  same_pictures "$name-host.png" "$name-join.png"
  if [ -n "${WATCH:-}" ]; then
    wait "$viewer" || fail "$name: the viewer ended with code $?: $(cat "$name-watch.err")"
    same_pictures "$name-host.png" "$name-watch.png"
  fi
  grep -h 'guest [0-9] \|playing \|watching over\|watching through' "$name"-*.err
}

play direct
grep -q '^vexaroon: playing over a direct connection$' direct-join.err &&
  grep -q '^vexaroon: guest 1 over a direct connection$' direct-host.err ||
  fail "the direct path did not open: $(cat direct-host.err direct-join.err)"
echo "ok: met by code, a match over a direct path through two routers, both screens the same"

# The joiner's router lets in UDP from the relay alone.
ip netns exec "$joinns" nft add rule ip vxnat through iifname eth0 ip saddr != "$relay_ip" meta l4proto udp drop ||
  fail "nftables refused the rule"
WATCH=1 play relayed
grep -q '^vexaroon: playing through the relay$' relayed-join.err &&
  grep -q '^vexaroon: guest 1 through the relay$' relayed-host.err ||
  fail "the relay did not carry the game: $(cat relayed-host.err relayed-join.err)"
echo "ok: no direct path, the relay carried the match, both screens the same"
wait "$nothing"
code=$?
[ $code -eq 1 ] && grep -qx 'vexaroon: cannot join game K7QX-2P: no relay at 127.0.0.1:9 (nothing answered)' nothing.err ||
  fail "a relay that answers nothing: code $code, $(cat nothing.err)"
echo "ok: a relay that answers nothing is one line and code 1"
echo "1 passed, 0 failed"
