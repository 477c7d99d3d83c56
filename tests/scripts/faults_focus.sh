#!/usr/bin/env bash
# The focus lost while a key is held: nothing repeats afterwards. In name
# entry a held "x" types more x's; once the focus moves to another window the
# line stops growing (window_focus.py), and the game goes on normally.
#
#   faults_focus.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: faults_focus.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy

"$bin" /skip --keys "<enter><shot $work/name.png>" >"$work/stdout" 2>"$work/stderr" &
pid=$!
wait_for_file "$work/name.png" 60 || fail "name entry not reached"
window=$(game_window "$pid") || fail "no window"
python3 "$here/window_focus.py" "$window" x || fail "see above"
kill -0 "$pid" 2>/dev/null || fail "the game ended"
kill -TERM "$pid"
ends_within "$pid" 20000
[ "$end_code" = 0 ] || fail "exit code $end_code after SIGTERM"
echo "PASS"
