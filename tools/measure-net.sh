#!/usr/bin/env bash
# Online play's figures, measured on the real program: two windows under a
# virtual X server, the host's and the joiner's, on 127.0.0.1 and between
# network namespaces with 40 ms of delay each way (vde_switch and
# wirefilter, tests/scripts/netns_lib.bash). A key typed into the host's
# window is timed to the present of its step in each window
# (tools/measure_net.py), at a random phase of the refresh, and beside it
# the same key offline; --stats gives the input delay chosen and the bytes
# on the wire. Prints one table, "figure | measured | note".
#
#   tools/measure-net.sh [BUILD_DIR]     (default build-release)
set -uo pipefail
source "$(dirname "$0")/measure_lib.bash"
source "$root/tests/scripts/netns_lib.bash"
source "$root/tests/scripts/online_wait.bash"
trap 'netns_down; lib_cleanup' EXIT
samples=${VX_NET_SAMPLES:-30}
start_xvfb

rows=()
# measure NAME HOSTRUN JOINRUN ADDRESS: one pair of windows; HOSTRUN and
# JOINRUN run a command where each side lives.
measure() {
  local name=$1 hostrun=$2 joinrun=$3 address=$4 host joiner port hw jw i
  rm -f "$work"/*.err "$work"/ready-*.png
  $hostrun "$bin" --no-config --scale 1 --stats --host "$address:0" /skip \
    --keys "<enter>Alice<enter>q<shot $work/ready-host.png>" 2>"$work/host.err" &
  host=$!
  for i in $(seq 100); do
    port=$(grep -oE 'hosting a game on port [0-9]+' "$work/host.err" | grep -oE '[0-9]+$')
    [ -n "$port" ] && break
    sleep 0.1
  done
  $joinrun "$bin" --no-config --scale 1 --stats --join "$address:$port" \
    --keys "Bob<enter><shot $work/ready-join.png>" 2>"$work/join.err" &
  joiner=$!
  hw=$(online_window "$host") && jw=$(online_window "$joiner") ||
    fail "no windows: $(cat "$work"/*.err)"
  xdotool windowmove "$hw" 0 0
  xdotool windowmove "$jw" 640 0
  wait_for_file "$work/ready-host.png" 60 && wait_for_file "$work/ready-join.png" 60 ||
    fail "the fight did not start: $(cat "$work"/*.err)"
  sleep 1
  read -r lmean lmax rmean rmax < <(python3 "$root/tools/measure_net.py" "$hw" "$jw" "$samples")
  python3 "$root/tests/scripts/window_close.py" "$hw"
  wait "$host"
  kill "$joiner" 2>/dev/null
  wait "$joiner"
  local delay bytes wall
  delay=$(sed -n 's/.*input delay \([0-9]* looks\) (\([0-9]* ms\), changed \([0-9]*\) times[^)]*), round trip \([0-9]*\) ms.*/\1 (\2), round trip \4 ms, changed \3 times between matches/p' "$work/host.err")
  bytes=$(sed -n 's/.* \([0-9]*\) bytes sent, \([0-9]*\) received.*/\1 \2/p' "$work/host.err")
  wall=$(sed -n 's/.* of \([0-9.]*\) s wall.*/\1/p' "$work/host.err")
  rows+=("key to present, the host's own window, $name|mean $lmean ms, max $lmax ms|$samples steps")
  rows+=("key to present, the joiner's window, $name|mean $rmean ms, max $rmax ms|the same steps")
  rows+=("input delay chosen, $name|$delay|from four pings")
  rows+=("bytes a second on the wire, $name|$(python3 -c "import sys; s,r,w=map(float,sys.argv[1:]); print('%.0f sent, %.0f received' % (s/w, r/w))" $bytes "$wall")|at the host, over the run, the fight nearly all of it")
}

# offline: the same key into a window of a game on one machine, the figure
# the local key online is held to.
offline() {
  local pid window lmean lmax
  rm -f "$work"/*.err "$work"/ready-*.png
  "$bin" --no-config --scale 1 --stats /skip \
    --keys "<enter>Alice<enter>Bob<enter>q<shot $work/ready-host.png>" 2>"$work/host.err" &
  pid=$!
  window=$(online_window "$pid") || fail "no window: $(cat "$work"/*.err)"
  xdotool windowmove "$window" 0 0
  wait_for_file "$work/ready-host.png" 60 || fail "the fight did not start: $(cat "$work"/*.err)"
  sleep 1
  read -r lmean lmax _ < <(python3 "$root/tools/measure_net.py" "$window" - "$samples")
  python3 "$root/tests/scripts/window_close.py" "$window"
  wait "$pid"
  rows+=("key to present, offline|mean $lmean ms, max $lmax ms|$samples steps, the local key online's goal: within 2 ms")
}

offline
measure "127.0.0.1" "" "" 127.0.0.1
netns_up 40 "$work"
case $? in
  0) measure "40 ms each way" "ip netns exec $hostns" "ip netns exec $joinns" "$host_ip" ;;
  2) rows+=("online at 40 ms each way|not measured|network namespaces cannot be made here") ;;
  *) exit 1 ;;
esac

printf '%s\n' "figure|measured|note" "${rows[@]}" | column -t -s '|'
