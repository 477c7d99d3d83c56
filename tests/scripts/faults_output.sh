#!/usr/bin/env bash
# An output file that cannot be written (--screenshot, --wav; headless and in
# the window): one clear line on stderr, code 1, and nothing left behind that
# looks like a finished file. Covers a place that cannot take a file at all
# (checked before the run starts) and a write that fails during the run (the
# file size limit of `ulimit -f` stands in for a full disk).
#
#   faults_output.sh PATH/TO/vexaroon
set -uo pipefail

bin=${1:?usage: faults_output.sh PATH/TO/vexaroon}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.bash"

# expect_failure WHAT OUTFILE COMMAND...: code 1, one line naming OUTFILE, and
# neither OUTFILE nor a temporary file beside it left over.
expect_failure() {
  local what=$1 out=$2 code lines
  shift 2
  "$@" >"$work/stdout" 2>"$work/stderr"
  code=$?
  [ "$code" -eq 1 ] || { cat "$work/stderr"; fail "$what: exit code $code, expected 1"; }
  lines=$(wc -l <"$work/stderr")
  [ "$lines" -eq 1 ] || { sed 's/^/  stderr: /' "$work/stderr"; fail "$what: $lines lines on stderr"; }
  grep -q "^vexaroon: cannot write .*$(basename "$out")" "$work/stderr" ||
    fail "$what: stderr says \"$(cat "$work/stderr")\""
  if [ -d "$(dirname "$out")" ]; then
    local left
    left=$(find "$(dirname "$out")" -maxdepth 1 -name "$(basename "$out")*" ! -type d)
    [ -z "$left" ] || fail "$what: left behind: $left"
  fi
  echo "$what: $(cat "$work/stderr")"
}

# Runs "$@" with a file size limit of 1 KiB; a write beyond it fails with
# EFBIG instead of killing the program.
limited() { (trap '' XFSZ; ulimit -f 1; exec "$@"); }

mkdir -p "$work/out" "$work/dir.png" "$work/dir.wav"
# The instructions screen makes a PNG of some 2.8 KB.
instructions="<down><down><enter>"

for kind in screenshot wav; do
  ext=png
  [ "$kind" = wav ] && ext=wav
  expect_failure "headless --$kind in a missing directory" "$work/missing/x.$ext" \
    "$bin" --headless /skip --$kind "$work/missing/x.$ext"
  expect_failure "headless --$kind onto a directory" "$work/dir.$ext" \
    "$bin" --headless /skip --$kind "$work/dir.$ext"
  expect_failure "headless --$kind too large to write" "$work/out/x.$ext" \
    limited "$bin" --headless /skip --keys "$instructions<wait 1000>" --$kind "$work/out/x.$ext"
done
expect_failure "headless <shot> too large to write" "$work/out/shot.png" \
  limited "$bin" --headless /skip --keys "$instructions<shot $work/out/shot.png>x"

need_tools xdotool
start_xvfb
export SDL_AUDIODRIVER=dummy
for kind in screenshot wav; do
  ext=png
  [ "$kind" = wav ] && ext=wav
  expect_failure "window --$kind in a missing directory" "$work/missing/x.$ext" \
    "$bin" /skip --$kind "$work/missing/x.$ext"
  expect_failure "window --$kind onto a directory" "$work/dir.$ext" \
    "$bin" /skip --$kind "$work/dir.$ext"
done
# The window's run ends by itself: the goodbye screen's key after a second.
quit="<down><down><down><down><enter><wait 1000>x"
expect_failure "window --wav too large to write" "$work/out/x.wav" \
  limited timeout 20 "$bin" /skip --keys "$quit" --wav "$work/out/x.wav"
# Ended by SIGTERM on the instructions screen (the goodbye screen's picture
# would fit into the limit).
expect_failure "window --screenshot too large to write" "$work/out/x.png" \
  limited timeout --preserve-status -s TERM 2 "$bin" /skip --keys "$instructions" \
  --screenshot "$work/out/x.png"
expect_failure "window <shot> too large to write" "$work/out/shot.png" \
  limited timeout 20 "$bin" /skip --keys "$instructions<shot $work/out/shot.png>x"

# And the same runs with room to write leave complete files.
"$bin" --headless /skip --keys "$instructions<wait 1000>" --screenshot "$work/out/ok.png" \
  --wav "$work/out/ok.wav" || fail "headless run with room to write"
"$bin" /skip --keys "$quit" --screenshot "$work/out/okw.png" --wav "$work/out/okw.wav" \
  >/dev/null || fail "window run with room to write"
for f in ok.png ok.wav okw.png okw.wav; do
  [ -s "$work/out/$f" ] || fail "$f was not written"
done
left=$(find "$work/out" -name '*.part' -o -name '*.probe' -o -name '*.png.*')
[ -z "$left" ] || fail "temporary files left behind: $left"
echo "PASS"
