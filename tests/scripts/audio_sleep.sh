#!/usr/bin/env bash
# The sound card sleeps in a long silence and wakes for the next sound, in
# the real window under Xvfb with SDL's disk audio driver (a file stands in
# for the card): idle in the silent main menu, the device is closed (its
# thread is gone); the match's banner tune opens it again and reaches the
# card; the clock went on meanwhile as it does awake, so the --record of the
# run replays headless to the same --wav byte for byte. Muted, the same with
# the silent timer's thread.
#
#   audio_sleep.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: audio_sleep.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/card.raw" SDL_DISKAUDIODELAY=10

# clock_threads: the game's threads that keep its clock: SDL's sound
# device's, or, muted, all of them (the game's own and the silent timer).
clock_threads() {
  if [ -z "$mute" ]; then
    cat /proc/"$pid"/task/*/comm 2>/dev/null | grep -c '^SDLAudio'
  else
    ls /proc/"$pid"/task 2>/dev/null | wc -l
  fi
}
# wait_threads N: the game has N of them (within 5 s).
wait_threads() {
  for _ in $(seq 100); do
    [ "$(clock_threads)" = "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
# has_sound: the card got something but silence.
has_sound() { python3 -c "import sys; sys.exit(0 if any(open(sys.argv[1], 'rb').read()) else 1)" "$1"; }

for mute in "" --mute; do
  echo "${mute:-the sound device}:"
  rm -f "$work/card.raw"
  "$bin" --no-config $mute /skip --record "$work/live.vxr" --wav "$work/live.wav" \
    >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  window=$(game_window "$pid") || fail "no window"
  xdotool windowfocus --sync "$window"
  sleep 0.3
  awake=$(clock_threads)
  [ -n "$mute" ] || [ "$awake" = 1 ] || fail "$awake sound device threads at the start"
  # Two seconds of silence in the menu, then the next pass stops it.
  wait_threads $((awake - 1)) || fail "the clock's thread still runs after seconds of silence"
  echo "the silent menu stopped the clock's thread"
  sleep 1
  [ -z "$mute" ] && has_sound "$work/card.raw" && fail "the card played something in the silent menu"
  xdotool key Return
  sleep 0.3
  xdotool type --delay 80 A
  xdotool key Return
  sleep 0.3
  xdotool type --delay 80 B
  xdotool key Return
  # The banner's tune.
  wait_threads "$awake" || fail "the match's tune did not start the clock's thread again"
  sleep 1.5
  kill -TERM "$pid"
  ends_within "$pid" 20000
  [ "$end_code" = 0 ] || fail "the game ended with $end_code: $(cat "$work/stderr")"
  [ -s "$work/stderr" ] && fail "warnings: $(cat "$work/stderr")"
  if [ -z "$mute" ]; then
    has_sound "$work/card.raw" || fail "the tune did not reach the card"
  fi
  echo "the match's tune started it again"

  "$bin" --headless --replay "$work/live.vxr" --wav "$work/replay.wav" || fail "the replay failed"
  cmp "$work/live.wav" "$work/replay.wav" || fail "the replay's WAV differs from the live run's"
  python3 - "$work/replay.wav" <<'PY' || fail "the WAV has no tune"
import sys, wave
with wave.open(sys.argv[1]) as w:
    assert any(w.readframes(w.getnframes()))
PY
  echo "the live run's WAV, with the tune, and its replay's are the same"
done
echo "PASS"
