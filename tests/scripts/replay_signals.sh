#!/usr/bin/env bash
# A replay ended early ends as a live run does: SIGTERM or SIGINT at the
# start, in the middle and in the last clock advance of a recording, headless
# and in the window (and the window closed), each ends with code 0, no line on
# stderr, and complete outputs (the screenshot, a WAV whose header counts its
# samples) with no temporary file left.
#
# Each recording is three long clock advances. The signal goes when the WAV
# being written has passed the chosen moment, so it lands in the advance meant.
#
#   replay_signals.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: replay_signals.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy

header=$'vexaroon replay 1\nprogram test\ntail /skip\nrepeat 500,10.9\nrate 48000\n'
# recording FILE A B C: clock advances of A, B and C samples at steps 1-3.
recording() { printf '%s1 t %s\n1 t %s\n1 end %s\n' "$header" "$2" "$3" "$4" >"$1"; }

# signal_at PID WAV BYTES SIGNAL: sends SIGNAL (or closes the window) once the
# WAV being written (its temporary file) holds BYTES.
signal_at() {
  local pid=$1 wav=$2 bytes=$3 how=$4 i size temp
  for i in $(seq 6000); do
    kill -0 "$pid" 2>/dev/null || fail "$wav: the replay ended before the signal"
    temp=$(ls "$wav".vexaroon-*-?????? 2>/dev/null | head -n 1)
    size=$(stat -c %s "$temp" 2>/dev/null || echo 0)
    if [ "$size" -ge "$bytes" ]; then
      case $how in
        close) python3 "$here/window_close.py" "$(game_window "$pid")" ;;
        *) kill "-$how" "$pid" ;;
      esac
      return
    fi
    sleep 0.01
  done
  fail "$wav: the WAV did not reach $bytes bytes"
}

# check_ended NAME PID: code 0, nothing said, the outputs whole.
check_ended() {
  local name=$1 pid=$2 wav="$work/$1.wav" size counted
  ends_within "$pid" 10000
  [ "$end_code" = running ] && { kill -KILL "$pid"; fail "$name: still running 10 s after the signal"; }
  [ "$end_code" = 0 ] || fail "$name: ended with $end_code: $(cat "$work/$name.stderr")"
  [ -s "$work/$name.stderr" ] && fail "$name: said $(cat "$work/$name.stderr")"
  [ -s "$work/$name.png" ] || fail "$name: no screenshot"
  size=$(stat -c %s "$wav") || fail "$name: no WAV"
  counted=$(od -An -tu4 -j40 -N4 "$wav" | tr -d ' ')
  [ "$((counted + 44))" = "$size" ] || fail "$name: the WAV's header counts $counted bytes of $size"
  ls "$work/$name".*.vexaroon-*-?????? 2>/dev/null && fail "$name: a temporary file is left"
  echo "$name: code 0 in ${end_ms} ms, $size bytes of WAV"
}

# Headless: the advances are long enough (12 hours of game time, as long as a
# WAV holds) that writing them takes a while.
long=2147483629 short=480000   # 10 s
second=96000                   # bytes of WAV a second
recording "$work/start.vxr" "$long" "$short" "$short"
recording "$work/middle.vxr" "$short" "$long" "$short"
recording "$work/last.vxr" "$short" "$short" "$long"
for case in "start TERM $second" "middle INT $((11 * second))" "last TERM $((21 * second))"; do
  read -r when how bytes <<<"$case"
  name="headless-$when"
  "$bin" --headless --replay "$work/$when.vxr" --screenshot "$work/$name.png" \
    --wav "$work/$name.wav" >/dev/null 2>"$work/$name.stderr" &
  pid=$!
  signal_at "$pid" "$work/$name.wav" "$bytes" "$how"
  check_ended "$name" "$pid"
  rm -f "$work/$name.wav"
done

# The window plays at the recorded pace: advances of 3 s.
recording "$work/paced.vxr" 144000 144000 144000
for case in "start TERM $((second / 2))" "middle INT $((4 * second))" \
  "last TERM $((7 * second))" "closed close $((4 * second))"; do
  read -r when how bytes <<<"$case"
  name="window-$when"
  "$bin" --replay "$work/paced.vxr" --screenshot "$work/$name.png" \
    --wav "$work/$name.wav" >/dev/null 2>"$work/$name.stderr" &
  pid=$!
  signal_at "$pid" "$work/$name.wav" "$bytes" "$how"
  check_ended "$name" "$pid"
done
echo "PASS"
