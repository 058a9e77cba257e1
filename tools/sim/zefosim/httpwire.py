"""Just enough HTTP/1.1 for the device web service and the update server.

Hand-written on purpose: the simulator must be able to hang, stall, cut a
body short and stream close-delimited text piece by piece, which a library
server would hide. asyncio only.
"""

import asyncio
import urllib.parse

MAX_HEADER_BYTES = 65536
REASONS = {200: "OK", 404: "Not Found", 405: "Method Not Allowed",
           413: "Payload Too Large", 500: "Internal Server Error"}


class Request:
    def __init__(self, method, target, version, headers, body):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers  # lower-case names
        self.body = body
        parsed = urllib.parse.urlsplit(target)
        self.path = urllib.parse.unquote(parsed.path)
        self.query = parsed.query
        self.params = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))

    def keep_alive(self):
        conn = self.headers.get("connection", "").lower()
        if self.version == "HTTP/1.0":
            return conn == "keep-alive"
        return conn != "close"

    def summary(self):
        return {"method": self.method, "target": self.target, "path": self.path,
                "query": self.query, "version": self.version,
                "headers": self.headers, "body_length": len(self.body)}


async def read_request(reader):
    """Reads one request; None when the client closed or sent garbage."""
    try:
        head = await reader.readuntil(b"\r\n\r\n")
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
        return None
    if len(head) > MAX_HEADER_BYTES:
        return None
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        return None
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
    try:
        body = await _read_body(reader, headers)
    except (asyncio.IncompleteReadError, ConnectionError, ValueError):
        return None
    return Request(parts[0], parts[1], parts[2], headers, body)


async def _read_body(reader, headers):
    if headers.get("transfer-encoding", "").lower() == "chunked":
        body = b""
        while True:
            size = int((await reader.readuntil(b"\r\n")).split(b";")[0], 16)
            if size == 0:
                await reader.readuntil(b"\r\n")
                return body
            body += await reader.readexactly(size)
            await reader.readexactly(2)
    length = int(headers.get("content-length", "0") or 0)
    return await reader.readexactly(length) if length else b""


def head_bytes(status, content_type, length=None, keep_alive=False, extra=()):
    """Status line and headers; length None means a close-delimited body."""
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status")),
             "Server: zefo-sim", "Content-Type: " + content_type]
    if length is not None:
        lines.append("Content-Length: %d" % length)
    lines.append("Connection: " + ("keep-alive" if keep_alive and length is not None else "close"))
    lines += list(extra)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


async def wait_for_close(reader):
    """Holds a connection open, reading and dropping input, until the peer closes."""
    try:
        while await reader.read(65536):
            pass
    except ConnectionError:
        pass
