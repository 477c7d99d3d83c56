#!/usr/bin/env bash
# How the desktop knows the window, under a virtual X server: the window
# class is the application id of the installed desktop entry (unless the user
# set SDL_VIDEO_X11_WMCLASS), and the window carries the program's 64 px icon:
# transparent corners, the monogram's cyan on black.
#   window_identity.sh PATH/TO/vexaroon
set -uo pipefail
bin=${1:?usage: window_identity.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"
need_tools xdotool xprop python3
build=$(cd "$(dirname "$bin")" && pwd)
id=$(sed -n 's/^VX_APP_ID:STRING=//p' "$build/CMakeCache.txt")
[ -n "$id" ] || fail "no VX_APP_ID in $build/CMakeCache.txt"
start_xvfb
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "the virtual X server on $DISPLAY does not answer"
export SDL_AUDIODRIVER=dummy

# window_props [ENV=VALUE]: the game's WM_CLASS and _NET_WM_ICON, as numbers.
# (Nothing here is timed: on a machine loaded by the other tests the window
# may take a while, so it is given half a minute.)
window_props() {
  env "$@" "$bin" /skip >"$work/stdout" 2>"$work/stderr" &
  local pid=$! window="" i
  for i in $(seq 300); do
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Vexaroon$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window appeared ($(cat "$work/stderr"))" >&2
  xprop -id "$window" -notype WM_CLASS
  xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON
  kill -TERM "$pid"
  wait "$pid" || fail "the game ended with code $? ($(cat "$work/stderr"))" >&2
}

window_props >"$work/props"
grep -qxF "WM_CLASS = \"$id\", \"$id\"" "$work/props" || { cat "$work/props"; fail "WM_CLASS is not $id"; }
python3 - "$work/props" <<'PY' || fail "the window icon"
import sys
text = open(sys.argv[1]).read()
numbers = [int(n) for n in text.split("_NET_WM_ICON = ", 1)[1].replace(",", " ").split()]
width, height, pixels = numbers[0], numbers[1], numbers[2:]
assert (width, height) == (64, 64) and len(pixels) >= 64 * 64, f"icon {width}x{height}"
at = lambda x, y: pixels[y * 64 + x]
assert at(0, 0) >> 24 == 0, f"corner {at(0, 0):08x} is not transparent"
stem = at(int(64 * 0.19), 32)  # the middle of the monogram's stem
assert stem == 0xFF00AAAA, f"stem pixel {stem:08x}, expected opaque cyan"
ground = at(32, int(64 * 0.1))
assert ground == 0xFF000000, f"ground pixel {ground:08x}, expected opaque black"
PY
echo "window class $id, 64x64 icon"

window_props SDL_VIDEO_X11_WMCLASS=mine >"$work/props"
grep -qxF 'WM_CLASS = "mine", "mine"' "$work/props" || { cat "$work/props"; fail "the user's class was not kept"; }
echo "a class set by the user stays"
