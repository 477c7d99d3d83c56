#!/usr/bin/env bash
# The relay (vexaroon-relay) in a network namespace of its own, the two
# sides of its rooms in two others (tests/scripts/netns_lib.bash,
# relay_lib.bash): two native peers meet by code and exchange messages
# through it, each told the other's address; a page's WebSocket client
# (web/test/relay_peer.mjs, Node.js and `ws`) meets a native peer in one
# room, as guest and as host. Then a table of hostile inputs against a relay
# while an honest room goes on through it: each gets the refusal it should,
# the honest room ends with all its messages, the relay's peak memory stays
# bounded, and SIGTERM ends it with code 0. The options: --help, one line and
# code 2 for a bad one, code 1 for a port taken, SIGINT.
#
#   relay_netns.sh PATH/TO/vexaroon
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$(dirname "${1:?usage: relay_netns.sh PATH/TO/vexaroon}")" && pwd)
relay=$build/vexaroon-relay peer=$build/vexaroon_relay_peer
page=(node "$root/web/test/relay_peer.mjs")
tmp=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  exit 1
}

# The options, outside any namespace.
"$relay" --help | grep -q -- '--listen ADDRESS:PORT' || fail "--help"
for bad in "--bogus" "--listen" "--listen nowhere:" "--instance 3 --instances 2" "--rooms 0" \
  "--listen 127.0.0.1:0"; do
  # shellcheck disable=SC2086
  "$relay" $bad >"$tmp/out" 2>"$tmp/err"
  code=$?
  [ $code -eq 2 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q '^vexaroon-relay: ' "$tmp/err" ||
    fail "\"$bad\": code $code, $(cat "$tmp/err")"
done
echo "ok: --help, and one line with code 2 for each bad option"

source "$here/netns_lib.bash"
source "$here/relay_lib.bash"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  relay_ns_down
  netns_down
  [ -n "${VX_KEEP_WORK:-}" ] && echo "kept $tmp" || rm -rf "$tmp"
}
trap cleanup EXIT
netns_up 1 "$tmp"
case $? in 0) ;; 2) exit 0 ;; *) fail "the namespaces did not come up" ;; esac
relay_ns_up || fail "the relay's namespace did not come up"
in_host="ip netns exec $hostns" in_join="ip netns exec $joinns"
at=$relay_ip:$relay_port

# SIGINT ends a relay with code 0.
relay_start "$relay" || exit 1
kill -INT "$relay_pid"
wait "$relay_pid"
code=$?
relay_pid=""
[ $code -eq 0 ] || fail "SIGINT: code $code"
echo "ok: SIGINT ends the relay with code 0"

# The page's client needs `ws` from web/'s lock file (one install at a time
# across the test runs of several build folders).
(
  flock 9
  if [ ! -d "$root/web/node_modules/ws" ]; then
    cd "$root/web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  fi
) 9>"${TMPDIR:-/tmp}/vexaroon-web-npm.lock" || fail "npm ci"

# Instance 1 of 2: its codes begin with a symbol of even index (A, C, ...).
relay_start "$relay" --room-wait 3 --instance 1 --instances 2 || exit 1
# A second relay on the same port: one line, code 1.
timeout 20 ip netns exec "$relayns" "$relay" --listen "$relay_ip:$relay_port" 2>"$tmp/taken.err"
code=$?
[ $code -eq 1 ] && [ "$(wc -l <"$tmp/taken.err")" -eq 1 ] ||
  fail "a port taken: code $code, $(cat "$tmp/taken.err")"
echo "ok: a port taken: $(cat "$tmp/taken.err")"

# host_room FILE CMD...: a room's host started in the background ($last);
# code_of FILE: its code once it says it.
host_room() {
  local out=$1
  shift
  # A new file: an earlier host's code must not count for this one.
  rm -f "$out"
  timeout 60 "$@" >"$out" 2>&1 &
  last=$!
  pids+=($last)
}
code_of() {
  local i
  for i in $(seq 400); do
    grep -qs '^code ' "$1" && { grep -oE '^code [A-Z0-9-]+' "$1" | cut -d' ' -f2; return 0; }
    sleep 0.05
  done
  fail "no code: $(cat "$1")"
}
# expect LINE-PATTERN FILE: the file's output says so.
expect() { grep -qE "$1" "$2" || fail "$2: wanted \"$1\", got: $(cat "$2")"; }

# Two native peers: each is told the other's address, and 200 messages go
# there and back.
host_room "$tmp/host.out" $in_host "$peer" host "$at"
code=$(code_of "$tmp/host.out")
timeout 60 $in_join "$peer" join "$at" "$code" 200 >"$tmp/join.out" || fail "join: $(cat "$tmp/join.out")"
wait "$last"
expect "^met $join_ip:[0-9]+$" "$tmp/host.out"
expect "^gone after 200 echoes$" "$tmp/host.out"
expect "^met $host_ip:[0-9]+$" "$tmp/join.out"
expect "^echoed 200, " "$tmp/join.out"
[[ $code == [ACEGJLNQSUWY2468]* ]] || fail "a code of instance 1 of 2: $code"
echo "ok: two native peers met by code $code: $(grep echoed "$tmp/join.out")"

# A page joins a native host, and a native peer joins a page's room.
host_room "$tmp/host.out" $in_host "$peer" host "$at"
code=$(code_of "$tmp/host.out")
timeout 60 $in_join "${page[@]}" join "ws://$at" "$code" 200 >"$tmp/join.out" || fail "page join: $(cat "$tmp/join.out")"
wait "$last"
expect "^met $join_ip:0$" "$tmp/host.out"
expect "^gone after 200 echoes$" "$tmp/host.out"
expect "^met slot 0 link 1 at $host_ip:[0-9]+$" "$tmp/join.out"
expect "^echoed 200, " "$tmp/join.out"
host_room "$tmp/host.out" $in_host "${page[@]}" host "ws://$at"
code=$(code_of "$tmp/host.out")
timeout 60 $in_join "$peer" join "$at" "$code" 200 >"$tmp/join.out" || fail "join a page: $(cat "$tmp/join.out")"
wait "$last"
expect "^met slot 1 link 1 at $join_ip:[0-9]+$" "$tmp/host.out"
expect "^met $host_ip:0$" "$tmp/join.out"
expect "^echoed 200, " "$tmp/join.out"
echo "ok: a page and a native peer met in one room, each way"

# The hostile inputs, all at once, while an honest room goes on. Each row:
# its name, the command, and the line it must end with. The hostile side is
# the joiner's namespace (one address), the honest host the host's.
host_room "$tmp/honest-host.out" $in_host "$peer" host "$at"
code=$(code_of "$tmp/honest-host.out")
# At a game's pace (a message every 10 ms, more than a game's 60 a second),
# for the whole of the table.
timeout 60 $in_host "$peer" join "$at" "$code" 1500 10 >"$tmp/honest.out" 2>&1 &
honest=$!
pids+=($honest)
host_room "$tmp/victim.out" $in_host "$peer" host "$at"
victim=$(code_of "$tmp/victim.out")
n=0
run_row() {
  local name=$1 want=$2
  shift 2
  timeout 60 "$@" >"$tmp/row$n.out" 2>&1
  grep -qE "$want" "$tmp/row$n.out" || { echo "FAIL: $name: wanted \"$want\", got: $(cat "$tmp/row$n.out")" >"$tmp/row$n.fail"; return; }
  echo "ok: $name: $(tail -1 "$tmp/row$n.out")"
}
rows=()
row() {
  n=$((n + 1))
  run_row "$@" &
  rows+=($!)
}
row "an unknown code" '^not met: no game of that code$' $in_join "$peer" join "$at" AZZZ-ZZ 1
row "a code of another instance" '^not met: that code belongs to another instance' \
  $in_join "$peer" join "$at" BZZZ-ZZ 1
row "a flood of messages" '^refused: the relay was sent more than any game sends$' \
  $in_join "$peer" flood "$at" "$victim"
row "a message longer than any" '^refused: the relay gave up waiting after ([5-9]|1[0-9])' $in_join "$peer" oversize "$at"
row "a message the relay cannot read" '^refused: the relay could not read' $in_join "$peer" garbage "$at"
row "a native connection that says nothing" '^refused: the relay gave up waiting after ([5-9]|1[0-9])' \
  $in_join "$peer" silent "$at"
row "twenty silent connections at once, beside the honest room" '^20 given up$' $in_host bash -c \
  "for i in \$(seq 20); do '$peer' silent '$at' & done | grep -c 'gave up waiting' | sed 's/\$/ given up/'"
row "a room held open by one side" '^refused: the relay gave up waiting$' $in_join "$peer" host "$at"
row "a page that says nothing" '^refused: late$' $in_join "${page[@]}" silent "ws://$at"
row "a page's frame longer than any" '^refused: bad$' $in_join "${page[@]}" oversize "ws://$at"
row "a page's text frame" '^refused: bad$' $in_join "${page[@]}" text "ws://$at"
row "a TCP connection that says nothing" '^closed after ([4-9]|1[0-9]) s' $in_join bash -c \
  "s=\$SECONDS; exec 3<>/dev/tcp/$relay_ip/$relay_port; cat <&3 >/dev/null; echo closed after \$((SECONDS - s)) s"
row "a request that is no WebSocket" '^HTTP/1.[01] 404' $in_join bash -c \
  "exec 3<>/dev/tcp/$relay_ip/$relay_port; printf 'GET / HTTP/1.1\r\nHost: x\r\n\r\n' >&3; head -1 <&3"
row "headers longer than any handshake" '^closed$' $in_join bash -c \
  "exec 3<>/dev/tcp/$relay_ip/$relay_port; printf 'GET / HTTP/1.1\r\nX: %09000d\r\n\r\n' 0 >&3 2>/dev/null; cat <&3 >/dev/null; echo closed"
row "datagrams that are no ENet" '^sent$' $in_join bash -c \
  "for i in \$(seq 2000); do head -c \$((i % 1400 + 1)) /dev/urandom >/dev/udp/$relay_ip/$relay_port; done; echo sent"
for p in "${rows[@]}"; do wait "$p"; done
# Alone: the rows above come from the same address, and count against it.
n=$((n + 1))
run_row "many rooms from one address" \
  '^opened 8 of 40, then: the relay holds all the games it takes from this address$' \
  $in_join "$peer" rooms "$at" 40
cat "$tmp"/row*.fail 2>/dev/null && exit 1
wait "$honest" || fail "the honest room (code $?): $(cat "$tmp/honest.out")"
expect "^echoed 1500, " "$tmp/honest.out"
echo "ok: the honest room went on: $(grep echoed "$tmp/honest.out")"

# Nothing a peer did reached the relay's log: it said only that it started.
[ "$(wc -l <"$netns_dir/relay.err")" -eq 1 ] || fail "the relay's log: $(cat "$netns_dir/relay.err")"
# Bounded memory: the relay's peak, after all that, within 64 MiB (it starts
# at some 5).
peak=$(relay_peak_kib)
[ "$peak" -lt $((64 * 1024)) ] || fail "the relay's peak memory: $peak KiB"
kill -TERM "$relay_pid"
wait "$relay_pid"
code=$?
relay_pid=""
[ $code -eq 0 ] || fail "SIGTERM: code $code"
echo "ok: the relay's peak memory $peak KiB; SIGTERM ends it with code 0"
