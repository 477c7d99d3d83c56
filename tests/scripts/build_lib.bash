# Shared by the tests of what the build installs and packages (sourced, not
# a test of its own): the tested binary, the source and build folders, a
# scratch folder removed on exit, and fail.
#
#   source build_lib.bash "$1"      (the path of the vexaroon binary)

bin="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$(dirname "$bin")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
