#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz and runs them.
#
#   tools/fuzz.sh seconds [S]   each target for S seconds (default 60), its
#                               corpus growing in build-fuzz/corpus/<target>
#   tools/fuzz.sh smoke         a short fixed-count run of each target over its
#                               seeds only (part of `make test`)
#
# A crash or a hang stops the run with the input in build-fuzz/artifacts/;
# copy it into fuzz/regressions/<target>/ once the fault is fixed.
set -euo pipefail

mode=${1:-seconds}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
targets=(turtle music keyscript game replay protocol online_host relay)

mkdir -p "$build"
# Two test runs (the plain and the sanitizer build) may build here at once.
exec 9>"$build/.lock"
flock 9
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVX_WERROR=ON -DVX_FUZZ=ON \
    -DVX_TESTS=OFF -DVX_BENCH=OFF -DVX_SDL=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
fi
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
flock -u 9

mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$t"
  log="$build/$t.log"
  common=(-timeout=10 -rss_limit_mb=2048 "-artifact_prefix=$build/artifacts/$t-")
  # A playback's refusals and warnings are its own lines on stderr: kept out
  # of the log (the fuzzer's and the sanitizers' reports still come).
  # So are an online host's lines about its peers.
  case $t in replay | online_host) common+=(-close_fd_mask=2) ;; esac
  if [ "$mode" = smoke ]; then
    # Fewer runs of the whole game: each one plays from the first screen.
    case $t in game | replay | online_host) runs=2000 ;; turtle) runs=10000 ;; *) runs=50000 ;; esac
    scratch=$(mktemp -d)
    set +e
    "$build/${t}_fuzz" "${common[@]}" -runs=$runs -seed=1 "$scratch" "$seeds" >"$log" 2>&1
    rc=$?
    set -e
    rm -rf "$scratch"
  else
    mkdir -p "$build/corpus/$t"
    set +e
    "$build/${t}_fuzz" "${common[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$build/corpus/$t" "$seeds" >"$log" 2>&1
    rc=$?
    set -e
  fi
  if [ $rc -eq 0 ]; then
    echo "$t: $(grep -E '^Done|^stat::number_of_executed_units' "$log" | tail -1)"
  else
    status=1
    echo "$t: FAILED (exit $rc), log $log"
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$log" | head -20 || tail -30 "$log"
  fi
done
exit $status
