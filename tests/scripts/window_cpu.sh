#!/usr/bin/env bash
# The computer in the real window under a virtual X server. A person (keys
# sent by xdotool) walks the left fighter across The Void while the computer
# plays the right one: both fighters are seen to move, the computer wins the
# match against the idle person and the run ends after it (--matches 1). Then
# the demo (--cpu both) plays by itself into a fight until a key, which stops it.
#
#   window_cpu.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: window_cpu.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/xvfb_lib.bash"
need_tools xdotool python3
fail() { echo "FAIL: $*"; [ -s "$work/stderr" ] && sed 's/^/  game: /' "$work/stderr"; exit 1; }
start_xvfb
echo "Xvfb on $DISPLAY"
export SDL_AUDIODRIVER=dummy

"$bin" --headless /skip --screenshot "$work/menu.png" || fail "headless menu run"

"$bin" /skip --cpu right --cpu-level 5 --cpu-seed 4 --matches 1 --stats \
  >"$work/stdout" 2>"$work/stderr" &
game_pid=$!
window=$(game_window "$game_pid") || fail "no game window appeared"
python3 "$here/window_compare.py" "$window" "$work/menu.png" 10 || fail "main menu not shown"
xdotool windowfocus --sync "$window" || fail "cannot focus the window"
# Select Arena, down to The Void, back in the main menu up to Play Game, and
# the left player's name. The computer types its own.
for key in Down Return Down Down Down Down Down Down Return Up Return m e Return; do
  xdotool key --delay 40 "$key"
  sleep 0.08
done
sleep 1.5
read -r left0 right0 < <(python3 "$here/window_fighters.py" "$window") || fail "no fighters seen"
echo "fighters at the start span x $left0 to $right0"
# The first key starts the fight; a hundred and twenty steps right follow.
xdotool key --delay 25 $(printf 'd %.0s' $(seq 121))
sleep 0.5
read -r left1 right1 < <(python3 "$here/window_fighters.py" "$window") || fail "no fighters seen"
echo "after the person's steps they span x $left1 to $right1"
[ "$left1" -ge $((left0 + 100)) ] || fail "the person's keys did not walk the left fighter"
[ "$right1" -le $((right0 - 20)) ] || fail "the computer did not walk the right fighter"

ends_within "$game_pid" 60000
[ "$end_code" = 0 ] || fail "the match did not end with code 0 (${end_code} after ${end_ms} ms)"
grep -q "computer right (level 5) typed [1-9][0-9]* keys" "$work/stderr" ||
  fail "--stats does not show the computer's keys"
grep -q "wins: left 0, right 1" "$work/stderr" || fail "the computer did not win against the idle person"
echo "the computer won; $(grep -o 'computer right[^,]*, [^,]*' "$work/stderr")"

# The demo: the computer goes through the menus into a fight by itself (the
# left health bar appears in the top left corner). In the fight it types a
# key every few frames; a key of the person's (one the fight ignores) hands
# the keyboard back and nothing moves any more. A key lost on the way to a
# busy machine's window is pressed again.
"$bin" /skip --cpu both --cpu-level 5 --stats >"$work/stdout" 2>"$work/stderr" &
game_pid=$!
window=$(game_window "$game_pid") || fail "no demo window appeared"
xdotool windowfocus --sync "$window" || fail "cannot focus the demo window"
python3 - "$here" "$window" <<'PY' || fail "the demo did not reach a fight by itself"
import sys, time
sys.path.insert(0, sys.argv[1])
from xlib import X11
x, window = X11("window_cpu"), int(sys.argv[2], 0)
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    grabbed = x.grab(window)
    if grabbed:
        image, w, h = grabbed
        scale = min(w // 640, h // 480)
        ox, oy = (w - 640 * scale) // 2, (h - 480 * scale) // 2
        green = x.pixel(image, ox + 4 * scale, oy + 8 * scale) == 0x00AA00
        x.destroy(image)
        if green:
            sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
echo "the demo went through the menus into a fight by itself"
still=no
for _ in 1 2 3; do
  xdotool key q
  sleep 0.5
  still=$(python3 - "$here" "$window" <<'PY'
import sys, time
sys.path.insert(0, sys.argv[1])
from xlib import X11
x, window = X11("window_cpu"), int(sys.argv[2], 0)
a = x.digest(window)
time.sleep(1.5)
print("yes" if a is not None and a == x.digest(window) else "no")
PY
)
  [ "$still" = yes ] && break
done
[ "$still" = yes ] || fail "the demo went on after a key"
kill -TERM "$game_pid"
ends_within "$game_pid" 20000
[ "$end_code" = 0 ] || fail "the demo did not end with code 0 on SIGTERM"
grep -q "computer left (level 5) typed [1-9]" "$work/stderr" || fail "the demo typed nothing"
echo "PASS"
