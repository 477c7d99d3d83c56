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

# check_wav MS: the pause in live.wav, unpaused.wav and live.vxr, MS the time
# between the two keys.
check_wav() {
  python3 - "$work" "$1" <<'PY'
import sys, wave
work, wall_ms = sys.argv[1], int(sys.argv[2])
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
print(f"paused at {at / 48000:.3f} s for {length / 48000:.3f} s (the keys were {wall_ms} ms apart)")
assert abs(length / 48 - wall_ms) < 250, "the silence is not as long as the pause"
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
  start=$(date +%s%N)
  xdotool key Pause
  sleep 0.5
  title=$(xdotool getwindowname "$window")
  [[ "$title" == *Paused* ]] || fail "the title during the pause is \"$title\""
  badge "$window" yes || fail "the window does not show \"Paused\""
  sleep 1.5
  xdotool key q   # ends the pause; the title screen would end on it
  end=$(date +%s%N)
  title=$(xdotool getwindowname "$window")
  [ "$title" = Vexaroon ] || fail "the title after the pause is \"$title\""
  sleep 0.3
  badge "$window" no || fail "the window still shows \"Paused\" after the pause"
  sleep 1
  kill -TERM "$pid"
  ends_within "$pid" 5000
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

  check_wav $(((end - start) / 1000000)) || fail "the WAV does not show the pause"
done
echo "PASS"
