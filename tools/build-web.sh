#!/usr/bin/env bash
# Builds the browser version into out/web (index.html, index.js, index.wasm)
# with Debian's emscripten, and prints the sizes, raw and gzip-compressed.
# Beside them: the web app manifest, the icons it names (drawn by the native
# vexaroon_icon: $VX_ICON_TOOL, or a small native build of its own) and the
# service worker that keeps the page for play offline.
#   tools/build-web.sh            build (into $BUILD_WEB, default build-web)
#   tools/build-web.sh --quiet    build without the size table
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_WEB:-$root/build-web}"
out="${OUT_WEB:-$root/out/web}"
quiet=0
[ "${1:-}" = "--quiet" ] && quiet=1

if ! command -v em++ >/dev/null 2>&1; then
  echo "build-web: em++ not found (Debian's emscripten package)" >&2
  exit 3
fi
# Debian's emscripten finds its optimizer's JavaScript modules only here.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  emcmake cmake -S "$root/hosts/web" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel >"$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; exit 1; }
fi
if [ $quiet -eq 1 ]; then
  if ! cmake --build "$build" -j "$(nproc)" >"$build/last-build.log" 2>&1; then
    cat "$build/last-build.log" >&2
    exit 1
  fi
else
  cmake --build "$build" -j "$(nproc)"
fi

mkdir -p "$out"
for f in index.html index.js index.wasm replays.js; do
  cp "$build/$f" "$out/$f.tmp" && mv "$out/$f.tmp" "$out/$f"
done

# The installable, offline page: the manifest and its icons, and the worker
# stamped with a digest of everything it keeps.
icon_tool="${VX_ICON_TOOL:-}"
if [ -z "$icon_tool" ]; then
  native="$build/native-icon"
  if [ ! -f "$native/build.ninja" ]; then
    cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_SDL=OFF -DVX_TESTS=OFF \
      -DVX_BENCH=OFF >"$native.log" 2>&1 || { cat "$native.log" >&2; exit 1; }
  fi
  cmake --build "$native" --target vexaroon_icon >"$native.log" 2>&1 || { cat "$native.log" >&2; exit 1; }
  icon_tool="$native/vexaroon_icon"
fi
"$icon_tool" 192 "$out/icon-192.png" 512 "$out/icon-512.png"
for f in manifest.webmanifest offline.js; do
  cp "$root/hosts/web/$f" "$out/$f.tmp" && mv "$out/$f.tmp" "$out/$f"
done
kept=(index.html index.js index.wasm replays.js manifest.webmanifest offline.js icon-192.png icon-512.png)
stamp=$(cd "$out" && cat "${kept[@]}" | sha256sum | cut -c1-16)
list=$(printf "'%s', " "${kept[@]}")
sed -e "s/@BUILD@/$stamp/" -e "s/@FILES@/${list%, }/" "$root/hosts/web/sw.js.in" >"$out/sw.js.tmp"
mv "$out/sw.js.tmp" "$out/sw.js"

if [ $quiet -eq 0 ]; then
  total=0 totalz=0
  for f in index.html index.js index.wasm replays.js; do
    raw=$(stat -c %s "$out/$f")
    z=$(gzip -9 -c "$out/$f" | wc -c)
    total=$((total + raw)) totalz=$((totalz + z))
    printf '%-12s %9d bytes %9d gzip\n' "$f" "$raw" "$z"
  done
  printf '%-12s %9d bytes %9d gzip\n' "total" "$total" "$totalz"
fi
