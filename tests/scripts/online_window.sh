#!/usr/bin/env bash
# Online play in two real windows under Xvfb: the host's and the joiner's
# key scripts enter the names and walk the fighters within a punch of each
# other, then xdotool types punches into each window: "x" at the host (its
# left fighter) and "x" at the joiner too, which punches with the right
# fighter there. Both fighters' health goes down. The host closes its
# window: code 0, and the joiner says at once, on stderr and in its title,
# that the other player left, and goes on until its window is closed. Then
# a headless host and a joiner in a window end a game on the same screen,
# and a host by a game code (a relay on loopback) shows the code in its title.
#
#   online_window.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$(dirname "${1:?usage: online_window.sh PATH/TO/vexaroon}")" && pwd)/$(basename "$1")
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy
cd "$work" || exit 1
rep() { printf "%0.s$1" $(seq 1 "$2"); }

source "$here/online_wait.bash"

# 130 steps each: the fighters stand 70 pixels apart, within a punch (75).
"$bin" --no-config --host 127.0.0.1:0 /skip --keys "<enter>Alice<enter>q$(rep d 130)<shot walked-host.png>" \
  --record host.vxr --screenshot host.png 2>host.err &
host=$!
wait_line host.err 'hosting a game on port [0-9]+' 20
port=$(grep -oE 'hosting a game on port [0-9]+' host.err | grep -oE '[0-9]+$')
host_window=$(online_window "$host") || fail "the host has no window"
title=$(xdotool getwindowname "$host_window")
[[ "$title" == "Vexaroon - waiting for a player on "*":$port" ]] || fail "the waiting host's title: $title"
"$bin" --no-config --join "127.0.0.1:$port" --keys "Bob<enter>$(rep 4 130)<shot walked-join.png>" \
  --record join.vxr --screenshot join.png 2>join.err &
joiner=$!
join_window=$(online_window "$joiner") || fail "the joiner has no window"
wait_line host.err 'the other player joined' 20

# Each script's last item is a screenshot, written once its last step
# reached the game.
wait_for_file walked-host.png 60 && wait_for_file walked-join.png 60 || fail "the walk did not end"
for side in host join; do
  window=${side}_window
  xdotool windowfocus --sync "${!window}" || fail "cannot focus the $side's window"
  for _ in 1 2 3 4 5; do
    xdotool key --delay 120 x
  done
done
# The punches reach the other machine within the input delay: once the
# host's recording (written as the game goes, under an unfinished name) has
# both players' five, the host closes its window.
punches() { cat host.unfinished-*.vxr 2>/dev/null | grep -c " k $1\$"; }
for _ in $(seq 600); do
  [ "$(punches x)" -ge 5 ] && [ "$(punches '\.')" -ge 5 ] && break
  sleep 0.05
done
python3 "$here/window_close.py" "$host_window"
ends_within "$host" 10000
[ "$end_code" = 0 ] || fail "the host closed its window and ended with $end_code: $(cat host.err)"
wait_line join.err '^vexaroon: the other player left$' 60
title=$(xdotool getwindowname "$join_window")
[ "$title" = "Vexaroon - the other player left" ] || fail "the joiner's title: $title"
python3 "$here/window_close.py" "$join_window"
ends_within "$joiner" 10000
[ "$end_code" = 0 ] || fail "the joiner ended with $end_code: $(cat join.err)"

# Both fighters lost health: each bar is 2 pixels a point, the left one
# from x 0, the right one up to x 639.
python3 - "$here" host.png <<'PY' || fail "the punches did not land on both fighters"
import sys
sys.path.insert(0, sys.argv[1])
from window_compare import read_palette_png
_, _, rows = read_palette_png(sys.argv[2])
bar = rows[5]
left = sum(1 for x in range(320) if bar[x] == bar[0])
right = sum(1 for x in range(320, 640) if bar[x] == bar[639])
print("health bars: left %d, right %d pixels" % (left, right))
sys.exit(0 if left < 200 and right < 200 else 1)
PY
"$bin" --headless --replay host.vxr --screenshot replay.png 2>replay.err || fail "replay: $(cat replay.err)"
cmp -s replay.png host.png || fail "the host's recording replays to another screen"
echo "ok: a few blows in two windows, the host closed its window"

# A headless host and a joiner in a window play one game: the window's
# paced clock is the headless one's, so both end on the same screen.
# Where the joiner's steps fall among the host's keys depends on the pace:
# a script types its next key once the game has read its last, and a look
# played before the other side's keys came holds fewer, so a window joiner
# that falls behind the headless host types more slowly, and the host's
# kicks may come before the fighters are within reach. So the host waits
# after its walk (6 s of game time; the hundred steps take 2 s at a key a
# look) and its kicks find them within reach whatever the pace; a match
# that goes astray all the same ends at --max-game-time with that line.
one_match="<enter>Alice<enter>q$(rep d 185)<wait 6000>$(rep z 20)k<down><down><down><down><enter>x"
"$bin" --headless --host 127.0.0.1:0 /skip --keys "$one_match" --screenshot mixed-host.png \
  --max-game-time 60 2>mixed-host.err &
host=$!
wait_line mixed-host.err 'hosting a game on port [0-9]+' 20
port=$(grep -oE 'hosting a game on port [0-9]+' mixed-host.err | grep -oE '[0-9]+$')
"$bin" --no-config --join "127.0.0.1:$port" --keys "Bob<enter>$(rep 4 100)" \
  --screenshot mixed-join.png 2>mixed-join.err &
joiner=$!
# Bounded: a side that never ends fails here with what it said, not at
# CTest's timeout.
ends_within "$host" 120000
[ "$end_code" = 0 ] || {
  kill -KILL "$host" "$joiner" 2>/dev/null
  fail "the headless host ended with $end_code: $(cat mixed-host.err); the joiner: $(cat mixed-join.err)"
}
ends_within "$joiner" 120000
[ "$end_code" = 0 ] || fail "the window joiner ended with $end_code: $(cat mixed-join.err)"
cmp -s mixed-host.png mixed-join.png || fail "the headless host and the window joiner ended on other screens"
echo "ok: a headless host and a window joiner ended on the same screen"

# A host by a game code says it in its title, where the address would be.
relay_port=$((40000 + $$ % 20000))
"$(dirname "$bin")/vexaroon-relay" --listen "127.0.0.1:$relay_port" 2>relay.err &
relay=$!
wait_line relay.err 'relaying on' 10
"$bin" --no-config --host 127.0.0.1:0 --relay "127.0.0.1:$relay_port" 2>code-host.err &
host=$!
wait_line code-host.err 'game code [A-Z0-9]{4}-[A-Z0-9]{2}' 20
code=$(grep -oE 'game code [A-Z0-9]{4}-[A-Z0-9]{2}' code-host.err | head -1 | cut -d' ' -f3)
host_window=$(online_window "$host") || fail "the host by code has no window"
title=$(xdotool getwindowname "$host_window")
[ "$title" = "Vexaroon - game code $code: waiting for a player" ] || fail "the host by code's title: $title"
# The relay gone, the host says its code no longer works, and waits on.
kill "$relay"
wait_line code-host.err "the game code $code no longer finds this game" 10
python3 "$here/window_close.py" "$host_window"
ends_within "$host" 10000
[ "$end_code" = 0 ] || fail "the host by code ended with $end_code: $(cat code-host.err)"
echo "ok: a host by code shows the code in its title"
echo "1 passed, 0 failed"
