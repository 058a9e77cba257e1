"""A small client of the simulated LAN, playing the program's part.

Sends probes, asks for the information document, uploads by FTP, follows
the installation stream, waits for announcements, switches faults through
the control channel and reads the recording. Every wait is bounded.
"""

import ftplib
import io
import json
import os
import socket
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import simcontrol  # noqa: E402

PROBE = b"INX-DC"
CGI = "/cgi-bin/zefo_webservice.cgi?action="


class Recording:
    def __init__(self, path):
        self.path = path

    def events(self, kind=None, **match):
        out = []
        with open(self.path, encoding="utf-8") as f:
            for line in f:
                ev = json.loads(line)
                if kind is not None and ev["event"] != kind:
                    continue
                if all(ev.get(k) == v for k, v in match.items()):
                    out.append(ev)
        return out

    def wait_for(self, kind, timeout=5.0, count=1, **match):
        """Matching events once there are `count` of them, or all there are
        when `timeout` seconds have passed."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.events(kind, **match)
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.05)


class Control:
    def __init__(self, path):
        self.path = path

    def send(self, **req):
        answer = simcontrol.request(req, self.path, timeout=5)
        if not answer.get("ok"):
            raise RuntimeError("control: %s" % answer.get("error"))
        return answer

    def fault(self, device, fault, value=True):
        return self.send(cmd="fault", device=device, fault=fault, value=value)

    def server_fault(self, fault, value=True):
        return self.send(cmd="server_fault", fault=fault, value=value)


class Prober:
    """The program's discovery socket: bound to port 9454 (or any), sends probes."""

    def __init__(self, bind=("0.0.0.0", 9454), target=("255.255.255.255", 9454)):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.bind(bind)
        self.target = target

    def close(self):
        self.sock.close()

    def probe(self):
        self.sock.sendto(PROBE, self.target)

    def collect(self, seconds, want=None):
        """Announcements (data, sender) for up to `seconds`, or until `want` came."""
        got = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data, addr = self.sock.recvfrom(2048)
            except socket.timeout:
                break
            if data.startswith(b"INX_DR"):
                got.append((data, addr))
                if want is not None and len(got) >= want:
                    break
        return got


def decode_announcement(data):
    name = data[28:]
    if b"\x00" in name:
        name = name[: name.index(b"\x00")]
    return {"mac": ":".join("%02X" % b for b in data[6:12]), "system_pos": data[14],
            "system_length": data[15], "name": name.decode("latin-1"),
            "terminated": len(data) > 28 and data.endswith(b"\x00")}


def post(ip, action, port=80, timeout=5.0):
    """POST with an empty body; returns (status, body bytes)."""
    req = urllib.request.Request("http://%s:%d%s%s" % (ip, port, CGI, action), data=b"",
                                 method="POST")
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def get(url, timeout=5.0):
    try:
        with urllib.request.urlopen(url, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def ftp_login(ip, port=21, timeout=3.0):
    ftp = ftplib.FTP()
    try:
        ftp.connect(ip, port, timeout=timeout)
        ftp.login()
    except Exception:
        ftp.close()
        raise
    ftp.set_pasv(True)
    return ftp


def ftp_store(ftp, remote, data):
    """Binary STOR of bytes; the control connection stays open (no QUIT)."""
    return ftp.storbinary("STOR " + remote, io.BytesIO(data))


def install(ip, port=80, timeout=10.0):
    """POST action=102 and read the close-delimited answer.

    Returns (header bytes, [(monotonic time, piece bytes)...], closed_by_device).
    """
    s = socket.create_connection((ip, port), timeout=timeout)
    s.sendall(("POST %s102 HTTP/1.1\r\nHost: %s\r\nContent-Length: 0\r\n\r\n"
               % (CGI, ip)).encode())
    buf = b""
    while b"\r\n\r\n" not in buf:
        chunk = s.recv(65536)
        if not chunk:
            return buf, [], True
        buf += chunk
    head, rest = buf.split(b"\r\n\r\n", 1)
    reads = [(time.time(), rest)] if rest else []
    closed = False
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                closed = True
                break
            reads.append((time.time(), chunk))
    except socket.timeout:
        pass
    finally:
        s.close()
    return head, reads, closed


def tcp_answers(ip, port, timeout=0.5):
    """True when something accepts a TCP connection within `timeout`."""
    try:
        socket.create_connection((ip, port), timeout=timeout).close()
        return True
    except OSError:
        return False
