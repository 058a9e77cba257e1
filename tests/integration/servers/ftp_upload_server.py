#!/usr/bin/python3
"""Loopback FTP server standing in for a device's FTP service, for the FTP
client's tests.

usage: ftp_upload_server.py ROOT LOG [normal|noanon|stall]

ROOT is the server's "/"; the anonymous log-in lands in "/login", so a path
relative to the log-in directory and the absolute "/update" are told apart.
Each event is appended to LOG as one line: "connect <client address>",
"stored <path below ROOT>", "quit", "disconnect".
  normal   anonymous log-in, uploads allowed
  noanon   anonymous log-in refused
  stall    stops reading an upload after its first 256 KiB
  slow     answers CWD, EPSV, TYPE and STOR 0.8 s late each

Listens on 127.0.0.1 on a free port, prints "PORT <n>" when ready and serves
until its standard input closes.
"""
import logging
import os
import sys
import threading
import time
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

STALL_AFTER_BYTES = 256 * 1024
SLOW_COMMANDS = ("CWD", "EPSV", "TYPE", "STOR")
SLOW_REPLY_S = 0.8
LOGIN_DIR = "/login"


class StallingDTPHandler(DTPHandler):
    """Takes the first bytes of an upload, then reads no more."""

    stalled = False

    def handle_read(self):
        super().handle_read()
        if self.tot_bytes_received >= STALL_AFTER_BYTES and not self.stalled:
            self.stalled = True
            self.del_channel()

    handle_read_event = handle_read  # the base class binds its own under this name


def make_handler(root, log_path, mode):
    lock = threading.Lock()

    def log(line):
        with lock, open(log_path, "a") as out:
            out.write(line + "\n")

    class Handler(FTPHandler):
        def on_connect(self):
            log("connect %s" % self.remote_ip)

        def on_login(self, username):
            self.fs.cwd = LOGIN_DIR

        def on_file_received(self, file):
            log("stored %s" % os.path.relpath(file, root))

        def on_disconnect(self):
            log("disconnect")

        def process_command(self, cmd, *args, **kwargs):
            if mode == "slow" and cmd in SLOW_COMMANDS:
                time.sleep(SLOW_REPLY_S)  # one client per test: blocking is fine
            return super().process_command(cmd, *args, **kwargs)

        def ftp_QUIT(self, line):
            log("quit")
            return super().ftp_QUIT(line)

    authorizer = DummyAuthorizer()
    if mode == "noanon":
        authorizer.add_user("service", "secret", root, perm="elradfmw")
        Handler.auth_failed_timeout = 0  # refuse at once, as a device does
    else:
        authorizer.add_anonymous(root, perm="elradfmw")
    Handler.authorizer = authorizer
    if mode == "stall":
        Handler.dtp_handler = StallingDTPHandler
    return Handler


def main():
    root, log_path = sys.argv[1], sys.argv[2]
    mode = sys.argv[3] if len(sys.argv) > 3 else "normal"
    logging.basicConfig(level=logging.CRITICAL)
    warnings.simplefilter("ignore")  # write access for anonymous is the point here
    os.makedirs(os.path.join(root, LOGIN_DIR.lstrip("/")), exist_ok=True)
    server = FTPServer(("127.0.0.1", 0), make_handler(root, log_path, mode))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.address[1], flush=True)
    sys.stdin.read()  # until the test closes our input


if __name__ == "__main__":
    main()
