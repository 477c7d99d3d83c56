#!/usr/bin/env bash
# The PC's Pause key in the real window under Xvfb, during the title tune:
# the title says "Paused", and so does the window, in yellow on blue over the
# picture's lower right corner (the window fills with the picture, so no
# border has room), gone after the pause, the --wav recording has a silent stretch as long
# as the pause, the key that ends it is not typed, and the tune goes on where
# it stopped. The --record of the run replays headless to the same WAV, and
# without its pause to the same WAV with the silence cut out. Played through
# the sound device's clock, then muted (the silent timer's clock).
#
#   pause_window.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: pause_window.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy

# badge WINDOW yes|no: whether the window shows the badge of "Paused".
badge() { python3 "$here/badge_shown.py" "$1" 6 "$2"; }

# title WINDOW PATTERN: whether the window's title matches; sets title.
title() {
  title=$(xdotool getwindowname "$1")
  # shellcheck disable=SC2053
  [[ "$title" == $2 ]]
}
# until_shown CHECK ARGS...: until the check (title or badge) holds, within
# 20 s: a loaded machine is slow to show it.
until_shown() {
  local _
  for _ in $(seq 100); do
    "$@" >/dev/null && return 0
    sleep 0.2
  done
  "$@"
}

# check_wav LO HI: the pause in live.wav, unpaused.wav and live.vxr; the game
# took the two keys at least LO ms and at most HI ms apart.
check_wav() {
  python3 - "$work" "$1" "$2" <<'PY'
import sys, wave
work, lo_ms, hi_ms = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def samples(name):
    with wave.open(f"{work}/{name}") as w:
        return w.readframes(w.getnframes())
# Where the pause began (the clock at its line) and how long it was.
clock, at, length = 0, None, None
for n, line in enumerate(open(f"{work}/live.vxr")):
    parts = line.split()
    if n < 5 or len(parts) != 3: continue
    if parts[1] == "t": clock += int(parts[2])
    if parts[1] == "p": at, length = clock, int(parts[2])
live, unpaused = samples("live.wav"), samples("unpaused.wav")
a, n = 2 * at, 2 * length
print(f"paused at {at / 48000:.3f} s for {length / 48000:.3f} s (the keys {lo_ms} to {hi_ms} ms apart)")
# The pause is counted in the clock's blocks of some 11 ms: a few either way.
assert lo_ms - 50 <= length / 48 <= hi_ms + 50, "the silence is not as long as the pause"
assert live[a:a + n] == bytes(n), "the pause is not silent"
# Half a second either side: longer than the tune's rests.
assert any(live[a - 48000:a]) and any(live[a + n:a + n + 48000]), "no tune around the pause"
assert live[:a] + live[a + n:] == unpaused, "the tune did not go on where it stopped"
PY
}

for mute in "" --mute; do
  echo "${mute:-the sound device}:"
  "$bin" --no-config $mute --record "$work/live.vxr" --wav "$work/live.wav" \
    >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  window=$(game_window "$pid") || fail "no window: $(cat "$work/stderr")"
  xdotool windowfocus --sync "$window"
  sleep 0.8
  xdotool key x   # the splash
  sleep 3.5       # the maker's line, then into the tune
  # The game takes each key between the moment it is sent and the moment
  # the title shows it did, however loaded the machine.
  start=$(date +%s%N)
  xdotool key Pause
  until_shown title "$window" '*Paused*' || fail "the title during the pause is \"$title\""
  seen=$(date +%s%N)
  until_shown badge "$window" yes || fail "the window does not show \"Paused\""
  sleep 1.5
  sent=$(date +%s%N)
  xdotool key q   # ends the pause; the title screen would end on it
  until_shown title "$window" Vexaroon || fail "the title after the pause is \"$title\""
  end=$(date +%s%N)
  until_shown badge "$window" no || fail "the window still shows \"Paused\" after the pause"
  sleep 1
  kill -TERM "$pid"
  ends_within "$pid" 20000
  [ "$end_code" = 0 ] || fail "the game ended with $end_code: $(cat "$work/stderr")"
  grep -c ' p ' "$work/live.vxr" | grep -qx 1 || fail "the recording has not one pause: $(grep ' p ' "$work/live.vxr")"
  grep -q ' k q$' "$work/live.vxr" && fail "the key that ended the pause was typed"

  "$bin" --headless --replay "$work/live.vxr" --wav "$work/headless.wav" ||
    fail "the headless replay failed"
  cmp "$work/live.wav" "$work/headless.wav" || fail "the headless replay's WAV differs"
  # The same run without its pause.
  grep -v ' p ' "$work/live.vxr" >"$work/unpaused.vxr"
  "$bin" --headless --replay "$work/unpaused.vxr" --wav "$work/unpaused.wav" ||
    fail "the replay without the pause failed"

  check_wav $(((sent - seen) / 1000000)) $(((end - start) / 1000000)) ||
    fail "the WAV does not show the pause"
done
echo "PASS"
