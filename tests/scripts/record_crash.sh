#!/usr/bin/env bash
# A window recording killed with SIGKILL in the middle of a fight leaves its
# recording as far as it got, under a name that says it is unfinished; the
# file replays (with one warning) to within a second of game time of the
# kill, as the WAV the killed run was writing counts it.
#
#   record_crash.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: record_crash.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool
start_xvfb
export SDL_AUDIODRIVER=dummy

"$bin" /skip --record "$work/live.vxr" --wav "$work/live.wav" >/dev/null 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window"
xdotool windowfocus --sync "$window"
sleep 0.5
xdotool key Return
sleep 0.3
xdotool type --delay 40 "ann"
xdotool key Return
xdotool type --delay 40 "bob"
xdotool key Return
sleep 4   # the "Round 1" tune
xdotool key q
# Killed while the fighter walks: the game is busy up to the kill.
xdotool type --delay 40 "$(printf 'd%.0s' $(seq 100))" &
sleep 2
kill -KILL "$pid"
wait "$pid" 2>/dev/null

[ -e "$work/live.vxr" ] && fail "a killed run left its recording under the finished name"
left=("$work"/live.unfinished-??????.vxr)
[ "${#left[@]}" = 1 ] && [ -s "${left[0]}" ] || fail "no unfinished recording: $(ls "$work")"
wav=("$work"/live.wav.??????)
[ -s "${wav[0]}" ] || fail "the killed run's WAV is missing"
echo "left ${left[0]##*/}: $(wc -c <"${left[0]}") bytes"

"$bin" --headless --replay "${left[0]}" --wav "$work/back.wav" >/dev/null 2>"$work/back.stderr" ||
  fail "the unfinished recording did not replay: $(cat "$work/back.stderr")"
grep -q "was not finished" "$work/back.stderr" || fail "no warning: $(cat "$work/back.stderr")"
[ "$(wc -l <"$work/back.stderr")" = 1 ] || fail "more than one line: $(cat "$work/back.stderr")"
# Samples: the killed run's WAV (less its header) against the replay's.
live=$((($(stat -c %s "${wav[0]}") - 44) / 2))
back=$((($(stat -c %s "$work/back.wav") - 44) / 2))
echo "the killed run had played $live samples, the replay $back"
[ "$back" -le "$((live + 48000))" ] && [ "$back" -ge "$((live - 48000))" ] ||
  fail "the replay ends more than a second of game time from the kill"
echo "PASS"
