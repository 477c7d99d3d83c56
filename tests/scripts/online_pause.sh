#!/usr/bin/env bash
# A pause by agreement online, in real windows under Xvfb: in the fight the
# host's player presses Pause; the host's, the joiner's and a viewer's
# titles say "paused by Alice" (the name the host typed), the game's time
# stands, and the joiner's Pause ends it on all three. Before and after,
# the titles show the connection ("online with Bob · 2 ms · ..."). Both recordings note the one pause at the
# same step for the same length, near the wall clock's. Then Esc leaves the
# fight, the main menu's last entry quits and the goodbye screen's key ends
# the game on both: the three end on the same screen, and each
# recording replays headless to it.
#
#   online_pause.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$(dirname "${1:?usage: online_pause.sh PATH/TO/vexaroon}")" && pwd)/$(basename "$1")
source "$here/xvfb_lib.bash"
need_tools xdotool python3
start_xvfb
export SDL_AUDIODRIVER=dummy
cd "$work" || exit 1
rep() { printf "%0.s$1" $(seq 1 "$2"); }
source "$here/online_wait.bash"

"$bin" --no-config --host 127.0.0.1:0 /skip --keys "<enter>Alice<enter>q$(rep d 40)<shot walked-host.png>" \
  --record host.vxr --screenshot host.png >host.out 2>host.err &
host=$!
wait_line host.err 'hosting a game on port [0-9]+' 20
port=$(grep -oE 'hosting a game on port [0-9]+' host.err | grep -oE '[0-9]+$')
host_window=$(online_window "$host") || fail "the host has no window"
"$bin" --no-config --join "127.0.0.1:$port" --keys "Bob<enter>$(rep 4 40)<shot walked-join.png>" \
  --record join.vxr --screenshot join.png >join.out 2>join.err &
joiner=$!
join_window=$(online_window "$joiner") || fail "the joiner has no window"
wait_line host.err 'the other player joined' 20
"$bin" --no-config --watch "127.0.0.1:$port" --screenshot watch.png >watch.out 2>watch.err &
viewer=$!
watch_window=$(online_window "$viewer") || fail "the viewer has no window"
wait_for_file walked-host.png 60 && wait_for_file walked-join.png 60 || fail "the walk did not end"

# titles HOST JOINER VIEWER: until the three windows' titles match these
# (regular expressions), some 20 s at most: a liveness bound.
titles() {
  local i h j w
  for ((i = 0; i < 400; i++)); do
    h=$(xdotool getwindowname "$host_window") j=$(xdotool getwindowname "$join_window")
    w=$(xdotool getwindowname "$watch_window")
    [[ "$h" =~ ^$1$ && "$j" =~ ^$2$ && "$w" =~ ^$3$ ]] && return 0
    sleep 0.05
  done
  fail "the titles are \"$h\", \"$j\" and the viewer's \"$w\""
}
# The connection as the players see it: the round trip, the input delay,
# the corrections of the last seconds, and the viewers on the host.
rollback='(no corrections|[0-9]+ corrections in 5 s, up to [0-9]+ looks)'
with() { echo "Vexaroon - online with $1 · [0-9]+ ms · input delay [0-2] · $rollback${2-}"; }
connection() { titles "$(with Bob ' · 1 watching')" "$(with Alice)" "Vexaroon - watching Alice and Bob"; }
connection
paused="Vexaroon - paused by Alice"

# The recording's length so far in game time (the sum of its clock lines).
game_time() { cat "$1".unfinished-*.vxr 2>/dev/null | awk '$2 == "t" { t += $3 } END { print t + 0 }'; }

xdotool windowfocus --sync "$host_window" || fail "cannot focus the host's window"
# The wall clock from the key to the titles after the resume: the pause
# lies within it, however slow the machine (a bracket, no speed).
start=$(date +%s%N)
xdotool key Pause
titles "$paused" "$paused" "$paused"
sleep 0.3
before=$(game_time host)
# Beside the picture too, as "Paused" is offline (15 letters).
# (The three windows lie one over the other: the joiner's is raised.)
xdotool windowraise "$join_window"
sleep 0.3
python3 "$here/badge_shown.py" "$join_window" 15 yes || fail "the joiner's window does not say so"
sleep 1.5
[ "$(game_time host)" = "$before" ] || fail "the host's game time went on while paused"
xdotool windowfocus --sync "$join_window" || fail "cannot focus the joiner's window"
xdotool key Pause
connection
wall_ms=$((($(date +%s%N) - start) / 1000000))
python3 "$here/badge_shown.py" "$join_window" 15 no || fail "the joiner's window says so still"

# Out of the fight, "quit" in the main menu, and the goodbye screen's key:
# the other side's keys on these screens are both players'.
xdotool windowfocus --sync "$host_window"
xdotool key --delay 400 Escape Down Down Down Down Return x
ends_within "$host" 20000
[ "$end_code" = 0 ] || fail "the host ended with $end_code: $(cat host.err)"
ends_within "$joiner" 20000
[ "$end_code" = 0 ] || fail "the joiner ended with $end_code: $(cat join.err)"
ends_within "$viewer" 20000
[ "$end_code" = 0 ] || fail "the viewer ended with $end_code: $(cat watch.err)"
cmp -s host.png join.png && cmp -s host.png watch.png || fail "the sides ended on other screens"

pauses() { grep -E '^[0-9]+ p [0-9]+$' "$1"; }
[ "$(pauses host.vxr | wc -l)" = 1 ] || fail "the host's recording has not one pause: $(pauses host.vxr)"
[ "$(pauses host.vxr)" = "$(pauses join.vxr)" ] ||
  fail "the pauses differ: \"$(pauses host.vxr)\" and \"$(pauses join.vxr)\""
samples=$(pauses host.vxr | awk '{ print $3 }')
echo "paused for $((samples / 48)) ms of silence, within the $wall_ms ms from the key to the titles after it"
((samples / 48 > 1500 && samples / 48 < wall_ms + 1000)) || fail "a pause of $samples samples"
for side in host join; do
  "$bin" --headless --replay $side.vxr --screenshot $side-replay.png 2>$side-replay.err ||
    fail "the $side's replay: $(cat $side-replay.err)"
  cmp -s $side-replay.png $side.png || fail "the $side's recording replays to another screen"
done
echo "1 passed, 0 failed"
