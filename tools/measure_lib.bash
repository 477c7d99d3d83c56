# Shared by the measure-*.sh scripts that time windows (sourced, not run):
# the program of the build folder the script was given (its first argument,
# default build-release), the tools a window needs, and the window tests'
# scratch directory and virtual X server (tests/scripts/xvfb_lib.bash: $work,
# start_xvfb, wait_for_file, game_window). A failure is one line on stderr,
# named after the script; the windows play into SDL's dummy audio driver.
#
#   source "$(dirname "$0")/measure_lib.bash"; ...; start_xvfb

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
bin=$build/vexaroon
measure_name=$(basename "$0" .sh)
[ -x "$bin" ] || { echo "$measure_name: no $bin (build it first)" >&2; exit 1; }
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$measure_name: $tool is not installed" >&2; exit 1; }
done
source "$root/tests/scripts/xvfb_lib.bash"
# In place of the tests' own, which says FAIL on stdout.
fail() { echo "$measure_name: $*" >&2; exit 1; }
export SDL_AUDIODRIVER=dummy
# pass_fail CONDITION: "ok" or "MISSED", the condition a Python expression.
pass_fail() { python3 -c "import sys; print('ok' if $1 else 'MISSED')"; }
