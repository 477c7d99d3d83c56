#!/usr/bin/env bash
# `make install` into scratch folders, under two prefixes: exactly the listed
# files arrive; the installed program runs, without FFmpeg's libraries, and
# writes a video through the installed video module; the desktop entry (with its
# two actions for the computer, whose command lines run) and the AppStream
# metadata pass Debian's validators; the icons are PNG files of their sizes;
# the manual page renders without a warning and covers every option of
# --help, the key scripts and the exit codes.
#   install_files.sh PATH/TO/vexaroon
set -euo pipefail
source "$(dirname "$0")/build_lib.bash" "${1:?usage: $(basename "$0") PATH/TO/vexaroon}"
for tool in desktop-file-validate appstreamcli man python3; do
  command -v "$tool" >/dev/null || fail "$tool not found (tools/install-deps.sh installs it)"
done

id=$(sed -n 's/^VX_APP_ID:STRING=//p' "$build/CMakeCache.txt")
[ -n "$id" ] || fail "no VX_APP_ID in $build/CMakeCache.txt"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in $build/CMakeCache.txt"
sizes="16 22 24 32 48 64 128 256"

for prefix in /usr /opt/vexaroon; do
  dest="$tmp/dest$(echo "$prefix" | tr / _)"
  make -s -C "$root" install BUILD="$build" DESTDIR="$dest" PREFIX="$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; fail "make install PREFIX=$prefix"; }
  p="$dest$prefix"
  {
    echo "bin/vexaroon"
    echo "$libdir/vexaroon/vexaroon-video.so"
    echo "share/applications/$id.desktop"
    echo "share/metainfo/$id.metainfo.xml"
    echo "share/man/man6/vexaroon.6.gz"
    for f in LICENSE README.md changelog.gz copyright; do echo "share/doc/vexaroon/$f"; done
    for s in $sizes; do echo "share/icons/hicolor/${s}x${s}/apps/$id.png"; done
  } | sort >"$tmp/want"
  (cd "$dest" && find . -type f -o -type l) | sed "s|^\./${prefix#/}/||" | sort >"$tmp/got"
  diff -u "$tmp/want" "$tmp/got" || fail "PREFIX=$prefix: the installed files differ from the list"
  [ -x "$p/bin/vexaroon" ] || fail "$p/bin/vexaroon is not executable"
  version=$("$p/bin/vexaroon" --version)
  [ "$version" = "$("$bin" --version)" ] || fail "installed --version says \"$version\""
  cmp -s "$root/README.md" "$p/share/doc/vexaroon/README.md" || fail "README differs"
  # FFmpeg is the video module's alone; the program finds the module from
  # its own directory.
  ! ldd "$p/bin/vexaroon" | grep -q 'libav\|libsw' || fail "the installed program links FFmpeg"
  "$p/bin/vexaroon" --headless /skip --keys '<wait 500>x' --video "$tmp/installed.gif" </dev/null ||
    fail "PREFIX=$prefix: the installed program writes no video"
  [ "$(head -c 6 "$tmp/installed.gif")" = GIF89a ] || fail "PREFIX=$prefix: the video is no GIF"
  rm "$tmp/installed.gif"
  cmp -s "$root/LICENSE" "$p/share/doc/vexaroon/LICENSE" || fail "LICENSE differs"
done
echo "installed under /usr and /opt/vexaroon: $(wc -l <"$tmp/want") files each"

p="$tmp/dest_usr/usr"
desktop="$p/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=vexaroon' "$desktop" || fail "Exec is not vexaroon"
# The actions without a terminal: the computer on the right, and the demo;
# what they run is a command line the game takes.
grep -qx 'Actions=computer;demo;' "$desktop" || fail "Actions"
for action in "computer:Play against the computer:--cpu right" "demo:Watch the computer play:--cpu both"; do
  IFS=: read -r key name args <<<"$action"
  section=$(sed -n "/^\[Desktop Action $key\]\$/,/^\[/p" "$desktop")
  grep -qx "Name=$name" <<<"$section" || fail "action $key is not named \"$name\""
  grep -qx "Exec=vexaroon $args" <<<"$section" || fail "action $key does not run vexaroon $args"
  # shellcheck disable=SC2086
  "$p/bin/vexaroon" --headless /skip $args --matches 1 --cpu-seed 1 --keys '' </dev/null >/dev/null 2>&1 ||
    fail "vexaroon $args does not run"
done
grep -qx 'Categories=Game;ArcadeGame;' "$desktop" || fail "Categories"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -qx "StartupWMClass=$id" "$desktop" || fail "StartupWMClass is not $id"

meta="$p/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net --pedantic "$meta" || fail "appstreamcli validate"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" || fail "launchable"
grep -q '<screenshot type="default">' "$meta" || fail "no screenshot"

python3 - "$p/share/icons/hicolor" "$id" $sizes <<'PY' || fail "icons"
import struct, sys
folder, app, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
for s in sizes:
    with open(f"{folder}/{s}x{s}/apps/{app}.png", "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{s}: not a PNG"
    w, h, depth, kind = struct.unpack(">IIBB", head[16:26])
    assert (w, h, depth, kind) == (s, s, 8, 6), f"{s}: {w}x{h}, depth {depth}, type {kind}"
PY

man="$p/share/man/man6/vexaroon.6.gz"
MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$man" >"$tmp/man.txt" 2>"$tmp/man.err" ||
  { cat "$tmp/man.err"; fail "man -l"; }
[ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err"; fail "man -l warned"; }
for section in NAME SYNOPSIS OPTIONS "KEY SCRIPTS" "EXIT STATUS"; do
  grep -q "^$section" "$tmp/man.txt" || fail "the manual page has no $section section"
done
# Every option and named key of --help appears in the page.
"$bin" --help | grep -o -- '--[a-z][a-z-]*\|<[a-z0-9.]*>' | sort -u | while read -r word; do
  grep -qF -- "$word" "$tmp/man.txt" || fail "the manual page does not mention $word"
done
echo "desktop entry, metadata, icons and manual page check out"
