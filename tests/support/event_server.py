#!/usr/bin/env python3
"""Local events endpoint for the usage-statistics tests.

Records every request as one JSON line in <dir>/requests.jsonl and answers each one
with the next action of <dir>/script (one per line, 200 when the script is empty):
a status code (a redirect status points to /moved-here, or to the Location given as
"<code>><location>", and the redirected request takes the next action in turn),
"delay:<s>" (wait, then 200), "hang:<s>" (wait, then close without answering) or
"trickle:<s>" (a 200 answer sent one byte a second for at most <s> seconds) or
"endless:<bytes per second>[:<status>]" (a status, 200 unless given, and headers at
once, then a body that never ends, as fast as the client reads it for 0).
Writes its port to <dir>/port.
With --cert and --key it speaks TLS.
"""
import argparse
import json
import os
import ssl
import threading
import time

TRICKLED_ANSWER = b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
ENDLESS_HEAD = "HTTP/1.1 {} Endless\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
ENDLESS_TICK_S = 0.1
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


def next_action(folder):
    path = os.path.join(folder, "script")
    with LOCK:
        try:
            with open(path) as f:
                actions = f.read().split()
        except FileNotFoundError:
            actions = []
        if not actions:
            return "200"
        with open(path, "w") as f:
            f.write("\n".join(actions[1:]))
        return actions[0]


def make_handler(folder):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def handle_request(self):
            length = int(self.headers.get("Content-Length", 0))
            body = self.rfile.read(length).decode("utf-8") if length else ""
            entry = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body,
                "time": time.time(),
            }
            with LOCK:
                with open(os.path.join(folder, "requests.jsonl"), "a") as f:
                    f.write(json.dumps(entry) + "\n")

            action = next_action(folder)
            self.close_connection = True

            if action.startswith("hang:"):
                time.sleep(float(action[5:]))
                return
            if action.startswith("trickle:"):
                end = time.time() + float(action[8:])
                try:
                    for byte in TRICKLED_ANSWER:
                        if time.time() > end:
                            return
                        self.wfile.write(bytes([byte]))
                        self.wfile.flush()
                        time.sleep(1)
                except OSError:
                    pass  # the client gave up
                return
            if action.startswith("endless:"):
                rate, _, status = action[8:].partition(":")
                rate = int(rate)
                chunk = b" " * (max(1, int(rate * ENDLESS_TICK_S)) if rate else 65536)
                try:
                    self.wfile.write(ENDLESS_HEAD.format(status or "200").encode())
                    while True:
                        self.wfile.write(chunk)
                        self.wfile.flush()
                        if rate:
                            time.sleep(ENDLESS_TICK_S)
                except OSError:
                    pass  # the client gave up
                return
            if action.startswith("delay:"):
                time.sleep(float(action[6:]))
                action = "200"

            code, _, location = action.partition(">")
            self.send_response(int(code))
            if code in ("301", "302", "303", "307", "308"):
                self.send_header("Location", location or "/moved-here")
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()

        do_GET = handle_request
        do_POST = handle_request

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.folder))
    server.daemon_threads = True

    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    port_file = os.path.join(args.folder, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)

    server.serve_forever()


if __name__ == "__main__":
    main()
