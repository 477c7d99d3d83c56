# Shared by the online tests (sourced, not a test of its own): the key
# scripts of two players, a scratch folder, the processes started (ended on
# every exit), and waiting for a line on a run's stderr.
#
#   source online_lib.bash "$1"      (the path of the vexaroon binary)

bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
tmp="$(mktemp -d)"
pids=()
cleanup_online() {
  local p
  # SIGCONT too: a run stopped by the test (a viewer that stops reading)
  # takes its SIGTERM only once it runs again.
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && kill -CONT "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  [ -n "${VX_KEEP_WORK:-}" ] && echo "kept $tmp" || rm -rf "$tmp"
}
trap cleanup_online EXIT
# On stderr: it is seen from inside $(...) too.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
rep() { printf "%0.s$1" $(seq 1 "$2"); }
source "$(dirname "${BASH_SOURCE[0]}")/online_wait.bash"

# The host: the menus, the left player's name and keys: a walk and twenty
# kicks, a knockout, a second match the same, then the goodbye screen. The
# joiner: the right player's names and a few steps each match; between the
# matches its script waits long in game time, so that the game is under way
# for a while there (a viewer joins then).
host_keys="<enter>Alice<enter>q$(rep d 185)$(rep z 20)k<enter>Carol<enter>q$(rep d 185)$(rep z 20)k"
host_keys+="<down><down><down><down><enter>x"
join_keys="Bob<enter>$(rep 4 100)<wait ${JOIN_WAIT_MS:-3000000}>Dave<enter>$(rep 4 100)"

# host_port FILE: the port a host said it listens on.
host_port() {
  wait_line "$1" 'hosting a game on port [0-9]+' 10
  grep -oE 'hosting a game on port [0-9]+' "$1" | grep -oE '[0-9]+$'
}

# same_pictures A B...: every PNG equal to the first.
same_pictures() {
  local first=$1 p
  shift
  for p in "$@"; do cmp -s "$first" "$p" || fail "$p differs from $first"; done
}
