# The relay's namespace beside the two of netns_lib.bash (sourced after it,
# by the relay's test and tools/measure-relay.sh; not a test of its own): a
# third namespace $relayns at $relay_ip on the same bridge, undelayed, as a
# relay somewhere on the public network is, and the relay started there.
#
#   relay_ns_up || exit 1; relay_start BIN ARGS... ; ...; relay_ns_down

relayns="$netns_tag-relay"
relay_ip=198.51.100.3
relay_port=48979
relay_pid=""

relay_ns_up() {
  ip netns add "$relayns" || return 1
  ip netns exec "$net" ip link add l3 type veth peer name eth0 netns "$relayns"
  ip netns exec "$net" ip link set l3 master br0 up
  ip netns exec "$relayns" ip addr add "$relay_ip/24" dev eth0
  ip netns exec "$relayns" ip link set eth0 up
  ip netns exec "$relayns" ip link set lo up
  ip netns exec "$hostns" ping -c 1 -W 2 "$relay_ip" >/dev/null
}

# relay_start BIN ARGS...: the relay on $relay_ip:$relay_port, its stderr in
# $netns_dir/relay.err, once it says it is relaying.
relay_start() {
  local bin=$1 i
  shift
  # A new file: an earlier relay's line must not count for this one.
  rm -f "$netns_dir/relay.err"
  ip netns exec "$relayns" "$bin" --listen "$relay_ip:$relay_port" "$@" 2>"$netns_dir/relay.err" &
  relay_pid=$!
  for i in $(seq 200); do
    grep -qs 'relaying on' "$netns_dir/relay.err" && return 0
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the relay did not start: $(cat "$netns_dir/relay.err")" >&2
  return 1
}

# The relay's peak memory so far, in KiB.
relay_peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$relay_pid/status"; }

relay_ns_down() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
  relay_pid=""
  ip netns del "$relayns" 2>/dev/null
}
