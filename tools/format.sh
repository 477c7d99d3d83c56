#!/usr/bin/env bash
# The project's own C++ files (.cpp and .h, those git tracks or would track)
# against .clang-format, with clang-format-14: another version lays some
# lines out differently.
#
#   tools/format.sh           rewrite the files that differ, in place (make format)
#   tools/format.sh --check   change nothing; list the files that differ and
#                             fail if there are any (part of make test)
#
# CLANG_FORMAT names another binary of the same version.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tool=${CLANG_FORMAT:-clang-format-14}
mode=fix
case ${1:-} in
  "") ;;
  --check) mode=check ;;
  *) echo "format: usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "format: $tool not found (tools/install-deps.sh installs it)" >&2
  exit 1
fi

# Outside a git checkout (a source archive): every C++ file below the top
# but the build folders, whose generated sources are not ours.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list() { git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h'; }
else
  list() {
    find . \( -path './build*' -o -path ./out -o -name node_modules \) -prune -o \
      -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%P\0'
  }
fi

# The names of the files whose formatted text differs, one a line, sorted.
# (Through a file: cmp stops at the first difference, which would break a
# pipe under the formatter.)
differing=$(list | TOOL=$tool xargs -0 -r -n 8 -P 8 bash -c '
  out=$(mktemp)
  trap "rm -f \"$out\"" EXIT
  for f; do
    [ -f "$f" ] || continue  # deleted, not yet staged
    "$TOOL" --style=file "$f" >"$out" || { echo "format: $TOOL failed on $f" >&2; exit 255; }
    cmp -s "$out" "$f" || echo "$f"
  done' _ | sort)

if [ -z "$differing" ]; then
  exit 0
fi
if [ "$mode" = check ]; then
  echo "format: these files differ from .clang-format (make format rewrites them):"
  sed 's/^/  /' <<<"$differing"
  exit 1
fi
while read -r f; do
  "$tool" --style=file -i "$f"
  echo "formatted $f"
done <<<"$differing"
