#!/usr/bin/env bash
# No display: one clear line on stderr and code 1, whether no display is named
# or the one named cannot be reached. No sound device: one warning line, and
# the game keeps the pace of a run with a device (a key script's <wait> is
# game time, so a run that ends on one lasts about as long as it says,
# never next to nothing as a clock that runs free would make it). How
# closely the pace is kept is a figure of `make bench`, not a bound here.
#
#   faults_devices.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: faults_devices.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"

# expect_one_line FILE PATTERN WHAT
expect_one_line() {
  local lines
  lines=$(wc -l <"$1")
  [ "$lines" -eq 1 ] || { sed 's/^/  stderr: /' "$1"; fail "$3: $lines lines on stderr, expected 1"; }
  grep -Eq "$2" "$1" || fail "$3: stderr says \"$(cat "$1")\""
}

# --- no display ---
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$bin" /skip >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 1 ] || fail "no display: exit code $code, expected 1"
expect_one_line "$work/err" '^vexaroon: cannot open a window: no display' "no display"
echo "no display: $(cat "$work/err")"

# A display that is named but not there (nothing listens on display 4711).
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:4711 "$bin" /skip >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 1 ] || fail "unreachable display: exit code $code, expected 1"
expect_one_line "$work/err" '^vexaroon: cannot open a window: .*:4711' "unreachable display"
echo "unreachable display: $(cat "$work/err")"

# --- no sound device ---
need_tools xdotool
start_xvfb
# Quit from the menu, then the goodbye screen's key after 1.5 s of game time.
keys="<down><down><down><down><enter><wait 1500>x"
# timed_run AUDIODRIVER: runs the game, sets took_ms.
timed_run() {
  local start
  start=$(date +%s%N)
  SDL_AUDIODRIVER=$1 timeout 120 "$bin" /skip --keys "$keys" >"$work/out" 2>"$work/err"
  code=$?
  took_ms=$((($(date +%s%N) - start) / 1000000))
  [ "$code" -ne 124 ] || fail "audio driver $1: still running 120 s later: the clock stopped"
  [ "$code" -eq 0 ] || { cat "$work/err"; fail "audio driver $1: exit code $code"; }
  grep -q "Thank you for playing" "$work/out" || fail "audio driver $1: no goodbye line"
}

timed_run dummy
[ -s "$work/err" ] && fail "with a sound device, stderr says \"$(cat "$work/err")\""
with_ms=$took_ms
timed_run nonexistent
expect_one_line "$work/err" '^vexaroon: no audio device .*playing silently' "no sound device"
without_ms=$took_ms
echo "no sound device: $(cat "$work/err")"
echo "run ending on a 1500 ms wait: ${with_ms} ms with a device, ${without_ms} ms without"
# Both runs wait the same 1.5 s of game time. A clock that runs free ends
# that wait at once; one that keeps pace may end it a little early, never
# by a third: a sound device takes its first blocks (512 samples, some
# 11 ms each) at once, so the game's clock starts that far ahead of the
# wall clock. A loaded machine only makes a run longer, and a clock that
# stopped is the timeout's to catch: no upper bound.
for ms in "$with_ms" "$without_ms"; do
  [ "$ms" -ge 1000 ] || fail "the 1500 ms wait took only $ms ms: the clock runs free"
done
echo "PASS"
