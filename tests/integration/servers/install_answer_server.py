#!/usr/bin/python3
"""Loopback stand-in for a device's installation request, for the update
job's tests.

usage: install_answer_server.py STEPDIR

Answers POST /cgi-bin/zefo_webservice.cgi?action=102 with a close-delimited
text body sent piece by piece, then drops the connection as a device does
before it restarts. Piece 0 goes out at once; piece i waits until the file
STEPDIR/go<i> exists (the test creates it once it has seen piece i-1), so
pieces can only arrive one by one. A missing go file is waited for at most
20 s; then the piece goes out anyway. Each request is appended to
STEPDIR/requests as "<method> <target> <Content-Length or ->".

Listens on 127.0.0.1 on a free port, prints "PORT <n>" when ready and serves
until its standard input closes.
"""
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

INSTALL_TARGET = "/cgi-bin/zefo_webservice.cgi?action=102"
PIECES = [
    b"Update Script started\r\n",
    b"Checking firmware.zefo\r\n",
    b"ubifs is ready\r\n",
    b"Writing kernel\r\nWriting root file system\r\n",
    b"Update finished, rebooting\r\n",
]
STEP_LIMIT_S = 20


def make_handler(step_dir):
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_POST(self):
            length = self.headers.get("Content-Length")
            with lock, open(os.path.join(step_dir, "requests"), "a") as out:
                out.write("%s %s %s\n" % (self.command, self.path, length or "-"))
            if length:
                self.rfile.read(int(length))
            if self.path != INSTALL_TARGET:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for index, piece in enumerate(PIECES):
                if index:
                    self.wait_for(os.path.join(step_dir, "go%d" % index))
                self.wfile.write(piece)
                self.wfile.flush()
            self.close_connection = True

        def wait_for(self, path):
            deadline = time.monotonic() + STEP_LIMIT_S
            while not os.path.exists(path) and time.monotonic() < deadline:
                time.sleep(0.01)

    return Handler


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(sys.argv[1]))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()  # until the test closes our input


if __name__ == "__main__":
    main()
