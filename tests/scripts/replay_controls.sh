#!/usr/bin/env bash
# A replay watched in the real window and steered by typed keys: Space
# pauses, Home goes back to the start, Right and Left jump 5 s, "." steps a
# refresh, "+" doubles the speed. After each, the window's picture equals
# the headless replay's --to screenshot of that moment, and the window's
# title says where the replay stands. At the end the keyboard takes over.
#
#   replay_controls.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: replay_controls.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy

# Some 20 s: the menus, the name prompts, the banner's tune, then the left
# fighter walking a step every 60 ms, so that every moment shows another
# picture; the recording ends on the main menu after Esc.
walk=$(printf 'd<wait 60>%.0s' $(seq 150))
keys="<wait 1500><down><wait 500><up><wait 500><enter>Ann<enter>Bob<enter><wait 3000>q${walk}<esc>"
"$bin" --headless /skip --keys "$keys" --record "$work/run.vxr" ||
  fail "the recording could not be made"

# The headless pictures of the moments the keys will land on.
shot() {
  "$bin" --headless --replay "$work/run.vxr" --to "$1" --screenshot "$work/at-$1.png" ||
    fail "no headless screenshot at $1 s"
}
for t in 0 5 10 5.0166667; do shot "$t"; done
cmp -s "$work/at-5.png" "$work/at-10.png" && fail "5 s and 10 s show the same picture"

"$bin" --replay "$work/run.vxr" --scale 1 >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window"
# (not focused: a focused window under Xvfb keeps its first title)

# press KEY PICTURE: the key, then the window shows the picture.
press() {
  xdotool key --window "$window" "$1"
  python3 "$here/window_compare.py" "$window" "$work/at-$2.png" 10 ||
    fail "after $1 the window does not show the replay at $2 s"
}
# The title as the X server has it: the last name xprop saw the window take.
xprop -spy -id "$window" WM_NAME >"$work/titles" 2>/dev/null &
title() { tail -n 1 "$work/titles" | sed -n 's/^WM_NAME(STRING) = "\(.*\)"$/\1/p'; }
# until TEXT: the title contains TEXT within 10 s.
until_title() {
  for _ in $(seq 100); do
    case $(title) in *"$1"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}

until_title "Replay 0:" || fail "the title does not show the replay: \"$(title)\" (display $DISPLAY)"
xdotool key --window "$window" space
until_title paused || fail "Space did not pause: the title is \"$(title)\""
press Home 0
[ "$(title)" = "Vexaroon - Replay 0:00 / 0:$(printf '%02d' "$(($(awk '
  NR > 5 && ($2 == "t" || $2 == "end") { c += $3 } END { print int(c / 48000) }' "$work/run.vxr")))"), paused" ] ||
  fail "the title is \"$(title)\""
press Right 5
press Right 10
press Left 5
press period 5.0166667
xdotool key --window "$window" plus
until_title "×2, paused" || fail "+ did not double the speed: \"$(title)\""

# Played on at twice the pace to its end, the window hands over to the
# keyboard: the title is the game's again and a key reaches the game.
xdotool key --window "$window" space
for _ in $(seq 200); do
  [ "$(title)" = "Vexaroon" ] && break
  sleep 0.1
done
[ "$(title)" = "Vexaroon" ] || fail "the replay did not end: the title is \"$(title)\""
"$bin" --headless /skip --keys "$keys<down><down><down><down><enter>" \
  --screenshot "$work/goodbye.png" || fail "no headless goodbye"
xdotool key --window "$window" Down Down Down Down Return
python3 "$here/window_compare.py" "$window" "$work/goodbye.png" 10 ||
  fail "the keyboard did not take over at the end"
xdotool key --window "$window" x
ends_within "$pid" 10000
[ "$end_code" = 0 ] || fail "the window ended with $end_code: $(cat "$work/stderr")"
echo "PASS"
