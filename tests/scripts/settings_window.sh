#!/usr/bin/env bash
# Settings that stay, in the real window under Xvfb: toggling fullscreen
# writes the settings file and the next start opens fullscreen; a resize to
# another whole scale is saved too; an option on the command line wins for
# its run and is not saved.
#
#   settings_window.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: settings_window.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool xprop openbox python3
start_xvfb
# Fullscreen is the window manager's to make, as on a desktop. The game
# starts once openbox runs its startup command, just before it takes its
# first event: started as soon as openbox had named itself the window manager
# (_NET_SUPPORTING_WM_CHECK), in the rest of its start-up, the game's window
# was never mapped in 5 of 240 starts on a loaded machine (0 of 240 after
# the startup command).
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
wm_pid=$!
wait_for_file "$work/wm-ready" 60 || fail "the window manager did not start: $(cat "$work/openbox.log")"
export SDL_AUDIODRIVER=dummy
conf="$XDG_CONFIG_HOME/vexaroon/vexaroon.conf"

# start ARGS...: the game in the window; sets game_pid and window.
start() {
  "$bin" /skip "$@" >"$work/stdout" 2>"$work/stderr" &
  game_pid=$!
  window=$(game_window "$game_pid") || fail "no window for $*"
  xdotool windowfocus --sync "$window" 2>/dev/null
  sleep 0.3
}
stop() {
  kill -TERM "$game_pid"
  ends_within "$game_pid" 20000
  [ "$end_code" = 0 ] || fail "the game ended with $end_code: $(cat "$work/stderr")"
}
# fullscreen yes|no: whether the window is fullscreen, once the window
# manager has made it so (within 20 s: a loaded machine is slow to).
fullscreen() {
  local state
  for _ in $(seq 400); do
    state=no
    xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN && state=yes
    [ "$state" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
geometry() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'; }
# wait_setting TEXT: the settings file has the line TEXT (within 20 s).
wait_setting() {
  for _ in $(seq 400); do
    grep -qx "$1" "$conf" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the settings file has no line \"$1\": $(cat "$conf" 2>&1)"
}

start
[ -e "$conf" ] && fail "a start that changed nothing wrote the settings file"
fullscreen no || fail "the first start is fullscreen"
xdotool key F11
wait_setting "fullscreen = yes"
ls -A "$(dirname "$conf")" | grep -qv '^vexaroon.conf$' && fail "something was left beside the settings file"
stop
echo "F11 saved: $(tr '\n' ' ' <"$conf")"

start
fullscreen yes || fail "the next start is not fullscreen"
stop
echo "the next start opened fullscreen"

# --scale 1 wins for its run; the toggle back is saved, the scale is not.
start --scale 1
fullscreen yes || fail "the settings' fullscreen did not apply under --scale 1"
xdotool key F11
wait_setting "fullscreen = no"
for _ in $(seq 400); do [ "$(geometry)" = "640x480" ] && break; sleep 0.05; done
[ "$(geometry)" = "640x480" ] || fail "--scale 1 out of fullscreen is $(geometry)"
stop
grep -q "^scale" "$conf" && fail "--scale 1 was saved: $(cat "$conf")"
start
fullscreen no || fail "windowed was not saved"
[ "$(geometry)" = "1280x960" ] || fail "the scale of the command line stayed: $(geometry)"
echo "--scale 1 won for one run and was not saved"

# A resize to another whole scale is saved and opens the next start.
xdotool windowsize --sync "$window" 700 520 || fail "cannot resize the window"
wait_setting "scale = 1"
stop
start
[ "$(geometry)" = "640x480" ] || fail "the saved scale 1 opened $(geometry)"
stop
[ -s "$work/stderr" ] && fail "warnings: $(cat "$work/stderr")"
echo "a resize to scale 1 was saved"
# A game key moved to another key: J moves the menu's cursor down, as the
# cursor key does: after each press the window shows what the cursor key
# shows headless, and so does the screenshot at the end.
printf '[keys]\nmenu.down = J\n' >"$work/keys.conf"
down=""
for n in 1 2; do
  down+="<down>"
  "$bin" --headless /skip --keys "$down" --screenshot "$work/down$n.png" || fail "headless menu run"
done
# (At scale 1: the title bar and a window of scale 2 are taller than the
# screen, and a window partly off it cannot be read.)
start --config "$work/keys.conf" --scale 1 --screenshot "$work/j.png"
for n in 1 2; do
  xdotool key j
  python3 "$here/window_compare.py" "$window" "$work/down$n.png" 20 >/dev/null ||
    fail "J pressed $n times does not move the menu's cursor down as often"
done
stop
cmp "$work/down2.png" "$work/j.png" || fail "the screenshot after J twice is not the cursor key's"
echo "J moved the cursor down"
kill -TERM "$wm_pid"
wait "$wm_pid" 2>/dev/null
echo "PASS"
