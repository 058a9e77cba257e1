#!/usr/bin/python3
"""Loopback HTTP server with one behaviour per path, for the HTTP client's tests.

Listens on 127.0.0.1 on a free port, prints "PORT <n>" when ready and serves
until its standard input closes, so it ends with the test process that
started it. GET and POST behave alike.

  /body?size=N[&length=0]   N bytes of "0123456789..." (length=0: no
                            Content-Length, the end is the connection's end)
  /status?code=N            status N with a short error page
  /cut?size=N&send=M        announces N bytes, sends M, closes
  /stall?size=N&send=M      announces N bytes, sends M, then stays silent
  /stream?name=S            the pieces of scenario S, 150 ms apart, then closes
  /whoami                   the client's address as the body
  /echo                     "<method> <Content-Length>" of the request
"""
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

PIECE_GAP_S = 0.15
SILENCE_LIMIT_S = 120

# Byte pieces, each written on its own; "split" cuts "ä" (C3 A4) in two.
SCENARIOS = {
    "install": [b"Update Script started\r\n", b"abc\xc3", b"\xa4def\r\n",
                b"ubifs is ready\r\n", b"rebooting"],
    "stall": [b"first piece"],
}


def pattern(size):
    return (b"0123456789" * (size // 10 + 1))[:size]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.dispatch()

    def dispatch(self):
        url = urlparse(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query).items()}
        action = {
            "/body": self.body, "/status": self.status, "/cut": self.cut,
            "/stall": self.stall, "/stream": self.stream, "/whoami": self.whoami,
            "/echo": self.echo,
        }.get(url.path)
        if action is None:
            self.send_error(404)
            return
        action(query)

    def head(self, code, length=None):
        self.send_response(code)
        self.send_header("Content-Type", "application/octet-stream")
        if length is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def body(self, query):
        data = pattern(int(query["size"]))
        self.head(200, None if query.get("length") == "0" else len(data))
        self.wfile.write(data)

    def status(self, query):
        page = b"<html>error page</html>"
        self.head(int(query["code"]), len(page))
        self.wfile.write(page)

    def cut(self, query):
        self.head(200, int(query["size"]))
        self.wfile.write(pattern(int(query["send"])))
        self.close_connection = True

    def stall(self, query):
        self.head(200, int(query["size"]))
        self.wfile.write(pattern(int(query["send"])))
        self.wait_for_client_close()

    def stream(self, query):
        name = query["name"]
        self.head(200)
        for piece in SCENARIOS[name]:
            self.wfile.write(piece)
            self.wfile.flush()
            time.sleep(PIECE_GAP_S)
        if name == "stall":
            self.wait_for_client_close()

    def whoami(self, query):
        self.head(200)
        self.wfile.write(self.client_address[0].encode())

    def echo(self, query):
        text = ("%s %s" % (self.command, self.headers.get("Content-Length"))).encode()
        self.head(200, len(text))
        self.wfile.write(text)

    def wait_for_client_close(self):
        self.connection.settimeout(0.5)
        deadline = time.monotonic() + SILENCE_LIMIT_S
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(4096):
                    break
            except socket.timeout:
                continue
            except OSError:
                break
        self.close_connection = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()  # until the test closes our input


if __name__ == "__main__":
    main()
