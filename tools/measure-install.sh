#!/usr/bin/env bash
# What `make play` and `make test` install on a fresh Debian 12: a root made
# by mmdebstrap (apt and nothing else, as the package test makes), into which
# tools/install-deps.sh installs its play set, then its test set; prints the
# disk space each took (the root's size before and after, du) and the number
# of packages. The root is thrown away.
#   tools/measure-install.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
command -v mmdebstrap >/dev/null || { echo "measure-install: mmdebstrap not found" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# In the root, after each step: the installed packages' size as dpkg counts
# it (KiB), the root's size on disk (KiB, less apt's lists and downloads,
# which are no part of an installation) and the number of packages.
size='echo "$(dpkg-query -W -f="\${Installed-Size}\n" | awk "{ s += \$1 } END { print s }") $(du -sxk --exclude=/proc --exclude=/sys --exclude=/dev --exclude=/var/lib/apt/lists --exclude=/var/cache/apt / | cut -f1) $(dpkg-query -W | wc -l)"'
clean='apt-get clean'
mmdebstrap --variant=apt --quiet \
  --customize-hook="copy-in $root/tools/install-deps.sh /tmp" \
  --customize-hook="chroot \"\$1\" sh -c '$size' >$tmp/fresh" \
  --customize-hook="chroot \"\$1\" sh -c '/tmp/install-deps.sh play && $clean' >$tmp/play.log 2>&1" \
  --customize-hook="chroot \"\$1\" sh -c '$size' >$tmp/play" \
  --customize-hook="chroot \"\$1\" sh -c '/tmp/install-deps.sh test && $clean' >$tmp/test.log 2>&1" \
  --customize-hook="chroot \"\$1\" sh -c '$size' >$tmp/test" \
  bookworm /dev/null >"$tmp/root.log" 2>&1 || { tail -30 "$tmp/root.log" "$tmp"/*.log; exit 1; }

read -r fresh fresh_du fresh_n <"$tmp/fresh"
read -r play play_du play_n <"$tmp/play"
read -r test test_du test_n <"$tmp/test"
mib() { awk -v k="$1" 'BEGIN { printf "%.0f MiB", k / 1024 }'; }
echo "fresh Debian 12 root: $fresh_n packages, $(mib "$fresh") installed, $(mib "$fresh_du") on disk"
echo "make play (install-deps.sh play): +$((play_n - fresh_n)) packages, +$(mib $((play - fresh))) installed, +$(mib $((play_du - fresh_du))) on disk"
echo "make test (install-deps.sh test): +$((test_n - fresh_n)) packages, +$(mib $((test - fresh))) installed, +$(mib $((test_du - fresh_du))) on disk, in all"
