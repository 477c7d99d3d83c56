# Shared by the window and faults_*.sh tests, tools/measure_lib.bash and
# tools/measure-recording.sh (sourced, not a test of its own): a scratch
# directory, a virtual X server, and waiting for a game to end. On exit it
# kills what the script left running, ends the X server and removes the
# scratch directory.
#
#   source xvfb_lib.bash; need_tools xdotool; start_xvfb

work=$(mktemp -d)
# The window reads and writes its settings here, never in the user's own.
export XDG_CONFIG_HOME="$work/config"
xvfb_pid=""
lib_cleanup() {
  local pid
  for pid in $(jobs -p); do
    [ "$pid" = "$xvfb_pid" ] || kill -KILL "$pid" 2>/dev/null
  done
  stop_xvfb
  wait 2>/dev/null
  [ -n "${VX_KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap lib_cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

need_tools() {
  local tool
  command -v Xvfb >/dev/null || { echo "SKIPPED: Xvfb is not installed"; exit 0; }
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done
}

# start_wm: a window manager (openbox) on the test's server, once it runs
# its startup command, just before it takes its first event; sets wm_pid.
# Fullscreen is the window manager's to make, as on a desktop. Started as
# soon as openbox had named itself the window manager
# (_NET_SUPPORTING_WM_CHECK), in the rest of its start-up, a game's window
# was never mapped in 5 of 240 starts on a loaded machine (0 of 240 after
# the startup command).
start_wm() {
  openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_for_file "$work/wm-ready" 60 || fail "the window manager did not start: $(cat "$work/openbox.log")"
}

# launch_server FILE LOG: a virtual X server on a free display, which it
# picks itself and writes to FILE once it takes connections (within 30 s;
# false if it did not). Sets server_pid. It never resets: by default an X
# server resets once its last client has left, and closes the connections
# of those that have connected but are not set up yet, so a game opening
# its window as a test's xdotool left found no display.
launch_server() {
  local i
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$1" >"$2" 2>&1 &
  server_pid=$!
  for ((i = 0; i < 600; i++)); do
    [ -s "$1" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# The test's own server, its display exported.
start_xvfb() {
  launch_server "$work/display" "$work/xvfb.log"
  xvfb_pid=$server_pid
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "the virtual X server did not start"; }
  export DISPLAY=":$(head -n 1 "$work/display")"
}

# stop_server PID: ends a virtual X server with SIGTERM and waits for it, so
# that it takes its socket (/tmp/.X11-unix/X<n>) and any lock file with it:
# killed with SIGKILL it leaves them behind. A server still up after 5 s is
# killed. Nothing happens for an empty PID.
stop_server() {
  local pid=$1 _
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 250); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the virtual X server ignored SIGTERM for 5 s; killing it"
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
}

# Ends the server of start_xvfb (on exit, or earlier).
stop_xvfb() {
  stop_server "$xvfb_pid"
  xvfb_pid=""
}

# wait_for_file PATH SECONDS: true once PATH exists.
wait_for_file() {
  local i
  for i in $(seq $(($2 * 50))); do
    [ -e "$1" ] && return 0
    sleep 0.02
  done
  return 1
}

# game_window PID: the id of the game's window (waits up to 60 s: on a loaded
# machine the game, the X server and a window manager share what is left),
# named "Vexaroon" or "Vexaroon - " and what it shows (a replay's position).
# Without one it says on stderr what became of the game and its windows.
game_window() {
  local i id
  for i in $(seq 600); do
    id=$(xdotool search --all --onlyvisible --pid "$1" --name '^Vexaroon( - .*)?$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    echo "game_window: the game ($1) runs without a window named Vexaroon: state" \
      "$(ps -o stat= -p "$1"), windows:" \
      "$(for id in $(xdotool search --all --pid "$1" 2>/dev/null); do
        echo "$id ($(xwininfo -id "$id" 2>&1 | sed -n 's/.*Map State: //p'), \"$(xdotool getwindowname "$id" 2>&1)\")"
      done | tr '\n' ' ')" >&2
  else
    echo "game_window: the game ($1) ended before it had a window" >&2
  fi
  return 1
}

# ends_within PID MS: waits up to MS ms for the child process PID to end.
# Sets end_ms (how long it took) and end_code, or end_code=running.
ends_within() {
  local pid=$1 limit=$2 start now
  start=$(date +%s%N)
  while kill -0 "$pid" 2>/dev/null; do
    now=$(date +%s%N)
    if [ $(((now - start) / 1000000)) -gt "$limit" ]; then
      end_ms=$(((now - start) / 1000000))
      end_code=running
      return
    fi
    sleep 0.005
  done
  now=$(date +%s%N)
  end_ms=$(((now - start) / 1000000))
  wait "$pid"
  end_code=$?
}
