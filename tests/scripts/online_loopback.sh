#!/usr/bin/env bash
# Online play on 127.0.0.1, headless: a host and a joiner, each with its own
# key script, play two matches to a knockout and quit; a viewer joins while
# the game is under way, and another that stops reading holds nothing up. All three end on the same screen, which is also the
# end of the replay of each one's recording; the host's --stats labels its
# figures (round trip, input delay, corrections, viewers). Then a joiner that is ended by
# a signal mid-game: the host says the other player left and plays on alone
# to its script's end, code 0.
#
#   online_loopback.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/online_lib.bash" "${1:?usage: online_loopback.sh PATH/TO/vexaroon}"
cd "$tmp" || exit 1

run() { timeout 120 "$bin" --headless "$@"; }

run --host 127.0.0.1:0 /skip --keys "$host_keys" --screenshot host.png --record host.vxr \
  --stats 2>host.err &
pids+=($!)
host=$!
port=$(host_port host.err) || exit 1
run --join "127.0.0.1:$port" --keys "$join_keys" --screenshot join.png --record join.vxr \
  2>join.err &
pids+=($!)
joiner=$!
wait_line host.err 'the other player joined' 10
run --watch "127.0.0.1:$port" --screenshot view.png --record view.vxr 2>view.err &
pids+=($!)
viewer=$!
# A viewer that stops reading (stopped by a signal) must not hold up the
# game: the players end as they would without it.
"$bin" --headless --watch "127.0.0.1:$port" 2>stopped.err &
pids+=($!)
stopped=$!
wait_line stopped.err 'catching up' 10
kill -STOP "$stopped"
for who in host joiner viewer; do
  wait "${!who}"
  code=$?
  [ "$code" = 0 ] || fail "the $who ended with code $code: $(cat "${who/joiner/join}.err" "${who/viewer/view}.err" 2>/dev/null)"
done
{ kill -KILL "$stopped"; wait "$stopped"; } 2>/dev/null
grep -q 'catching up with its first [1-9]' view.err || fail "the viewer did not join mid-game: $(cat view.err)"
for side in host join view; do
  run --replay "$side.vxr" --screenshot "replay-$side.png" 2>>replay.err ||
    fail "the replay of $side.vxr: $(cat replay.err)"
done
same_pictures host.png join.png view.png replay-host.png replay-join.png replay-view.png
# The host's --stats labels each figure of the connection.
for figure in 'input delay [0-9]+ looks' 'round trip [0-9]+ ms' \
  '[0-9]+ corrections \(the largest [0-9]+ looks' 'viewers at most [1-9]'; do
  grep -qE "online host: .*$figure" host.err || fail "the host's --stats has no /$figure/: $(cat host.err)"
done
echo "ok: two matches online, a viewer, every recording replays to the same screen"

# A joiner ended mid-game: the host plays on alone.
run --host 127.0.0.1:0 /skip --keys "$host_keys" --screenshot alone.png 2>alone.err &
pids+=($!)
host=$!
port=$(host_port alone.err) || exit 1
"$bin" --headless --join "127.0.0.1:$port" --keys "$join_keys" 2>leaver.err &
pids+=($!)
joiner=$!
wait_line alone.err 'the other player joined' 10
sleep 0.5
kill -TERM "$joiner"
wait "$joiner"
[ $? = 0 ] || fail "the joiner ended by a signal with another code than 0"
wait "$host"
code=$?
[ "$code" = 0 ] || fail "the host left alone ended with code $code: $(cat alone.err)"
grep -q '^vexaroon: the other player left$' alone.err || fail "the host did not say the other player left: $(cat alone.err)"
[ -s alone.png ] || fail "the host left alone wrote no screenshot"
echo "ok: a joiner ended by a signal, the host played on alone"
echo "1 passed, 0 failed"
