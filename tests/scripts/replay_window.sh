#!/usr/bin/env bash
# A game played live in the real window, keys typed by xdotool at irregular
# moments (the splash, the title, the menus, a fight to a knockout, a match
# left with Esc, the goodbye), recorded with --record, --screenshot and --wav.
# Played back headless, the recording gives the same screenshot and the same
# WAV, byte for byte, and a video; played back in the window, it holds on the
# goodbye screen until T, and leaves the same screenshot.
#
#   replay_window.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: replay_window.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy

# key NAME...: one key at a time, each after a pause of its own (0 to 90 ms).
key() {
  local k
  for k in "$@"; do
    xdotool key "$k"
    sleep "0.0$((RANDOM % 10))"
  done
}
repeat() { printf "$1%.0s" $(seq "$2"); }

"$bin" --record "$work/live.vxr" --screenshot "$work/live.png" --wav "$work/live.wav" \
  >"$work/stdout" 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window"
xdotool windowfocus --sync "$window"
sleep 0.8
key x           # the splash
sleep 1.1
key x           # the title
sleep 0.4
key Return      # Play Game
key a l Return b o Return
sleep 4         # the "Round 1" tune
key q           # " FIGHT!"
# The left fighter walks up to the right one (281 steps) and kicks it down.
xdotool type --delay 12 "$(repeat d 285)"
sleep 0.5
xdotool type --delay 150 "$(repeat z 22)"
sleep 3         # the burst and the winner's line
key k
key Return c Return d Return
sleep 4
key q d d Escape  # a match left at once
sleep 0.3
key Down Down Down Down Return
sleep 0.5
key x           # the goodbye screen's key
ends_within "$pid" 10000
if [ "$end_code" = running ]; then
  kill -TERM "$pid"
  wait "$pid"
  fail "the live game did not reach its goodbye (its screen is $work/live.png)"
fi
[ "$end_code" = 0 ] || fail "the live game ended with $end_code: $(cat "$work/stderr")"
grep -q " k z" "$work/live.vxr" || fail "the recording has no kicks"
echo "recorded $(wc -c <"$work/live.vxr") bytes, $(grep -c ' k ' "$work/live.vxr") keys"

"$bin" --headless --replay "$work/live.vxr" --screenshot "$work/headless.png" \
  --wav "$work/headless.wav" --video "$work/replay.mp4" || fail "the headless replay failed"
[ -s "$work/replay.mp4" ] || fail "the replay wrote no video"
cmp "$work/live.png" "$work/headless.png" || fail "the headless replay's screenshot differs"
cmp "$work/live.wav" "$work/headless.wav" || fail "the headless replay's WAV differs"
echo "headless replay: the same screenshot and WAV"

# The game ended by itself (the goodbye screen's key): the replay holds on
# that picture until T closes it.
"$bin" --replay "$work/live.vxr" --screenshot "$work/window.png" >/dev/null 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window for the replay"
for _ in $(seq 600); do
  [[ $(xdotool getwindowname "$window") == *", paused, the end: T closes" ]] && break
  sleep 0.1
done
python3 "$here/window_compare.py" "$window" "$work/live.png" 10 ||
  fail "the replay does not hold on the goodbye screen (its title: $(xdotool getwindowname "$window"))"
xdotool windowfocus --sync "$window" key t
ends_within "$pid" 10000
[ "$end_code" = 0 ] || fail "the window replay ended with $end_code: $(cat "$work/stderr")"
cmp "$work/live.png" "$work/window.png" || fail "the window replay's screenshot differs"
echo "window replay: the same screenshot"
echo "PASS"
