#!/usr/bin/env bash
# The size of a recording of two minutes of a window game: the splash and
# the title, three matches typed live by xdotool (walking, blows held down
# with the key repeat, special moves, knockouts), the menus between them,
# the goodbye. Prints the recording's size, its keys and its length.
#
#   measure-recording.sh PATH/TO/vexaroon [OUT.vxr]
set -uo pipefail

bin=${1:?usage: measure-recording.sh PATH/TO/vexaroon [OUT.vxr]}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/scripts/xvfb_lib.bash"
need_tools xdotool
start_xvfb
export SDL_AUDIODRIVER=dummy
out=${2:-$work/live.vxr}

repeat() { printf "$1%.0s" $(seq "$2"); }
# hold KEY SECONDS: the key held down, repeating as a PC keyboard repeats.
hold() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}
match() {
  xdotool key Return
  xdotool type --delay 120 "$1"
  xdotool key Return
  xdotool type --delay 120 "$2"
  xdotool key Return
  sleep 4 # the "Round 1" tune
  xdotool key q
  xdotool type --delay 12 "$(repeat d 285)" # walking up to the other
  sleep 0.3
  xdotool type --delay 90 "adzxx" # a bolt: 15 points
  sleep 0.3
  hold x 1.5 # punches, repeated: some 12 points
  sleep 0.3
  xdotool type --delay 150 "$(repeat z 15)" # kicks to the knockout
  sleep 3                                    # the burst and the winner's line
  xdotool key k
  sleep 1
}

start=$(date +%s)
"$bin" --record "$out" >/dev/null 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window"
xdotool windowfocus --sync "$window"
sleep 3
xdotool key x # the splash
sleep 6
xdotool key x # the title
sleep 1
for names in "ann bob" "cid dee" "eve fay"; do
  match $names
  sleep 2
done
xdotool key Down Down Return # the instructions
sleep 3
xdotool key x Up Up
while (($(date +%s) - start < 120)); do sleep 1; done
xdotool key Down Down Down Down Return
sleep 0.5
xdotool key x # the goodbye
ends_within "$pid" 10000
[ "$end_code" = 0 ] || fail "the game ended with $end_code: $(cat "$work/stderr")"
echo "$(wc -c <"$out") bytes, $(grep -c ' k ' "$out") keys, $(($(date +%s) - start)) s"
