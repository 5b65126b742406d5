#!/usr/bin/env bash
# The client program as a person starts it: a second start shows the running one and ends at
# once with code 0; the end of the desktop session (SIGTERM) ends the first one with code 0; a
# host that was killed leaves nothing that stops the next start.
#   client-program-test.sh CLIENT
set -uo pipefail
client=${1:?usage: client-program-test.sh CLIENT}
tmp=$(mktemp -d)
first=
cleanup() {
  [ -n "$first" ] && kill -KILL "$first" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "client-program-test: $*" >&2; [ -f "$tmp/first.log" ] && sed 's/^/  first: /' "$tmp/first.log" >&2; exit 1; }
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
socket="$XDG_RUNTIME_DIR/kestrune-client.sock"
lock="$XDG_RUNTIME_DIR/kestrune-client.lock"

# Starts the first client and waits until it holds the lock (the lock file names its process)
# and its socket exists; a later start then reaches it, waiting while it begins to listen.
start_first() {
  "$client" --first >"$tmp/first.log" 2>&1 &
  first=$!
  for _ in $(seq 400); do
    [ -S "$socket" ] && [ "$(head -n 1 "$lock" 2>/dev/null)" = "$first" ] && return 0
    kill -0 "$first" 2>/dev/null || fail "the first client ended early"
    sleep 0.05
  done
  fail "the first client does not listen on $socket"
}

# Killed outright, it leaves its lock and socket files behind; the next start takes them over.
start_first
kill -KILL "$first"
wait "$first" 2>/dev/null
first=
[ -S "$socket" ] || fail "no socket left behind by the killed client"
start_first
timeout 20 "$client" --second >"$tmp/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "the second client ended with $rc: $(cat "$tmp/second.log")"
kill -0 "$first" 2>/dev/null || fail "the first client ended when the second started"

kill -TERM "$first"
rc=0
wait "$first" || rc=$?
first=
[ "$rc" -eq 0 ] || fail "the first client ended with $rc on SIGTERM"
echo "client-program-test: a killed host taken over, a second start handed over, SIGTERM ended the host with 0"
