#!/usr/bin/env bash
# An output file that cannot be written (--screenshot, --wav, --video; headless and in
# the window): one clear line on stderr, code 1, and nothing left behind that
# looks like a finished file. Covers a place that cannot take a file at all
# (checked before the run starts) and a write that fails during the run (the
# file size limit of `ulimit -f` stands in for a full disk). Files of the
# user's beside an output, whatever their names, are left alone, and the
# output is a regular file of its own. Output paths and key scripts that
# cannot be used are usage errors (code 2), found before the run, and a key
# script is read with a limit: /dev/zero is refused, and a FIFO nobody writes
# to still lets a signal end the program.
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
# A video's run needs a key script.
mkdir -p "$work/dir.mp4"
expect_failure "headless --video onto a directory" "$work/dir.mp4" \
  "$bin" --headless /skip --keys x --video "$work/dir.mp4"
for ext in mp4 webm gif; do
  expect_failure "headless --video .$ext in a missing directory" "$work/missing/x.$ext" \
    "$bin" --headless /skip --keys x --video "$work/missing/x.$ext"
  expect_failure "headless --video .$ext too large to write" "$work/out/x.$ext" \
    limited "$bin" --headless /skip --keys "$instructions<wait 3000>x" --video "$work/out/x.$ext"
done
expect_failure "headless <shot> too large to write" "$work/out/shot.png" \
  limited "$bin" --headless /skip --keys "$instructions<shot $work/out/shot.png>x"

# expect_usage WHAT ARGS...: code 2 and one "vexaroon:" line, before any run.
expect_usage() {
  local what=$1 code
  shift
  timeout 10 "$bin" --headless /skip "$@" >"$work/stdout" 2>"$work/stderr"
  code=$?
  [ "$code" -eq 2 ] || { cat "$work/stderr"; fail "$what: exit code $code, expected 2"; }
  [ "$(wc -l <"$work/stderr")" -eq 1 ] && grep -q "^vexaroon: " "$work/stderr" ||
    fail "$what: stderr says \"$(cat "$work/stderr")\""
  echo "$what: $(cat "$work/stderr")"
}
mkdir -p "$work/usage"
expect_usage "--wav ''" --wav ''
expect_usage "--screenshot ''" --screenshot ''
expect_usage "--wav=" --wav=
expect_usage "the same path twice" --wav "$work/usage/x" --screenshot "$work/usage/./x"
expect_usage "a directory as --keys-file" --keys-file "$work/usage"
expect_usage "/dev/zero as --keys-file" --keys-file /dev/zero
[ -z "$(ls -A "$work/usage")" ] || fail "a usage error left files: $(ls -A "$work/usage")"

# Planted beside each output: a file named like the old up-front probe, and
# links named like the old temporary file. Each stays as it was.
mkdir -p "$work/plant"
echo precious >"$work/plant/victim"
for f in p.png p.wav; do
  echo mine >"$work/plant/$f.probe"
  ln -s victim "$work/plant/$f.part"
done
"$bin" --headless /skip --keys "$instructions<wait 1000>" --screenshot "$work/plant/p.png" \
  --wav "$work/plant/p.wav" || fail "headless run beside planted files"
[ "$(cat "$work/plant/victim")" = precious ] || fail "a planted link was written through"
for f in p.png p.wav; do
  [ -f "$work/plant/$f" ] && [ ! -L "$work/plant/$f" ] || fail "$f is not a regular file"
  [ "$(cat "$work/plant/$f.probe")" = mine ] || fail "$f.probe was changed"
  [ "$(readlink "$work/plant/$f.part")" = victim ] || fail "$f.part was changed"
done
[ "$(ls "$work/plant" | wc -l)" -eq 7 ] || fail "files left beside the outputs: $(ls "$work/plant")"
echo "planted files beside the outputs: untouched"

# A FIFO as --keys-file that nobody writes to: SIGTERM ends the wait, code 0.
mkfifo "$work/keys.fifo"
"$bin" --headless /skip --keys-file "$work/keys.fifo" >"$work/stdout" 2>"$work/stderr" &
pid=$!
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the run did not wait for the FIFO"
kill -TERM "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "SIGTERM did not end the wait for the FIFO"; }
wait "$pid"
code=$?
[ "$code" -eq 0 ] || { cat "$work/stderr"; fail "FIFO and SIGTERM: exit code $code, expected 0"; }
echo "FIFO as --keys-file: SIGTERM ends the wait with code 0"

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
left=$(find "$work/out" -name '*.part' -o -name '*.probe' -o -name '*.png.*' -o -name '*.wav.*')
[ -z "$left" ] || fail "temporary files left behind: $left"
echo "PASS"
