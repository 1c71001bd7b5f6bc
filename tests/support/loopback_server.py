#!/usr/bin/env python3
"""A small HTTP(S) server on 127.0.0.1 for the network tests: it writes its
port to a file, answers a fixed set of paths, records the bodies posted to it,
and stops by itself after a bounded number of requests or seconds, and, with
--stop-with-parent, as soon as the process that started it is gone (a test
ended by its time limit leaves no server behind).

Paths:
  POST /collect      record the body, answer 200
  POST /collect400   record the body, answer 400
  POST /hang         never answer (until the server stops)
  GET  /upgrade/NAME the update information file of that name (below)
  GET  /slow/NAME    the same after 3 seconds
  POST /stage/NAME   keep the body as the file NAME (an empty body removes it)
  GET  /staged/NAME  the file kept under NAME, 404 when there is none
  anything else      404
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time

FILES = {
    "newer.ini": "[version]\r\nmaj=10\r\nmin=0\r\nthrid=0\r\n",
    "numbers.ini": "[version]\r\nmaj=0\r\nmin=1\r\nthrid=12\r\n",
    "equal.ini": "[version]\r\nmaj=0\r\nmin=1\r\nthrid=0\r\n",
    "older.ini": "[version]\r\nmaj=0\r\nmin=0\r\nthrid=9\r\n",
    "nokeys.ini": "[notes]\r\nmsg1=hello\r\n",
    # One byte beyond the most the program downloads (4 MiB).
    "big.ini": "[version]\r\nmaj=10\r\n;" + "x" * ((4 << 20) - 17) + "\r\n",
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--max-requests", type=int, default=200)
    parser.add_argument("--max-seconds", type=float, default=300)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--stop-with-parent", action="store_true")
    args = parser.parse_args()
    parent = os.getppid()

    count = [0]
    staged = {}
    stop = threading.Event()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *a):
            pass

        def count(self):
            with lock:
                count[0] += 1
                if count[0] >= args.max_requests:
                    stop.set()

        def answer(self, status, body=b""):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            self.count()
            length = min(int(self.headers.get("Content-Length", "0")), 1 << 20)
            body = self.rfile.read(length)
            if self.path == "/hang":
                stop.wait(args.max_seconds)
                return
            if self.path.startswith("/stage/"):
                with lock:
                    name = self.path[len("/stage/"):]
                    if body:
                        staged[name] = body
                    else:
                        staged.pop(name, None)
                self.answer(200)
                return
            if self.path in ("/collect", "/collect400"):
                with lock, open(args.log, "ab") as f:
                    f.write(self.path.encode() + b" " + body + b"\n")
                self.answer(200 if self.path == "/collect" else 400)
                return
            self.answer(404)

        def do_GET(self):
            self.count()
            parts = self.path.split("?")[0].split("/")
            if len(parts) == 3 and parts[1] == "staged":
                with lock:
                    body = staged.get(parts[2])
                if body is None:
                    self.answer(404)
                else:
                    self.answer(200, body)
                return
            if len(parts) == 3 and parts[1] in ("upgrade", "slow") and parts[2] in FILES:
                if parts[1] == "slow":
                    time.sleep(3)
                self.answer(200, FILES[parts[2]].encode())
                return
            self.answer(404)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    deadline = time.monotonic() + args.max_seconds
    while not stop.is_set():
        left = deadline - time.monotonic()
        if left <= 0:
            break
        # A process whose parent has ended is handed to another one at once.
        if args.stop_with_parent and os.getppid() != parent:
            break
        stop.wait(min(left, 0.5))
    stop.set()
    server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
