#!/usr/bin/python3
"""Loopback stand-in for the update server, for integration tests.

  update_server.py FOLDER

Serves the files of FOLDER below /RX58-Remote-Updater/ZEFO_Firmware/ by GET,
the path percent-decoded as web servers do. Like them it answers 400 to a
request line with a raw blank in its target, and 404 to anything else it
cannot serve. Listens on 127.0.0.1 on a free port, prints "PORT <n>" when
ready and serves until its standard input closes.
"""
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote

BASE_PATH = "/RX58-Remote-Updater/ZEFO_Firmware/"


def make_handler(folder):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def parse_request(self):
            # "GET /a b HTTP/1.1": a target must not hold a raw blank.
            line = self.raw_requestline.rstrip(b"\r\n")
            if line.count(b" ") != 2:
                self.requestline = line.decode("latin-1")
                self.request_version = "HTTP/1.1"
                self.command = None
                self.close_connection = True
                self.send_error(400, "Bad request syntax")
                return False
            return super().parse_request()

        def do_GET(self):
            name = unquote(self.path[len(BASE_PATH):])
            path = os.path.join(folder, name)
            if (not self.path.startswith(BASE_PATH) or "/" in name or name in ("", ".", "..")
                    or not os.path.isfile(path)):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                data = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    return Handler


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(sys.argv[1]))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()  # until the test closes our input


if __name__ == "__main__":
    main()
