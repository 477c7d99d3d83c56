#!/usr/bin/env bash
# The browser build against the native program: build the web version, play a
# key script in headless Chromium (menu, arena menu, a whole match up to the
# winner's line) and compare the canvas with the native headless runner's
# screenshot of the same script; then quit through real key events. Then
# the main menu again, played on simulated game controllers; the page's
# pixels at four devicePixelRatios and its fullscreen; the cost of waiting
# in the main menu; a still page that asks the browser for nothing; a game
# typed into the page, saved as a recording and replayed natively to the
# same picture, and the whole match of the script recorded in the page and
# natively, each replayed in a fresh page to the native replay's picture;
# a replay paused, jumped and stepped by typed keys, standing each time on
# the native replay's picture at that moment; Num Lock; the
# computer chosen on the page, playing by itself until a key; the page as an
# installed app: its manifest, and the game started offline after one visit,
# before and after a new build; every landing blow in a frame of its own;
# and a typed fight's pictures, the same as the window's display shows.
#   web_browser.sh PATH/TO/vexaroon
set -euo pipefail
native="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"

if ! command -v em++ >/dev/null 2>&1; then
  echo "SKIPPED: em++ not found; the browser test needs Debian's emscripten package"
  exit 0
fi
for tool in chromium node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web_browser: $tool not found (tools/install-deps.sh installs it)" >&2
    exit 1
  fi
done

# One web build per native build folder, beside it.
work="$(cd "$(dirname "$native")" && pwd)"
export BUILD_WEB="$work/web-build" OUT_WEB="$work/web-out"
# The page's icons are drawn by the native build's own tool.
[ -x "$work/vexaroon_icon" ] && export VX_ICON_TOOL="$work/vexaroon_icon"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$root/tools/build-web.sh" --quiet

# Playwright's driver, from the lock file; one install at a time across the
# test runs of several build folders.
(
  flock 9
  if [ ! -d "$root/web/node_modules/playwright-core" ]; then
    cd "$root/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  fi
) 9>"${TMPDIR:-/tmp}/vexaroon-web-npm.lock"

# Mars from the arena menu, then a match: the names, the start signal, both
# fighters close in, the left one's bolt punch and kicks to the knockout, and
# time for the burst and the winner's line.
walk_left=$(printf 'd%.0s' $(seq 141))
walk_right=$(printf '<kp4>%.0s' $(seq 140))
kicks=$(printf 'z%.0s' $(seq 16))
script="<down><enter><down><down><down><enter><up><enter>Ann<enter>Bob<enter> ${walk_left}${walk_right}adzxx${kicks}<wait 6000>"

"$native" /skip --headless --keys "$script" --screenshot "$tmp/native.png"

save=()
[ -n "${VX_WEB_SAVE:-}" ] && save=(--save "$VX_WEB_SAVE")
node "$root/web/test/e2e.mjs" --dir "$OUT_WEB" --keys "$script" --expect "$tmp/native.png" "${save[@]}"
node "$root/web/test/gamepad.mjs" --dir "$OUT_WEB" --native "$native"
# The page: sharp pixels at every devicePixelRatio, fullscreen both ways.
node "$root/web/test/page.mjs" --dir "$OUT_WEB"
# What waiting in the main menu costs, reported, not bound (make bench measures
# it); the silent menu lets the audio device sleep.
node "$root/web/test/idle.mjs" --dir "$OUT_WEB" --seconds 5 --check 1
# A still page asks the browser for no frame and no timer; a key wakes it.
node "$root/web/test/still.mjs" --dir "$OUT_WEB" --native "$native"
node "$root/web/test/replay.mjs" --dir "$OUT_WEB" --native "$native" --keys "$script"
node "$root/web/test/replay_keys.mjs" --dir "$OUT_WEB" --native "$native"
node "$root/web/test/numlock.mjs" --dir "$OUT_WEB" --native "$native"
node "$root/web/test/cpu.mjs" --dir "$OUT_WEB"
node "$root/web/test/offline.mjs" --dir "$OUT_WEB" --native "$native"
node "$root/web/test/pause.mjs" --dir "$OUT_WEB" --native "$native"
node "$root/web/test/blows.mjs" --dir "$OUT_WEB" --native "$native"
# A typed fight presents the window's pictures, one for one.
node "$root/web/test/frames.mjs" --dir "$OUT_WEB" --frames "$work/vexaroon_frames"
