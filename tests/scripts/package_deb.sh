#!/usr/bin/env bash
# `make package`: two Debian packages, vexaroon (the program in /usr/games
# and its files) and vexaroon-video (the video module beside its libraries),
# each depending on the libraries its binary links (FFmpeg's the module's
# alone); the game recommends the module, and lintian reports neither an
# error nor a warning. Then a fresh Debian 12 root (mmdebstrap, from Debian's
# archive) installs the game alone with `apt-get install ./vexaroon_*.deb`,
# which must bring in its libraries and no FFmpeg, and the installed game
# runs there: --version, a headless run whose screenshot matches the one the
# tested build makes, and --video refused with the line naming the package;
# then the module's package, and a short video.
#   package_deb.sh PATH/TO/vexaroon
set -euo pipefail
source "$(dirname "$0")/build_lib.bash" "${1:?usage: $(basename "$0") PATH/TO/vexaroon}"
for tool in dpkg-deb lintian mmdebstrap; do
  command -v "$tool" >/dev/null || fail "$tool not found (tools/install-deps.sh installs it)"
done

# One package build per build folder, beside it.
make -s -C "$root" package PACKAGE_BUILD="$build/package-build" PACKAGE_OUT="$tmp/out" JOBS=4 \
  >"$tmp/package.log" 2>&1 || { cat "$tmp/package.log"; fail "make package"; }
debs=("$tmp"/out/vexaroon_*.deb "$tmp"/out/vexaroon-video_*.deb)
[ ${#debs[@]} -eq 2 ] && [ -f "${debs[0]}" ] && [ -f "${debs[1]}" ] ||
  fail "expected vexaroon_*.deb and vexaroon-video_*.deb, found: ${debs[*]}"
deb="${debs[0]}" video_deb="${debs[1]}"
for d in "$deb" "$video_deb"; do echo "built $(basename "$d"), $(stat -c %s "$d") bytes"; done

# has_dep PACKAGE FIELD LIB: whether FIELD of PACKAGE names LIB.
has_dep() { grep -q "\(^\|, \)$3\( (\|,\|$\)" <<<"$(dpkg-deb --field "$1" "$2")"; }
echo "vexaroon Depends: $(dpkg-deb --field "$deb" Depends)"
echo "vexaroon-video Depends: $(dpkg-deb --field "$video_deb" Depends)"
for lib in libc6 libpng16-16 libsdl2-2.0-0 libstdc++6; do
  has_dep "$deb" Depends $lib || fail "vexaroon's Depends lacks $lib"
done
for lib in libavcodec59 libavformat59 libswresample4; do
  has_dep "$deb" Depends $lib && fail "vexaroon depends on $lib"
  has_dep "$video_deb" Depends $lib || fail "vexaroon-video's Depends lacks $lib"
done
has_dep "$deb" Recommends vexaroon-video || fail "vexaroon does not recommend vexaroon-video"
[ "$(dpkg-deb --field "$video_deb" Depends | cut -d, -f1)" = "vexaroon (= $(dpkg-deb --field "$deb" Version))" ] ||
  fail "vexaroon-video does not depend on this vexaroon"
for d in "$deb" "$video_deb"; do
  [ "$(dpkg-deb --field "$d" Section)" = games ] || fail "$(basename "$d"): Section is not games"
done
dpkg-deb --contents "$deb" | awk '{print $6}' >"$tmp/contents"
dpkg-deb --contents "$video_deb" | awk '{print $6}' >"$tmp/video-contents"
id=$(sed -n 's/^VX_APP_ID:STRING=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/package-build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in the package's build"
for f in ./usr/games/vexaroon \
  "./usr/share/applications/$id.desktop" \
  "./usr/share/metainfo/$id.metainfo.xml" ./usr/share/man/man6/vexaroon.6.gz \
  ./usr/share/doc/vexaroon/copyright ./usr/share/doc/vexaroon/changelog.gz \
  "./usr/share/icons/hicolor/256x256/apps/$id.png" "./usr/share/icons/hicolor/16x16/apps/$id.png"; do
  grep -qxF "$f" "$tmp/contents" || fail "the package lacks $f"
done
for f in "./usr/$libdir/vexaroon/vexaroon-video.so" ./usr/share/doc/vexaroon-video/copyright; do
  grep -qxF "$f" "$tmp/video-contents" || fail "vexaroon-video lacks $f"
done
grep -q 'vexaroon-video\.so$' "$tmp/contents" && fail "vexaroon holds the video module"
! grep -q '^\./usr/local' "$tmp/contents" "$tmp/video-contents" || fail "a package installs into /usr/local"

lintian --fail-on error,warning "$deb" "$video_deb" >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log"; fail "lintian"; }
grep -v 'running with root privileges' "$tmp/lintian.log" || true
echo "lintian: no errors, no warnings"

# A clean Debian 12 with apt and nothing else; the packages bring their own
# dependencies; the root is thrown away (no image is written). Debian's usual
# PATH for users includes /usr/games. The game alone first (its Recommends
# is in no archive here), then the video module.
user_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
run_game="chroot \"\$1\" env PATH=$user_path sh -c"
mmdebstrap --variant=apt --quiet \
  --customize-hook="copy-in $deb $video_deb /tmp" \
  --customize-hook='chroot "$1" sh -c "cd /tmp && apt-get install -y -q ./vexaroon_*.deb"' \
  --customize-hook='chroot "$1" sh -c "dpkg-query -W -f=\"\${Package}\n\" >/tmp/installed"' \
  --customize-hook="$run_game 'cd /tmp && vexaroon --version >version && vexaroon --headless /skip --screenshot menu.png && { vexaroon --headless /skip --keys x --video none.gif 2>refused; echo \$? >>refused; }'" \
  --customize-hook='chroot "$1" sh -c "cd /tmp && apt-get install -y -q ./vexaroon-video_*.deb"' \
  --customize-hook="$run_game 'cd /tmp && vexaroon --headless /skip --keys \"<wait 500>x\" --video clip.gif'" \
  --customize-hook="copy-out /tmp/version /tmp/menu.png /tmp/installed /tmp/refused /tmp/clip.gif $tmp" \
  bookworm /dev/null >"$tmp/root.log" 2>&1 || { tail -40 "$tmp/root.log"; fail "the fresh root"; }
grep -q "Setting up vexaroon " "$tmp/root.log" || { tail -40 "$tmp/root.log"; fail "apt-get did not set up vexaroon"; }
grep -q "Setting up vexaroon-video " "$tmp/root.log" || { tail -40 "$tmp/root.log"; fail "apt-get did not set up vexaroon-video"; }
grep -q '^libav' "$tmp/installed" && fail "the game alone brought FFmpeg: $(grep '^libav' "$tmp/installed" | tr '\n' ' ')"
[ "$(cat "$tmp/version")" = "$("$bin" --version)" ] || fail "--version in the fresh root: $(cat "$tmp/version")"
"$bin" --headless /skip --screenshot "$tmp/here.png"
cmp -s "$tmp/menu.png" "$tmp/here.png" || fail "the packaged game drew a different main menu"
grep -q "^vexaroon: cannot write video none.gif: cannot load .*vexaroon-video.so: not installed; the vexaroon-video package brings it" "$tmp/refused" &&
  [ "$(tail -1 "$tmp/refused")" = 1 ] || fail "--video without the module: $(cat "$tmp/refused")"
echo "without the module: $(head -1 "$tmp/refused")"
[ "$(head -c 6 "$tmp/clip.gif")" = GIF89a ] || fail "the packaged game wrote no GIF"
echo "installed in a fresh Debian 12 root with apt-get, without FFmpeg; $(cat "$tmp/version") runs there, and writes a video once vexaroon-video is installed"
