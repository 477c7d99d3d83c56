# Two test hosts in network namespaces of their own (sourced by the online
# test and tools/measure-net.sh, not a test of its own): the host's
# namespace $hostns at $host_ip and the joiner's $joinns at $join_ip, on one
# bridge in a third namespace, the joiner's link delayed both ways by
# vde_switch and wirefilter (this kernel has no netem; never through
# dpipe, which damages packets). Traffic stays inside the namespaces.
#
#   source netns_lib.bash; netns_up DELAY_MS[+JITTER_MS] DIR || exit 0; ...; netns_down
#
# netns_up prints SKIPPED and returns 2 where namespaces cannot be made
# (not root, a tool missing), 1 when the network did not come up;
# netns_down takes everything down again and belongs in the caller's EXIT
# trap.

netns_tag="vx$$"
net="$netns_tag-net" hostns="$netns_tag-h1" joinns="$netns_tag-h2"
# Addresses of the test's own hosts (a documentation range), inside its
# namespaces only.
host_ip=198.51.100.1 join_ip=198.51.100.2
netns_dir=""

netns_down() {
  local ns
  [ -n "$netns_dir" ] || return 0
  # The filter's shell leads a process group of its own (setsid): the shell,
  # its sleep and wirefilter go together.
  [ -s "$netns_dir/filter.pid" ] && kill -- "-$(cat "$netns_dir/filter.pid")" 2>/dev/null
  [ -s "$netns_dir/switch.pid" ] && kill "$(cat "$netns_dir/switch.pid")" 2>/dev/null
  for ns in "$hostns" "$joinns" "$net"; do ip netns del "$ns" 2>/dev/null; done
  netns_dir=""
}

netns_up() {
  local delay=$1 tool i in_net
  for tool in ip nft vde_switch wirefilter setsid ping; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; return 2; }
  done
  [ "$(id -u)" = 0 ] || { echo "SKIPPED: network namespaces need root"; return 2; }
  netns_dir="$2/netns"
  mkdir -p "$netns_dir"
  ip netns add "$net" && ip netns add "$hostns" && ip netns add "$joinns" ||
    { echo "SKIPPED: cannot make network namespaces here"; return 2; }
  in_net="ip netns exec $net"
  $in_net ip link add br0 type bridge
  $in_net ip link set br0 up
  # The host's link goes straight onto the network's bridge.
  $in_net ip link add l1 type veth peer name eth0 netns "$hostns"
  $in_net ip link set l1 master br0 up
  # The joiner's link goes onto a bridge of its own with tap A, and tap B
  # onto the network's bridge: vde_switch on A and wirefilter between it
  # and B delay both directions.
  $in_net ip link add l2 type veth peer name eth0 netns "$joinns"
  $in_net ip link add b2 type bridge
  $in_net ip tuntap add tapA mode tap
  $in_net ip tuntap add tapB mode tap
  $in_net ip link set l2 master b2 up
  $in_net ip link set tapA master b2 up
  $in_net ip link set tapB master br0 up
  $in_net ip link set b2 up
  ip netns exec "$hostns" ip addr add "$host_ip/24" dev eth0
  ip netns exec "$joinns" ip addr add "$join_ip/24" dev eth0
  for ns in "$hostns" "$joinns"; do
    ip netns exec "$ns" ip link set eth0 up
    ip netns exec "$ns" ip link set lo up
  done
  $in_net vde_switch --daemon --hub --tap tapA --sock "$netns_dir/sock" \
    --pidfile "$netns_dir/switch.pid" </dev/null >"$netns_dir/switch.log" 2>&1 ||
    { echo "vde_switch did not start: $(cat "$netns_dir/switch.log")" >&2; return 1; }
  $in_net setsid -f sh -c "echo \$\$ >'$netns_dir/filter.pid'; sleep infinity | wirefilter -v '$netns_dir/sock:tap://tapB' -d $delay" \
    </dev/null >"$netns_dir/filter.log" 2>&1
  # The way through, once the filter is up.
  for i in $(seq 50); do
    ip netns exec "$hostns" ping -c 1 -W 1 "$join_ip" >"$netns_dir/ping.log" 2>&1 && return 0
  done
  echo "no way from one namespace to the other: $(cat "$netns_dir/ping.log" "$netns_dir/filter.log")" >&2
  return 1
}
