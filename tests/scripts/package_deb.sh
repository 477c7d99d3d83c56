#!/usr/bin/env bash
# `make package`: the Debian package holds the installed files with the
# program in /usr/games and the video module beside its libraries, depends on
# the libraries the binary and the module link (FFmpeg's through the module),
# and lintian reports neither an error nor a warning. Then a fresh Debian 12
# root (mmdebstrap, from Debian's archive) installs it with
# `apt-get install ./vexaroon_*.deb`, which must bring in those libraries, and
# the installed game runs there: --version, a headless run whose screenshot
# matches the one the tested build makes, and a short video.
#   package_deb.sh PATH/TO/vexaroon
set -euo pipefail
source "$(dirname "$0")/build_lib.bash" "${1:?usage: $(basename "$0") PATH/TO/vexaroon}"
for tool in dpkg-deb lintian mmdebstrap; do
  command -v "$tool" >/dev/null || fail "$tool not found (tools/install-deps.sh installs it)"
done

# One package build per build folder, beside it.
make -s -C "$root" package PACKAGE_BUILD="$build/package-build" PACKAGE_OUT="$tmp/out" JOBS=4 \
  >"$tmp/package.log" 2>&1 || { cat "$tmp/package.log"; fail "make package"; }
debs=("$tmp"/out/vexaroon_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one vexaroon_*.deb, found: ${debs[*]}"
deb="${debs[0]}"
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libpng16-16 libsdl2-2.0-0 libstdc++6 libavcodec59 libavformat59 libswresample4; do
  grep -q "\(^\|, \)$lib\( (\|,\|$\)" <<<"$depends" || fail "Depends lacks $lib"
done
[ "$(dpkg-deb --field "$deb" Section)" = games ] || fail "Section is not games"
dpkg-deb --contents "$deb" | awk '{print $6}' >"$tmp/contents"
id=$(sed -n 's/^VX_APP_ID:STRING=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/package-build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in the package's build"
for f in ./usr/games/vexaroon "./usr/$libdir/vexaroon/vexaroon-video.so" \
  "./usr/share/applications/$id.desktop" \
  "./usr/share/metainfo/$id.metainfo.xml" ./usr/share/man/man6/vexaroon.6.gz \
  ./usr/share/doc/vexaroon/copyright ./usr/share/doc/vexaroon/changelog.gz \
  "./usr/share/icons/hicolor/256x256/apps/$id.png" "./usr/share/icons/hicolor/16x16/apps/$id.png"; do
  grep -qxF "$f" "$tmp/contents" || fail "the package lacks $f"
done
! grep -q '^\./usr/local' "$tmp/contents" || fail "the package installs into /usr/local"

lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log"; fail "lintian"; }
grep -v 'running with root privileges' "$tmp/lintian.log" || true
echo "lintian: no errors, no warnings"

# A clean Debian 12 with apt and nothing else; the package brings its own
# dependencies; the root is thrown away (no image is written). Debian's usual
# PATH for users includes /usr/games.
user_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
mmdebstrap --variant=apt --quiet \
  --customize-hook="copy-in $deb /tmp" \
  --customize-hook='chroot "$1" sh -c "cd /tmp && apt-get install -y -q ./vexaroon_*.deb"' \
  --customize-hook="chroot \"\$1\" env PATH=$user_path sh -c 'cd /tmp && vexaroon --version >version && vexaroon --headless /skip --screenshot menu.png && vexaroon --headless /skip --keys \"<wait 500>x\" --video clip.gif'" \
  --customize-hook="copy-out /tmp/version /tmp/menu.png /tmp/clip.gif $tmp" \
  bookworm /dev/null >"$tmp/root.log" 2>&1 || { tail -40 "$tmp/root.log"; fail "the fresh root"; }
grep -q "Setting up vexaroon" "$tmp/root.log" || { tail -40 "$tmp/root.log"; fail "apt-get did not set up vexaroon"; }
[ "$(cat "$tmp/version")" = "$("$bin" --version)" ] || fail "--version in the fresh root: $(cat "$tmp/version")"
"$bin" --headless /skip --screenshot "$tmp/here.png"
cmp -s "$tmp/menu.png" "$tmp/here.png" || fail "the packaged game drew a different main menu"
[ "$(head -c 6 "$tmp/clip.gif")" = GIF89a ] || fail "the packaged game wrote no GIF"
echo "installed in a fresh Debian 12 root with apt-get; $(cat "$tmp/version") runs there and writes a video"
