#!/usr/bin/env bash
# Rollback between network namespaces that this test makes: the host in
# one, the joiner in another, the joiner's link delayed by vde_switch and
# wirefilter. Both sides' keys come at chosen moments of game time: walks
# into reach, both players striking at the same moment, and a special
# sequence (a, d, z, x, x) typed around the other side's blows, so that a
# correction falls in the middle of it. Each side plays its own keys at
# once (every key on the display at the next refresh, --stats), corrects
# itself when the other's arrive, and both end on the same screen with the
# same recording, which replays to that screen; so does a viewer.
#
# At 40 ± 20 ms each way corrections happen; at 150 ms each way the round
# trip is beyond the rollback window: the sides wait for each other as
# lockstep does, and the game still ends the same on both. At both, neither
# side corrects many times more than the other (time sync; a key of one side
# is a correction of the other's, and here the host types more, so the
# bound is loose: tools/measure-rollback.sh, both typing alike, holds the
# goal). Both roll back
# and the host measures its input delay as windows do (headless runs play
# fights in lockstep with a fixed delay unless asked: --rollback 8
# --input-delay auto).
#
#   online_rollback.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/online_lib.bash" "${1:?usage: online_rollback.sh PATH/TO/vexaroon}"
source "$here/netns_lib.bash"
trap 'netns_down; cleanup_online' EXIT
cd "$tmp" || exit 1

host_keys="<enter>Alice<enter>q$(rep d 185)<wait 800>x<wait 400>ad<wait 50>zxx<wait 300>$(rep z 6)"
join_keys="Bob<enter>$(rep 4 100)<wait 800>x<wait 420>0<wait 300>$(rep 0 6)"

# play NAME: both sides headless, the host's and the joiner's outputs NAME-*.
play() {
  local host joiner viewer port
  timeout 150 ip netns exec "$hostns" "$bin" --headless --host "$host_ip:0" /skip \
    --rollback 8 --input-delay auto --keys "$host_keys" --screenshot "$1-host.png" \
    --record "$1-host.vxr" --stats \
    2>"$1-host.err" &
  pids+=($!)
  host=$!
  port=$(host_port "$1-host.err") || exit 1
  timeout 150 ip netns exec "$joinns" "$bin" --headless --join "$host_ip:$port" --rollback 8 \
    --keys "$join_keys" --screenshot "$1-join.png" --record "$1-join.vxr" --stats \
    2>"$1-join.err" &
  pids+=($!)
  joiner=$!
  # A viewer beside the host gets the agreed game to its last look, which
  # the host may have played on a guess when both scripts ended.
  wait_line "$1-host.err" 'the other player joined' 20
  timeout 150 ip netns exec "$hostns" "$bin" --headless --watch "$host_ip:$port" \
    --screenshot "$1-view.png" 2>"$1-view.err" &
  pids+=($!)
  viewer=$!
  wait "$host" || fail "the host ended with code $?: $(cat "$1-host.err")"
  wait "$joiner" || fail "the joiner ended with code $?: $(cat "$1-join.err")"
  wait "$viewer" || fail "the viewer ended with code $?: $(cat "$1-view.err")"
  same_pictures "$1-host.png" "$1-join.png" "$1-view.png"
  cmp -s "$1-host.vxr" "$1-join.vxr" || fail "$1: the two sides' recordings differ"
  "$bin" --headless --replay "$1-host.vxr" --screenshot "$1-replay.png" 2>"$1-replay.err" ||
    fail "$1: replay: $(cat "$1-replay.err")"
  same_pictures "$1-host.png" "$1-replay.png"
}

# corrections FILE, waits FILE: from a side's --stats line.
corrections() { grep -oE '[0-9]+ corrections' "$1" | grep -oE '^[0-9]+'; }
window_full() { grep -oE 'full [0-9]+ times' "$1" | grep -oE '[0-9]+'; }
# key_max FILE: the slowest key's way to the display, in whole ms.
key_max() { grep -oE 'key to frame mean [0-9.]+ ms max [0-9.]+' "$1" | grep -oE '[0-9.]+$' | cut -d. -f1; }

# shared NAME: the two sides' corrections, and time sync's figures; neither
# side corrects many times more than the other. (A ratio, the protocol's,
# not a speed; the goal of 1.25 is tools/measure-rollback.sh's.)
shared() {
  local h j
  h=$(corrections "$1-host.err") j=$(corrections "$1-join.err")
  echo "$1: corrections, the host $h, the joiner $j;" \
    "$(grep -oE 'time sync: [^,]*' "$1-host.err"), the joiner's $(grep -oE 'held back [^,]*' "$1-join.err")"
  [ $((h > j ? h : j)) -le $((3 * (h < j ? h : j) + 10)) ] ||
    fail "$1: one side corrected far more than the other (the host $h, the joiner $j)"
}

netns_up 40+20 "$tmp"
case $? in 0) ;; 2) exit 0 ;; *) fail "the namespaces did not come up" ;; esac
play near
grep -oE 'online host: input delay [0-9]+ looks \([0-9]+ ms[^)]*\), round trip [0-9]+ ms' near-host.err
grep -oE 'in a fight [0-9]+' near-host.err
for side in host join; do
  # One refresh is 16.67 ms of the game's time.
  [ "$(key_max "near-$side.err")" -le 16 ] || fail "near: a key of the $side waited beyond the next refresh"
done
near=$(($(corrections near-host.err) + $(corrections near-join.err)))
[ "$near" -gt 0 ] || fail "near: no corrections at 40 ± 20 ms"
shared near
echo "ok: at 40 ± 20 ms each way, $near corrections, both sides the same"
netns_down

netns_up 150 "$tmp"
case $? in 0) ;; 2) exit 0 ;; *) fail "the namespaces did not come up" ;; esac
play far
grep -q ', in a fight 2, ' far-host.err || fail "far: the host's input delay in a fight: $(cat far-host.err)"
shared far
far_full=$(($(window_full far-host.err) + $(window_full far-join.err)))
[ "$far_full" -gt 0 ] || fail "far: at 150 ms the window was never full"
echo "ok: at 150 ms each way the window was full $far_full times, both sides the same"
echo "1 passed, 0 failed"
