# Waiting on an online game's processes (sourced by the online tests and
# tools/measure-net.sh, not a test of its own): a line on a run's stderr,
# and a game's window, whose title may carry a note ("Vexaroon - waiting for
# a player on ..."). Each caller defines fail.

# wait_line FILE REGEX SECONDS: until a line of FILE matches, or fails.
wait_line() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line /$2/ in $1 within $3 s: $(cat "$1" 2>/dev/null)"
}

# online_window PID: the id of the game's own window (waits up to 20 s).
online_window() {
  local i id
  for i in $(seq 200); do
    for id in $(xdotool search --onlyvisible --pid "$1" --name '^Vexaroon' 2>/dev/null); do
      [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$1" ] && { echo "$id"; return 0; }
    done
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}
