"""The client side of the simulator's control channel, the one copy that
simctl.py, the simulator's self-tests and the end-to-end tests use: one JSON
request per connection on its Unix socket, one JSON line back.
"""

import json
import os
import socket


def request(req, path=None, timeout=None):
    """Sends `req` (a dict) and returns the answer (a dict). `path` defaults
    to $ZEFO_SIM_CONTROL (set inside run-in-lan.sh's command); `timeout` in
    seconds bounds the connection and each read (None: blocking)."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(timeout)
        s.connect(path or os.environ["ZEFO_SIM_CONTROL"])
        s.sendall((json.dumps(req) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data)
