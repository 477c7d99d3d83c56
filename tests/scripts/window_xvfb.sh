#!/usr/bin/env bash
# The real window under a virtual X server: start the SDL host, check that it
# shows the main menu, type keys into it, check that it shows the screen they
# lead to, then end it with SIGTERM and expect code 0 (within 20 s: the
# bound only tells a game that ends from one that does not; how fast it ends
# is tools/measure-signals.sh's figure, in `make bench`). The expected
# pictures come from headless runs of the same keys.
#
#   window_xvfb.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: window_xvfb.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/xvfb_lib.bash"
need_tools xdotool python3
game_pid=""
# A failure also shows what the game said.
fail() { echo "FAIL: $*"; [ -s "$work/stderr" ] && sed 's/^/  game: /' "$work/stderr"; exit 1; }
start_xvfb
echo "Xvfb on $DISPLAY"

# What the screens look like, from the headless host.
"$bin" --headless /skip --screenshot "$work/menu.png" || fail "headless menu run"
"$bin" --headless /skip --keys "<down><down><enter>" --screenshot "$work/instructions.png" ||
  fail "headless instructions run"
# Back to the menu, up to Play Game, and a name with a shifted letter, a
# shifted digit (a text event), the keypad with the game's Num Lock on, keypad
# 4 again after the player turns the X server's Num Lock on (off at the
# start: the game's stays on), and keypad 6 once it is turned off again (the
# cursor key, which name entry ignores).
name_keys="<down><down><enter>x<up><up><enter>Jo!<kp4><kp.><kp4><numlock><kp6>"
"$bin" --headless /skip --keys "$name_keys" --screenshot "$work/name.png" || fail "headless name run"
"$bin" --headless /skip --keys "${name_keys}k" --screenshot "$work/name2.png" ||
  fail "headless second name run"
# The goodbye screen is the 640x400 text screen, shown stretched to 4:3.
"$bin" --headless /skip --keys "<down><down><down><down><enter>" --screenshot "$work/goodbye.png" ||
  fail "headless goodbye run"

export SDL_AUDIODRIVER=dummy
"$bin" /skip >"$work/stdout" 2>"$work/stderr" &
game_pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Vexaroon$' | head -n 1)
[ -n "$window" ] || fail "no window titled Vexaroon appeared"
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
echo "window $window, $geometry"
[ "$geometry" = "1280x960" ] || fail "expected a 2x window of 1280x960 on a 1280x1024 screen"

python3 "$here/window_compare.py" "$window" "$work/menu.png" 10 || fail "main menu not shown"

xdotool windowfocus --sync "$window" || fail "cannot focus the window"
for key in Down Down Return; do
  xdotool key --delay 50 "$key"
  sleep 0.15
done
python3 "$here/window_compare.py" "$window" "$work/instructions.png" 10 ||
  fail "the instructions screen did not follow Down, Down, Enter"

# The keypad keys are sent by their unshifted X names (KP_Left is the key of
# keypad 4): the game must tell them apart by key. Num Lock follows the X
# server's own after each press of it.
for key in x Up Up Return shift+j o shift+1 KP_Left KP_Delete Num_Lock KP_Left Num_Lock KP_Right; do
  xdotool key --delay 50 "$key"
  sleep 0.1
done
python3 "$here/window_compare.py" "$window" "$work/name.png" 10 --blink ||
  fail "name entry did not show what the keys typed"

# A resized window is drawn afresh, black bars and all: the largest whole
# factor that fits, centred. After that only changed rows are redrawn.
xdotool windowsize --sync "$window" 1000 700 || fail "cannot resize the window"
python3 "$here/window_compare.py" "$window" "$work/name.png" 10 --blink ||
  fail "the resized window (scale 1) does not show the name entry"
xdotool windowsize --sync "$window" 1280 990 || fail "cannot resize the window"
python3 "$here/window_compare.py" "$window" "$work/name.png" 10 --blink ||
  fail "the resized window (scale 2, bars above and below) does not show the name entry"
xdotool key --delay 50 k
python3 "$here/window_compare.py" "$window" "$work/name2.png" 10 --blink ||
  fail "a key typed after the resize did not show"

kill -0 "$game_pid" 2>/dev/null || fail "the game ended early"

# Waits for the game to end after $1 was done to it: code 0, within 20 s.
expect_end() {
  local how=$1
  shift
  "$@"
  ends_within "$game_pid" 20000
  game_pid=""
  [ "$end_code" != running ] || fail "still running ${end_ms} ms after $how"
  [ "$end_code" -eq 0 ] || fail "exit code $end_code after $how, expected 0"
  echo "ended by $how in ${end_ms} ms with code 0"
}
expect_end SIGTERM kill -TERM "$game_pid"
[ -s "$work/stdout" ] && fail "printed on SIGTERM: $(cat "$work/stdout")"

# Closing the window ends the program the same way, and it is no goodbye:
# nothing is printed.
"$bin" /skip >"$work/stdout" 2>"$work/stderr" &
game_pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Vexaroon$' | head -n 1)
[ -n "$window" ] || fail "no window titled Vexaroon appeared the second time"
python3 "$here/window_compare.py" "$window" "$work/menu.png" 10 || fail "main menu not shown again"
xdotool windowfocus --sync "$window" || fail "cannot focus the second window"
for key in Down Down Down Down Return; do
  xdotool key --delay 50 "$key"
  sleep 0.1
done
python3 "$here/window_compare.py" "$window" "$work/goodbye.png" 10 ||
  fail "the goodbye text screen (400 rows shown as 480) is not shown"
expect_end "closing the window" python3 "$here/window_close.py" "$window"
[ -s "$work/stdout" ] && fail "printed on closing: $(cat "$work/stdout")"

# A scale larger than the desktop is brought down to the largest that fits,
# with one line saying so.
"$bin" /skip --scale 3 >"$work/stdout" 2>"$work/stderr" &
game_pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$game_pid" --name '^Vexaroon$' | head -n 1)
[ -n "$window" ] || fail "no window with --scale 3"
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1280x960" ] || fail "--scale 3 on a 1280x1024 screen opened $geometry"
grep -q "^vexaroon: --scale 3 does not fit the desktop (1280x1024); using 2$" "$work/stderr" ||
  fail "no warning about the scale: $(cat "$work/stderr")"
expect_end SIGTERM kill -TERM "$game_pid"
[ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "more than the scale's line on stderr: $(cat "$work/stderr")"

# Every blow reaches the display: a script types a fight's keys faster than
# any refresh, yet each landing punch and kick is held on the display for
# one, so each is a frame of its own (--stats) beyond those of the same
# fight without the blows. The left fighter walks into a kick's reach first.
walk=$(printf 'd%.0s' $(seq 281))
blows=xzxzxzxz
fight_frames() {
  rm -f "$work/fight.mark.png"
  "$bin" /skip --stats --keys "<enter>A<enter>B<enter>q$walk$1<shot $work/fight.mark.png>" \
    >/dev/null 2>"$work/stderr" &
  game_pid=$!
  wait_for_file "$work/fight.mark.png" 20 || fail "the fight script did not reach its end"
  kill -TERM "$game_pid"
  wait "$game_pid"
  game_pid=""
  sed -n 's/.*stats: \([0-9]*\) frames presented.*/\1/p' "$work/stderr"
}
without=$(fight_frames "")
with=$(fight_frames "$blows")
[ -n "$without" ] && [ -n "$with" ] || fail "no --stats line with frames"
[ $((with - without)) -ge ${#blows} ] ||
  fail "${#blows} landing blows added $((with - without)) frames ($without without them, $with with)"
echo "${#blows} landing blows: $((with - without)) frames more"
echo "PASS"
