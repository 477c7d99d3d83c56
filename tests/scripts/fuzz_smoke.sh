#!/usr/bin/env bash
# A short fixed-count run of every fuzz target over its seed corpus, built
# with clang under AddressSanitizer and UBSan in build-fuzz. Skipped (and
# passed) only where clang is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v clang++ >/dev/null 2>&1; then
  echo "SKIPPED: clang++ not found (the fuzz targets need clang and libFuzzer)"
  exit 0
fi
exec "$root/tools/fuzz.sh" smoke
