#!/usr/bin/env bash
# Every way a run can end is a clean end: the WAV is complete (its RIFF sizes
# match its length), the screenshot is written, nothing is left as a
# temporary file, the exit code is the one of that end, and at most one line
# of ours is on stderr. Headless and in a real window under Xvfb, with the
# standard streams open or closed.
#
#   session_ends.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: session_ends.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy

goodbye="<down><down><down><down><enter>x"
# A headless run that lasts until it is ended: the menu waits a day.
long="<wait 86400000>x"

# name | host | end | streams | expected code | expected stderr (a regex; "" for none)
cases=(
  "headless goodbye|headless|goodbye|open|0|"
  "headless goodbye, stdout closed|headless|goodbye|no-stdout|0|"
  "headless goodbye, stderr closed|headless|goodbye|no-stderr|0|"
  "headless goodbye, both closed|headless|goodbye|none|0|"
  "headless SIGTERM|headless|TERM|open|0|"
  "headless SIGINT|headless|INT|open|0|"
  "headless SIGHUP|headless|HUP|open|0|"
  "headless --stats into a closed pipe|headless|pipe|open|0|"
  "window goodbye|window|goodbye|open|0|"
  "window SIGTERM|window|TERM|open|0|"
  "window SIGINT|window|INT|open|0|"
  "window SIGHUP|window|HUP|open|0|"
  "window SIGTERM, stdout closed|window|TERM|no-stdout|0|"
  "window SIGTERM, stderr closed|window|TERM|no-stderr|0|"
  "window SIGTERM, both closed|window|TERM|none|0|"
  "window destroyed by another client|window|windowclose|open|0|^vexaroon: the window was destroyed"
  "window destroyed, another window open|window|windowclose-other|open|0|^vexaroon: the window was destroyed"
  "display lost|window|xkill|open|1|^vexaroon: lost the connection to the display"
  "window never mapped, SIGTERM|window|deafwm|open|0|"
)

# wav_complete FILE: the RIFF and data sizes agree with the file's length.
wav_complete() {
  python3 - "$1" <<'EOF'
import os, struct, sys
path = sys.argv[1]
size = os.path.getsize(path)
head = open(path, "rb").read(44)
riff, = struct.unpack("<I", head[4:8])
data, = struct.unpack("<I", head[40:44])
sys.exit(0 if head[:4] == b"RIFF" and riff + 8 == size and data + 44 == size else 1)
EOF
}

# launch DIR HOST END STREAMS: starts the game in the background; sets pid.
launch() {
  local dir=$1 host=$2 end=$3 streams=$4 keys
  local args=(/skip --wav "$dir/rec.wav" --screenshot "$dir/end.png")
  if [ "$end" = goodbye ]; then keys=$goodbye; else keys=$long; fi
  if [ "$host" = headless ]; then
    args+=(--headless --keys "$keys")
  elif [ "$end" = goodbye ]; then
    args+=(--keys "$keys")
  fi
  case $streams in
    open) "$bin" "${args[@]}" >"$dir/stdout" 2>"$dir/stderr" & ;;
    no-stdout) "$bin" "${args[@]}" >&- 2>"$dir/stderr" & ;;
    no-stderr) "$bin" "${args[@]}" >"$dir/stdout" 2>&- & ;;
    none) "$bin" "${args[@]}" >&- 2>&- & ;;
  esac
  pid=$!
}

run_case() {
  local name host end streams want_code want_err dir window other=""
  IFS='|' read -r name host end streams want_code want_err <<<"$1"
  dir="$work/case$2"
  mkdir -p "$dir"
  local display=$DISPLAY xvfb2=""
  if [ "$end" = xkill ] || [ "$end" = deafwm ]; then
    # A server of its own, to be killed under the game or held by a window
    # manager that maps nothing.
    launch_server "$dir/display" "$dir/xvfb.log"
    xvfb2=$server_pid
    [ -s "$dir/display" ] || { echo "no second X server: $(cat "$dir/xvfb.log")" >"$dir/result"; stop_server "$xvfb2"; return; }
    display=":$(head -n 1 "$dir/display")"
  fi
  local deaf=""
  if [ "$end" = deafwm ]; then
    DISPLAY=$display python3 "$here/deaf_wm.py" "$dir/wm-ready" &
    deaf=$!
    wait_for_file "$dir/wm-ready" 60 || { echo "the deaf window manager did not start" >"$dir/result"; kill "$deaf"; stop_server "$xvfb2"; return; }
  fi
  if [ "$end" = pipe ]; then
    # stderr into a pipe whose reader is gone before the end.
    { "$bin" --headless /skip --stats --wav "$dir/rec.wav" --screenshot "$dir/end.png" \
      --keys "$goodbye" 2>&1 >/dev/null | head -c0; }
    end_code=${PIPESTATUS[0]}
  else
    DISPLAY=$display launch "$dir" "$host" "$end" "$streams"
    if [[ $end == windowclose* || $end == xkill ]]; then
      window=$(DISPLAY=$display game_window "$pid") || { echo "no window" >"$dir/result"; kill -KILL "$pid"; stop_server "$xvfb2"; return; }
    fi
    case $end in
      goodbye) ;;
      # Once the run is under way (its recording has begun; a signal before
      # the program has set itself up ends it as any program). A headless
      # run writes its day of silence as fast as it can: end it soon.
      TERM | INT | HUP)
        for _ in $(seq 500); do compgen -G "$dir/rec.wav.*" >/dev/null && break; sleep 0.02; done
        sleep "$([ "$host" = window ] && echo 0.5 || echo 0.1)"
        kill -"$end" "$pid"
        ;;
      windowclose) sleep 0.5; xdotool windowclose "$window" ;;
      windowclose-other)
        "$bin" /skip --mute >/dev/null 2>&1 &
        other=$!
        game_window "$other" >/dev/null
        sleep 0.3
        xdotool windowclose "$window"
        ;;
      xkill) sleep 0.5; stop_server "$xvfb2"; xvfb2="" ;;
      # The game waits for its window to be mapped, which never comes.
      deafwm)
        for _ in $(seq 600); do
          DISPLAY=$display xdotool search --all --pid "$pid" >/dev/null 2>&1 && break
          sleep 0.1
        done
        sleep 0.5
        kill -TERM "$pid"
        ;;
    esac
    ends_within "$pid" 10000
    [ -n "$other" ] && { kill -TERM "$other"; wait "$other" 2>/dev/null; }
    [ -n "$deaf" ] && { kill "$deaf"; wait "$deaf" 2>/dev/null; }
    [ "$end_code" = running ] && { kill -KILL "$pid"; echo "still running 10 s later" >"$dir/result"; stop_server "$xvfb2"; return; }
  fi
  stop_server "$xvfb2"
  local problems=()
  [ "$end_code" = "$want_code" ] || problems+=("exit code $end_code, expected $want_code")
  [ -f "$dir/rec.wav" ] && wav_complete "$dir/rec.wav" || problems+=("no complete WAV")
  [ -s "$dir/end.png" ] || problems+=("no screenshot")
  local left
  left=$(find "$dir" -mindepth 1 -not -name rec.wav -not -name end.png -not -name stdout \
    -not -name stderr -not -name display -not -name xvfb.log -not -name wm-ready)
  [ -z "$left" ] || problems+=("left behind: $left")
  if [ -f "$dir/stderr" ]; then
    local lines
    lines=$(wc -l <"$dir/stderr")
    if [ -z "$want_err" ]; then
      [ "$lines" -eq 0 ] || problems+=("stderr: $(head -c 200 "$dir/stderr")")
    else
      [ "$lines" -eq 1 ] && grep -Eq "$want_err" "$dir/stderr" ||
        problems+=("stderr: $(head -c 300 "$dir/stderr")")
    fi
  fi
  if [ ${#problems[@]} -eq 0 ]; then echo "ok" >"$dir/result"; else printf '%s; ' "${problems[@]}" >"$dir/result"; fi
}

pids=()
for i in "${!cases[@]}"; do
  run_case "${cases[$i]}" "$i" &
  pids+=($!)
done
wait "${pids[@]}"

failed=0
for i in "${!cases[@]}"; do
  result=$(cat "$work/case$i/result" 2>/dev/null || echo "no result")
  printf '%-42s %s\n' "${cases[$i]%%|*}" "$result"
  [ "$result" = ok ] || failed=1
done
[ "$failed" -eq 0 ] || fail "some runs did not end cleanly"
echo "PASS"
