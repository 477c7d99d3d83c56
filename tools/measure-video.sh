#!/usr/bin/env bash
# The time to write the video of a 60 s match (tests/keys/video_match.keys:
# the fighters walk up to each other, then trade punches and kicks until one
# is knocked out), in each format, at the default scale. Prints one table,
# "format | wall time | CPU time | size | pictures".
#
#   tools/measure-video.sh [BUILD_DIR]     (default build-release)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
bin=$build/vexaroon
keys=$root/tests/keys/video_match.keys
[ -x "$bin" ] || { echo "measure-video: no $bin (build it first)" >&2; exit 1; }
command -v ffprobe >/dev/null || { echo "measure-video: ffprobe is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin" --headless /skip --keys-file "$keys" --wav "$work/match.wav" ||
  { echo "measure-video: the match did not run" >&2; exit 1; }
game=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/match.wav")
printf 'video of a %.1f s match (1280x960, 60 refreshes a second)\n' "$game"
printf '%-6s | %-9s | %-9s | %-9s | %s\n' format wall CPU size pictures
TIMEFORMAT='%R %U %S'
for ext in mp4 webm gif; do
  out=$work/match.$ext
  times=$({ time "$bin" --headless /skip --keys-file "$keys" --video "$out" 2>/dev/null; } 2>&1) ||
    { echo "measure-video: .$ext failed" >&2; exit 1; }
  read -r wall user sys <<<"$times"
  size=$(stat -c %s "$out")
  pictures=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$out")
  cpu=$(python3 -c "print($user + $sys)")
  printf '%-6s | %6.2f s  | %6.2f s  | %6d KB | %s\n' ".$ext" "$wall" "$cpu" $((size / 1000)) \
    "$pictures"
done
