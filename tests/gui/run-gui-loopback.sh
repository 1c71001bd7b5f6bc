#!/usr/bin/env bash
# Runs a GUI test program (through run-gui.sh) with a loopback HTTP server
# standing in for every web address the program asks: the update server and
# the usage-data collector. The server is started here and lives as long as
# the tests: bounded by the test's own time limit (both DPI passes), and
# stopped when the tests end, or when this script is ended (by that limit)
# before it could stop it. Its address reaches the tests as ZX_LOOPBACK_URL
# (posts are recorded in ZX_LOOPBACK_LOG).
# Usage: run-gui-loopback.sh WORK-DIR SECONDS RUN-GUI [ARGS...]
set -euo pipefail
work=$1 seconds=$2; shift 2
here=$(cd "$(dirname "$0")/../support" && pwd)
rm -rf "$work"; mkdir -p "$work"
python3 "$here/loopback_server.py" --port-file "$work/http.port" --log "$work/posts.log" \
  --max-requests 5000 --max-seconds "$seconds" --stop-with-parent &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -f "$work/http.port" ] && break
  sleep 0.1
done
[ -f "$work/http.port" ] || { echo "the loopback server did not start" >&2; exit 1; }
export ZX_LOOPBACK_URL="http://127.0.0.1:$(cat "$work/http.port")"
# The test program reads the log through Wine's drive Z:.
export ZX_LOOPBACK_LOG="$work/posts.log"
: >"$ZX_LOOPBACK_LOG"
bash "$@"
