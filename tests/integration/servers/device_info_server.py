#!/usr/bin/python3
"""Loopback stand-in for a device's information service, for integration tests.

Listens on 127.0.0.1 on one free port per behaviour and prints one JSON line
{"ok": port, ...} when ready. Serves until its standard input closes, so it
ends together with the test process that started it.

Behaviours (POST /cgi-bin/zefo_webservice.cgi?action=200, empty body):
  ok         the full fourteen-entry document
  hang       reads the request and never answers
  malformed  a body that is not JSON
  missing    the document without "user_pos"
Any other request is answered 404.
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

INFO_PATH = "/cgi-bin/zefo_webservice.cgi?action=200"

DOCUMENT = {
    "mac": "00:1B:2C:3D:4E:5F",
    "serial": "8112345",
    "build_info": "1.4-2105",
    "fpga_firmware": "F 2.1",
    "filterversion": "FIR \"A\"",
    "sv_firmware": "SV 3.1",
    "sw_firmware": "SW 2.0",
    "amp_firmware": "AMP 1.9",
    "system_length": 4,
    "system_pos": 2,
    "system_master_id": "m1",
    "user_length": 0,
    "user_pos": 0,
    "user_master_id": " u1 ",
}

stop = threading.Event()


def make_handler(behaviour):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            if self.path != INFO_PATH or length != 0:
                self.send_error(404)
                return
            if behaviour == "hang":
                while not stop.is_set():
                    time.sleep(0.05)
                return
            if behaviour == "malformed":
                body = b"<html><body>busy</body></html>"
            else:
                doc = dict(DOCUMENT)
                if behaviour == "missing":
                    del doc["user_pos"]
                body = json.dumps(doc).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    servers = {}
    for behaviour in ("ok", "hang", "malformed", "missing"):
        server = Server(("127.0.0.1", 0), make_handler(behaviour))
        servers[behaviour] = server
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({b: s.server_address[1] for b, s in servers.items()}), flush=True)
    sys.stdin.read()  # until the test process closes our input or ends
    stop.set()
    for server in servers.values():
        server.shutdown()


if __name__ == "__main__":
    main()
