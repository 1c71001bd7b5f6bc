#!/usr/bin/env bash
# The loopback server of the network and GUI tests lives as long as the
# script that started it: it answers while that script runs, and it ends
# when the script is killed without a word (as ctest kills a test at its
# time limit, before any trap can stop the server), long before its own
# time bound.
# Usage: loopback-lifetime.sh
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
server=""
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $1"; exit 1; }

# The starter stands in for run-gui-loopback.sh: it starts the server and waits.
bash -c 'python3 "$1" --port-file "$2/port" --log "$2/posts.log" --max-seconds 600 --stop-with-parent &
         echo $! >"$2/pid"; wait' _ "$here/support/loopback_server.py" "$work" &
starter=$!
for _ in $(seq 100); do
  [ -s "$work/port" ] && [ -s "$work/pid" ] && break
  sleep 0.1
done
[ -s "$work/port" ] && [ -s "$work/pid" ] || fail "the server did not start"
server=$(cat "$work/pid")

status=$(python3 - "$(cat "$work/port")" <<'PY'
import sys, urllib.request
with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/upgrade/equal.ini", timeout=5) as r:
    print(r.status)
PY
)
[ "$status" = 200 ] || fail "the server did not answer while its starter ran ($status)"

kill -KILL "$starter"
wait "$starter" 2>/dev/null
for _ in $(seq 50); do
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$server" 2>/dev/null && fail "the server outlived the script that started it"
server=""
echo "loopback-lifetime: the server answered, then ended with its starter"
