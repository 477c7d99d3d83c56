#!/usr/bin/env bash
# How headless online runs end, on 127.0.0.1: two peers whose key scripts
# run out where the game waits for a key that neither may type any more (the
# winner's screen, the main menu, a name prompt) both end there, code 0, on
# the same screen, which is also where the replay of the recording ends. The
# same run twice gives the same recording, and the wins are counted on
# each side as in the replay.
#
#   online_ends.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/online_lib.bash" "${1:?usage: online_ends.sh PATH/TO/vexaroon}"
cd "$tmp" || exit 1

run() { timeout 60 "$bin" --headless --stats "$@"; }

fight="<enter>Alice<enter>q$(rep d 185)$(rep z 20)"
walk="Bob<enter>$(rep 4 100)"
# name|host's keys|joiner's keys ("-": none). The joiner's script still has
# keys for the next match where the first case and the second end.
cases=(
  "the winner's screen|$fight|$walk<wait 3000>Dave<enter>"
  "the main menu|${fight}k|$walk<wait 3000>Dave<enter>"
  "the right name prompt|<enter>Alice<enter>q$(rep d 10)|-"
  "the left name prompt|<enter>|Bob<enter>"
)

# play NAME HOST_KEYS JOIN_KEYS: both sides, their outputs NAME-*.
play() {
  local host joiner port code side
  local join_keys=(--keys "$3")
  [ "$3" = - ] && join_keys=()
  run --host 127.0.0.1:0 /skip --keys "$2" --screenshot "$1-host.png" --record "$1-host.vxr" \
    2>"$1-host.err" &
  pids+=($!)
  host=$!
  port=$(host_port "$1-host.err") || exit 1
  run --join "127.0.0.1:$port" "${join_keys[@]}" --screenshot "$1-join.png" \
    --record "$1-join.vxr" 2>"$1-join.err" &
  pids+=($!)
  joiner=$!
  for side in host join; do
    [ "$side" = host ] && wait "$host" || wait "$joiner"
    code=$?
    [ "$code" = 0 ] || fail "$1: the $side ended with code $code: $(cat "$1-$side.err")"
  done
  same_pictures "$1-host.png" "$1-join.png"
  cmp -s "$1-host.vxr" "$1-join.vxr" || fail "$1: the two sides' recordings differ"
  run --replay "$1-host.vxr" --screenshot "$1-replay.png" 2>"$1-replay.err" ||
    fail "$1: replay: $(cat "$1-replay.err")"
  same_pictures "$1-host.png" "$1-replay.png"
}

n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name host_keys join_keys <<<"$c"
  n=$((n + 1))
  play "case$n" "$host_keys" "$join_keys"
  echo "ok: $name, both sides on the same screen, code 0"
done
for side in host join replay; do
  grep -q 'wins: left 1, right 0' "case1-$side.err" || fail "the $side's wins: $(cat "case1-$side.err")"
done
echo "ok: the knockout counted as a win on both sides and in the replay"
# The first case again: the same keys give the same game, look for look.
IFS='|' read -r _ host_keys join_keys <<<"${cases[0]}"
play again "$host_keys" "$join_keys"
cmp -s case1-host.vxr again-host.vxr || fail "two identical runs gave two recordings"
echo "ok: two identical runs, one recording"
echo "1 passed, 0 failed"
