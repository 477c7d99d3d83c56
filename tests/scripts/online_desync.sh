#!/usr/bin/env bash
# Two builds whose games differ by one rule (vexaroon_stronger_punch, built
# beside the program: a punch takes a point more) play online on 127.0.0.1,
# headless. However the difference falls, both sides end with the desync,
# code 1, and each writes its recording:
#   - punches in the last second before both scripts end, after the last of
#     the digests made every few seconds: the games compare at their end;
#   - punches early, the game going on: the side that finds the desync says
#     so, and the other says so too, not that the other player left.
#
#   online_desync.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/online_lib.bash" "${1:?usage: online_desync.sh PATH/TO/vexaroon}"
other="$(dirname "$bin")/vexaroon_stronger_punch"
[ -x "$other" ] || fail "no $other beside the program"
cd "$tmp" || exit 1

walk="<enter>Alice<enter>q$(rep d 185)"
# name|host's keys|joiner's keys
cases=(
  "at the end|$walk<wait 3000>xxx|Bob<enter>$(rep 4 100)"
  "mid-game|${walk}xxx<wait 20000>$(rep z 20)|Bob<enter>$(rep 4 100)"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name host_keys join_keys <<<"$c"
  n=$((n + 1))
  timeout 60 "$bin" --headless --host 127.0.0.1:0 /skip --keys "$host_keys" \
    --record "host$n.vxr" 2>"host$n.err" &
  pids+=($!)
  host=$!
  port=$(host_port "host$n.err") || exit 1
  timeout 60 "$other" --headless --join "127.0.0.1:$port" --keys "$join_keys" \
    --record "join$n.vxr" 2>"join$n.err" &
  pids+=($!)
  joiner=$!
  for side in host join; do
    [ "$side" = host ] && wait "$host" || wait "$joiner"
    code=$?
    [ "$code" = 1 ] || fail "$name: the $side ended with code $code: $(cat "$side$n.err")"
    grep -q '^vexaroon: the two games differ (desync at [0-9.]* s)$' "$side$n.err" ||
      fail "$name: the $side did not report the desync: $(cat "$side$n.err")"
    grep -q "^vexaroon: this side's game is in $side$n.vxr\$" "$side$n.err" ||
      fail "$name: the $side did not name its recording: $(cat "$side$n.err")"
    ! grep -q 'left' "$side$n.err" || fail "$name: the $side said a player left: $(cat "$side$n.err")"
  done
  echo "ok: a desync $name, reported on both sides, code 1"
done
echo "1 passed, 0 failed"
