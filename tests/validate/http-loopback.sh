#!/usr/bin/env bash
# The network tests of the services: a plain HTTP server and an HTTPS server
# with a self-signed certificate, both on 127.0.0.1, started here, bounded in
# requests and time, and stopped when the tests end.
# Usage: http-loopback.sh TEST-PROGRAM WORK-DIR [RUNNER...]
set -euo pipefail
program=$1; work=$2; shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$work"; mkdir -p "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=127.0.0.1" >/dev/null 2>&1
python3 "$here/support/loopback_server.py" --port-file "$work/http.port" --log "$work/posts.log" \
  --max-requests 200 --max-seconds 600 --stop-with-parent &
pids+=($!)
python3 "$here/support/loopback_server.py" --port-file "$work/https.port" --log "$work/tls.log" \
  --cert "$work/cert.pem" --key "$work/key.pem" --max-requests 50 --max-seconds 600 --stop-with-parent &
pids+=($!)
for _ in $(seq 100); do
  [ -f "$work/http.port" ] && [ -f "$work/https.port" ] && break
  sleep 0.1
done
export ZX_LOOPBACK_URL="http://127.0.0.1:$(cat "$work/http.port")"
export ZX_LOOPBACK_TLS_URL="https://127.0.0.1:$(cat "$work/https.port")"
export ZX_LOOPBACK_LOG="$work/posts.log"
cd "$(dirname "$program")"
"$@" "$program" --gtest_brief=1 --gtest_filter='Loopback*'
