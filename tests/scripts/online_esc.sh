#!/usr/bin/env bash
# Esc gives up a host's wait for a player, in a real window under Xvfb: the
# window says it waits, xdotool presses Escape in it, and the game ends with
# code 0; with a key script too, which types nothing while the host waits.
#
#   online_esc.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$(dirname "${1:?usage: online_esc.sh PATH/TO/vexaroon}")" && pwd)/$(basename "$1")
source "$here/xvfb_lib.bash"
need_tools xdotool
start_xvfb
export SDL_AUDIODRIVER=dummy
cd "$work" || exit 1
source "$here/online_wait.bash"

n=0
for keys in "" "<enter>Alice<enter>"; do
  n=$((n + 1))
  script=()
  [ -n "$keys" ] && script=(--keys "$keys")
  "$bin" --no-config --host 127.0.0.1:0 "${script[@]}" 2>"host$n.err" &
  host=$!
  wait_line "host$n.err" 'hosting a game on port [0-9]+' 20
  window=$(online_window "$host") || fail "the host has no window"
  title=$(xdotool getwindowname "$window")
  [[ "$title" == "Vexaroon - waiting for a player on "* ]] || fail "the waiting host's title: $title"
  xdotool windowfocus --sync "$window" || fail "cannot focus the host's window"
  xdotool key Escape
  # Bounded: a host that waits on fails here, not at CTest's timeout.
  ends_within "$host" 20000
  [ "$end_code" = 0 ] || {
    kill -KILL "$host" 2>/dev/null
    fail "Esc in the waiting window (script \"$keys\"): the host ended with $end_code: $(cat "host$n.err")"
  }
  echo "ok: Esc gave up the wait (script \"$keys\") in $end_ms ms"
done
echo "1 passed, 0 failed"
