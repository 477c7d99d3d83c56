#!/usr/bin/env bash
# A window recording killed with SIGKILL in the middle of a fight leaves its
# recording as far as it got, under a name that says it is unfinished; the
# file replays (with one warning) to within a second of game time of the
# kill, as the WAV the killed run was writing counts it. The killed run's
# temporary WAV goes when a later run writes the same file; the unfinished
# recording stays, and so does every file beside it that is not proven to
# be a dead run's temporary file.
#
#   record_crash.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: record_crash.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool
start_xvfb
export SDL_AUDIODRIVER=dummy

"$bin" /skip --record "$work/live.vxr" --wav "$work/live.wav" >/dev/null 2>"$work/stderr" &
pid=$!
window=$(game_window "$pid") || fail "no window"
xdotool windowfocus --sync "$window"
sleep 0.5
xdotool key Return
sleep 0.3
xdotool type --delay 40 "ann"
xdotool key Return
xdotool type --delay 40 "bob"
xdotool key Return
sleep 4   # the "Round 1" tune
xdotool key q
# Killed while the fighter walks: the game is busy up to the kill.
xdotool type --delay 40 "$(printf 'd%.0s' $(seq 100))" &
sleep 2
kill -KILL "$pid"
wait "$pid" 2>/dev/null

[ -e "$work/live.vxr" ] && fail "a killed run left its recording under the finished name"
left=("$work"/live.unfinished-??????.vxr)
[ "${#left[@]}" = 1 ] && [ -s "${left[0]}" ] || fail "no unfinished recording: $(ls "$work")"
wav=("$work"/live.wav.vexaroon-"$pid"-??????)
[ -s "${wav[0]}" ] || fail "the killed run's WAV is missing"
echo "left ${left[0]##*/}: $(wc -c <"${left[0]}") bytes"

"$bin" --headless --replay "${left[0]}" --wav "$work/back.wav" >/dev/null 2>"$work/back.stderr" ||
  fail "the unfinished recording did not replay: $(cat "$work/back.stderr")"
grep -q "was not finished" "$work/back.stderr" || fail "no warning: $(cat "$work/back.stderr")"
[ "$(wc -l <"$work/back.stderr")" = 1 ] || fail "more than one line: $(cat "$work/back.stderr")"
# Samples: the killed run's WAV (less its header) against the replay's.
live=$((($(stat -c %s "${wav[0]}") - 44) / 2))
back=$((($(stat -c %s "$work/back.wav") - 44) / 2))
echo "the killed run had played $live samples, the replay $back"
[ "$back" -le "$((live + 48000))" ] && [ "$back" -ge "$((live - 48000))" ] ||
  fail "the replay ends more than a second of game time from the kill"

# --- what a later run writing live.wav removes beside it ---
case $(stat -f -c %T "$work") in
  ext2/ext3 | xfs | btrfs | tmpfs | f2fs | overlayfs) ;;
  *) echo "SKIPPED: the temporary files' removal ($work is on $(stat -f -c %T "$work"))"; echo "PASS"; exit 0 ;;
esac
# A PID no process can have: beyond the largest the kernel gives.
dead=$(($(cat /proc/sys/kernel/pid_max) + 1))
plant() { printf 'x' >"$work/$1"; }
plant "live.wav.vexaroon-$dead-Gone01"                  # goes, as the killed run's does
plant "live.wav.vexaroon-$$-Alive1"                     # its writer's PID lives
plant "live.wav.vexaroon-$dead-Locked"                  # its lock is held (here)
exec 9<"$work/live.wav.vexaroon-$dead-Locked"
flock -x 9
plant "other.wav.vexaroon-$dead-Other1"                 # another target's
plant "live.wav.vexaroon-$dead-Short"                   # not mkstemp's six
plant "live.wav.Old123"                                 # an earlier build's name
plant "live.wav.vexaroon-$dead-Linked"
ln "$work/live.wav.vexaroon-$dead-Linked" "$work/hard"  # a second name
ln -s "$work/hard" "$work/live.wav.vexaroon-$dead-Symlnk"
mkdir "$work/live.wav.vexaroon-$dead-Folder"
others=()
if [ "$(id -u)" = 0 ]; then
  plant "live.wav.vexaroon-$dead-Others"
  chown nobody "$work/live.wav.vexaroon-$dead-Others"   # another user's
  others=("live.wav.vexaroon-$dead-Others")
fi
sleep 2.5  # past the moment any of them was made
plant "live.wav.vexaroon-$dead-Fresh1"                  # made a moment ago
"$bin" --headless /skip --keys x --wav "$work/live.wav" 2>"$work/after.stderr" 9<&- ||
  fail "the run after the kill: $(cat "$work/after.stderr")"
for gone in "${wav[0]##*/}" "live.wav.vexaroon-$dead-Gone01"; do
  [ -e "$work/$gone" ] && fail "$gone was left"
done
for kept in "${left[0]##*/}" "live.wav.vexaroon-$$-Alive1" "live.wav.vexaroon-$dead-Locked" \
  "other.wav.vexaroon-$dead-Other1" "live.wav.vexaroon-$dead-Short" live.wav.Old123 \
  "live.wav.vexaroon-$dead-Linked" "live.wav.vexaroon-$dead-Symlnk" \
  "live.wav.vexaroon-$dead-Folder" "live.wav.vexaroon-$dead-Fresh1" "${others[@]}"; do
  [ -e "$work/$kept" ] || fail "$kept was removed"
done
exec 9<&-
echo "a later run removed the killed run's temporary WAV and left the rest"

# A run holds the lock on its temporary file for as long as it writes it.
"$bin" /skip --wav "$work/held.wav" >/dev/null 2>"$work/held.stderr" &
pid=$!
game_window "$pid" >/dev/null || fail "no window for the run writing held.wav"
held=("$work"/held.wav.vexaroon-"$pid"-??????)
[ -f "${held[0]}" ] || fail "no temporary file for held.wav: $(ls "$work")"
flock -n "${held[0]}" true && fail "the running game does not hold its temporary file's lock"
kill -TERM "$pid"
ends_within "$pid" 20000
[ "$end_code" = 0 ] && [ -s "$work/held.wav" ] || fail "the run writing held.wav ended with $end_code"
echo "a running game holds its temporary file's lock"
echo "PASS"
