#!/usr/bin/env bash
# Installs the Debian packages a set of the project's commands needs, if any
# is missing. Quick when everything is there: it only asks dpkg.
#   tools/install-deps.sh play [PACKAGE...]   building and running the game (make play)
#   tools/install-deps.sh test [PACKAGE...]   everything else too: the video module, the
#                                             tests, benchmarks, fuzzing, the browser build,
#                                             packaging and its checks (make test; the default)
set -euo pipefail

set_name=test
case "${1:-}" in
  play | test) set_name="$1"; shift ;;
esac

# The compiler, the build tools and the game's libraries.
play=(
  build-essential cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libsdl2-dev
  libxcb1-dev             # the window's own X connection that ends SDL's wait for a map
  libenet-dev             # online play's transport
  libwebsockets-dev       # the relay's WebSocket side, for pages
  console-data            # the 8x16 PC font, converted at build time
)
test=(
  python3
  vde2 nftables iproute2 iputils-ping  # the online tests: delay, loss and partitions between namespaces
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev  # the --video module
  ffmpeg                  # ffprobe and the decoder for the video tests
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool            # the window test
  openbox x11-utils       # the settings and replay tests: a window manager that makes fullscreen, xprop
  clang libclang-rt-14-dev  # fuzzing
  clang-format-14         # make format and the format check
  emscripten chromium     # the browser build and its test
  dpkg-dev lintian mmdebstrap  # make package, and its test in a fresh root
  desktop-file-utils appstream man-db x11-utils  # checks of the installed files
)
packages=("${play[@]}")
if [ "$set_name" = test ]; then
  packages+=("${test[@]}")
  # npm: Debian's comes as a package of its own; other node builds bring one.
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# console-data asks about keymaps unless told not to.
echo "console-data console-data/keymap/policy select Don't touch keymap" | $sudo debconf-set-selections 2>/dev/null || true
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
