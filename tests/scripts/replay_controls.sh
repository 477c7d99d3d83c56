#!/usr/bin/env bash
# A replay watched in the real window and steered by typed keys: Space
# pauses, Home goes back to the start, Right and Left jump 5 s, "." steps a
# refresh, "+" doubles the speed. After each, the window's picture equals
# the headless replay's --to screenshot of that moment, and the title says
# where the replay stands. Keys that come together while the game is busy
# (here: stopped) each go on from where the one before left the replay,
# jumps back among them. At the end the replay holds, paused, Left, Home and
# End still work, and T hands over to the keyboard. T in the middle of the
# replay hands over there, and the run's --record replays to its end. A pause at
# whatever moment the key comes shows that moment's picture: --stats says
# where the run stood when it was ended there.
#
#   replay_controls.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: replay_controls.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool xprop openbox python3
start_xvfb
export SDL_AUDIODRIVER=dummy

# Some 17 s: the menus, the name prompts, the banner's tune, then the left
# fighter walking a step every 60 ms from 7 s on, so that every moment of
# the walk shows another picture; the recording ends on the main menu after
# Esc.
walk=$(printf 'd<wait 60>%.0s' $(seq 150))
keys="<wait 1500><down><wait 500><up><wait 500><enter>Ann<enter>Bob<enter><wait 3000>q${walk}<esc>"
"$bin" --headless /skip --keys "$keys" --record "$work/run.vxr" ||
  fail "the recording could not be made"
end=$(awk 'NR > 5 && ($2 == "t" || $2 == "end") { c += $3 } END { print c }' "$work/run.vxr")
length=$((end / 48000))

# The moments the keys land on, in samples of 48 kHz (a refresh is 800),
# and --to in seconds to a sample.
second=48000 refresh=800
seconds() { awk -v s="$1" 'BEGIN { printf "%.7f", s / 48000 }'; }
# shot SAMPLES: the headless picture of that moment, at-SAMPLES.png.
shot() {
  [ -e "$work/at-$1.png" ] && return
  "$bin" --headless --replay "$work/run.vxr" --to "$(seconds "$1")" \
    --screenshot "$work/at-$1.png" || fail "no headless screenshot at $1 samples"
}

# The end is its last step's, after the keys at its last moment: the
# picture the whole headless replay ends on.
"$bin" --headless --replay "$work/run.vxr" --screenshot "$work/at-$end.png" ||
  fail "the headless replay failed"

title() { xdotool getwindowname "$window"; }
# until_title REGEX: the title matches within 10 s.
until_title() {
  for _ in $(seq 100); do
    [[ $(title) =~ $1 ]] && return 0
    sleep 0.1
  done
  fail "the title is \"$(title)\", not one matching \"$1\""
}
# shows SAMPLES KEYS: after the keys the window shows that moment.
shows() {
  shot "$1"
  python3 "$here/window_compare.py" "$window" "$work/at-$1.png" 10 ||
    fail "after $2 the window does not show the replay at $(seconds "$1") s"
}
press() {
  xdotool key "$2"
  shows "$1" "$2"
}
# together SAMPLES KEY...: the keys come while the game is stopped, so that
# it takes them in at once.
together() {
  local at=$1
  shift
  kill -STOP "$pid"
  xdotool key "$@"
  sleep 0.2
  kill -CONT "$pid"
  shows "$at" "$* (together)"
}

"$bin" --replay "$work/run.vxr" --scale 1 >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window: $(cat "$work/stderr")"
xdotool windowfocus --sync "$window"

until_title "Replay 0:0[2-9]"
xdotool key space
until_title "paused$"
press 0 Home
until_title "^Vexaroon - Replay 0:00 / 0:$(printf '%02d' "$length"), paused$"
press $((5 * second)) Right
press $((10 * second)) Right
press $((10 * second + refresh)) period
press $((5 * second + refresh)) Left
together $((15 * second + refresh)) Right Right
together $((5 * second + refresh)) Left Left
together $((10 * second + refresh)) Home Right Right period
until_title "Replay 0:10 / .*, paused$"
xdotool key plus
until_title "×2, paused$"

# Played on at twice the pace to its end, the replay holds there, paused on
# its last picture (a recording that ended with the game goes no further);
# Left and Home still work, End goes back to the end, and only T hands over
# to the keyboard: keys reach the game.
xdotool key space
for _ in $(seq 300); do
  [[ $(title) == *"the end: T plays on" ]] && break
  sleep 0.1
done
until_title ", paused, the end: T plays on$"
shows "$end" "the end"
press $((end - 5 * second)) Left
until_title "^Vexaroon - Replay 0:$(printf '%02d' $(((end - 5 * second) / second))) / .*, paused$"
press 0 Home
xdotool key End
until_title "the end: T plays on$"
shows "$end" "End"
"$bin" --headless /skip --keys "$keys<down><down><down><down><enter>" \
  --screenshot "$work/goodbye.png" || fail "no headless goodbye"
xdotool key Down
sleep 0.3
shows "$end" "Down at the end (not the keyboard's until T)"
xdotool key t
until_title "^Vexaroon$"
xdotool key Down Down Down Down Return
python3 "$here/window_compare.py" "$window" "$work/goodbye.png" 10 ||
  fail "the keyboard did not take over at the end"
xdotool key x
ends_within "$pid" 10000
[ "$end_code" = 0 ] || fail "the window ended with $end_code: $(cat "$work/stderr")"
echo "paused, jumped, stepped and handed over as the headless replay shows"

# Paused at whatever moment the key comes, at four times the pace, in the
# walk: the picture stands, and it is that moment's.
"$bin" --replay "$work/run.vxr" --scale 1 --stats >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window for the pause: $(cat "$work/stderr")"
xdotool windowfocus --sync "$window"
xdotool key plus plus
until_title "×4$"
until_title "Replay 0:(0[89]|1[0-4])"
xdotool key space
until_title "paused$"
python3 "$here/window_compare.py" --save "$window" "$work/paused.grab" ||
  fail "the paused window's picture did not stand"
kill -TERM "$pid"
ends_within "$pid" 10000
[ "$end_code" = 0 ] || fail "the paused window ended with $end_code: $(cat "$work/stderr")"
at=$(sed -n 's/.*, game time \([0-9.]*\) s,.*/\1/p' "$work/stderr")
[ -n "$at" ] || fail "--stats did not say the game time: $(cat "$work/stderr")"
"$bin" --headless --replay "$work/run.vxr" --to "$at" --screenshot "$work/paused.png" ||
  fail "no headless screenshot at $at s"
python3 "$here/window_compare.py" --saved "$work/paused.grab" "$work/paused.png" ||
  fail "paused at $at s, the window does not show the headless replay there"
echo "paused at $at s: the headless replay's picture there"

# --show-keys: in the walk the title shows the left fighter's walking key
# lit (typed every 60 ms, lit for 150 ms after each), the others not; F12
# takes the display away.
"$bin" --replay "$work/run.vxr" --scale 1 --show-keys >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window for --show-keys: $(cat "$work/stderr")"
xdotool windowfocus --sync "$window"
until_title "^Vexaroon - Replay 0:0[0-6] / 0:[0-9]*   Keys - - - -  - - - -$"
until_title "^Vexaroon - Replay 0:(0[89]|1[0-4]) / 0:[0-9]*   Keys - D - -  - - - -$"
xdotool key F12
until_title "^Vexaroon - Replay 0:[0-9]* / 0:[0-9]*$"
kill -TERM "$pid"
ends_within "$pid" 10000
# ... and in live play, from the keyboard.
"$bin" /skip --scale 1 --show-keys >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window for --show-keys live: $(cat "$work/stderr")"
xdotool windowfocus --sync "$window"
xdotool key z
until_title "^Vexaroon - Keys - - - Z  - - - -$"
until_title "^Vexaroon - Keys - - - -  - - - -$"
kill -TERM "$pid"
ends_within "$pid" 10000
echo "--show-keys: the title shows the walking key lit in the walk, F12 takes it away; live, a key typed"

# T in the walk, the computer on the right seat: the keyboard and the
# computer play on from there, and the new run's recording (the replay's
# part, then theirs) plays back headless to the picture the window ended on.
"$bin" --replay "$work/run.vxr" --scale 1 --cpu right --record "$work/taken.vxr" \
  --screenshot "$work/taken.png" >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window for the takeover: $(cat "$work/stderr")"
xdotool windowfocus --sync "$window"
until_title "Replay 0:(09|1[0-4])"
xdotool key t
until_title "^Vexaroon$"
xdotool key a a a z
sleep 1
python3 "$here/window_close.py" "$window"
ends_within "$pid" 10000
[ "$end_code" = 0 ] || fail "the taken-over window ended with $end_code: $(cat "$work/stderr")"
grep -q '^cpu --cpu right' "$work/taken.vxr" || fail "the new recording names no computer seat"
grep -q ' k a$' "$work/taken.vxr" || fail "the keyboard's keys after T are not in the recording"
"$bin" --headless --replay "$work/taken.vxr" --screenshot "$work/taken-again.png" ||
  fail "the taken-over run's recording does not replay"
cmp "$work/taken.png" "$work/taken-again.png" ||
  fail "the taken-over run's recording replays to another picture"
echo "taken over in the walk: its recording replays to the window's last picture"

# --from: the window's replay starts there, paused, on that moment's picture.
# In fullscreen the title's line is drawn in the border below the picture:
# its box holds the title's letters (8 pixels each and a margin of 4 either
# side, at the badge's scale), in yellow on blue, playing and paused.
badge_fits_title() {
  PYTHONPATH="$here" python3 - "$window" "$(title)" <<'PY'
import sys
from xlib import X11
x11 = X11("replay_controls")
image, w, h = x11.grab(int(sys.argv[1]))
line = sys.argv[2].removeprefix("Vexaroon - ")
scale = min(w // 640, h // 480)
bottom = (h - 480 * scale) // 2 + 480 * scale
xs, colours = [], set()
for y in range(bottom, h):
    for x in range(w):
        p = x11.pixel(image, x, y)
        if p:
            xs.append(x)
            colours.add(p)
x11.destroy(image)
width = max(xs) - min(xs) + 1 if xs else 0
letters = len(line) * 8 + 8
print(f"the badge below the picture: {width} pixels wide, {len(colours)} colours, for \"{line}\"")
sys.exit(0 if colours == {0x0000AA, 0xFFFF55} and width % letters == 0 and width > 0 else 1)
PY
}
start_wm
"$bin" --replay "$work/run.vxr" --fullscreen --from 7.5 >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window for --from: $(cat "$work/stderr")"
until_title "^Vexaroon - Replay 0:07 / .*, paused$"
for _ in $(seq 400); do
  xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN && break
  sleep 0.05
done
sleep 0.5
shows $((15 * second / 2)) "--from 7.5"
badge_fits_title || fail "fullscreen and paused, the border does not show \"$(title)\""
xdotool key space
until_title "^Vexaroon - Replay 0:(0[89]|1[0-9]) / 0:[0-9]*$"
badge_fits_title || fail "fullscreen and playing, the border does not show \"$(title)\""
kill -TERM "$pid"
ends_within "$pid" 10000
kill -TERM "$wm_pid"
wait "$wm_pid" 2>/dev/null
echo "--from 7.5: the window starts paused on the headless replay's picture there;" \
  "fullscreen, its border says where the replay stands"

echo "PASS"
