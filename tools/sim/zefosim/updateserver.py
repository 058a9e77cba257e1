"""The simulated update server: the release file and the firmware file.

Plain HTTP GET (and HEAD) below "/RX58-Remote-Updater/ZEFO_Firmware/".
Faults: unreachable (not listening; in a namespace its address is gone too),
404 for the release or the firmware, a blocked release, a wrong size in the
release file, a download cut off part-way, a slow first answer. asyncio
thread only.
"""

import asyncio

from .httpwire import head_bytes, read_request
from .scenario import BASE_PATH, RELEASE_FILE, release_text

CHUNK = 65536


class UpdateServer:
    def __init__(self, ctx, ip, port):
        self.ctx = ctx
        self.ip = ip
        self.port = port
        self.faults = dict(ctx.scenario.server["faults"])
        self._server = None
        self._connections = set()

    @property
    def running(self):
        return self._server is not None

    def fault(self, name):
        value = self.faults.get(name)
        return None if value is None or value is False else value

    async def set_fault(self, name, value):
        if value is None or value is False:
            self.faults.pop(name, None)
        else:
            self.faults[name] = value
        if name == "unreachable":
            await self.apply_reachability()

    async def apply_reachability(self):
        if self.fault("unreachable") is not None:
            if self._server is not None:
                self._server.close()
                self._server = None
                for writer in list(self._connections):
                    writer.transport.abort()
            self.ctx.addresses.remove(self.ip)
        elif self._server is None:
            self.ctx.addresses.add(self.ip)
            self._server = await asyncio.start_server(
                self._serve, host=self.ip, port=self.port, reuse_address=True)

    def stop(self):
        if self._server is not None:
            self._server.close()
            self._server = None

    def release_body(self):
        sc = self.ctx.scenario
        blocked = bool(sc.release.get("blocked")) or self.fault("blocked") is not None
        return release_text(sc.release, sc.stated_size(self.faults), blocked).encode("utf-8")

    def _which(self, path):
        if not path.startswith(BASE_PATH):
            return None
        name = path[len(BASE_PATH):]
        if name == RELEASE_FILE:
            return "release"
        if name and name == self.ctx.scenario.release["file_name"]:
            return "firmware"
        return None

    async def _serve(self, reader, writer):
        peer = writer.get_extra_info("peername")
        self._connections.add(writer)
        try:
            while True:
                req = await read_request(reader)
                if req is None:
                    break
                which = self._which(req.path)
                self.ctx.recorder.event("http_request", peer=peer, role="server", file=which,
                                        ip=self.ip, **req.summary())
                if not await self._answer(req, which, writer, peer):
                    break
        except ConnectionError:
            pass
        finally:
            self._connections.discard(writer)
            writer.close()

    def _record(self, peer, req, which, status, length, outcome="complete"):
        self.ctx.recorder.event("http_response", peer=peer, role="server", file=which,
                                ip=self.ip, target=req.target, status=status, length=length,
                                outcome=outcome)

    async def _answer(self, req, which, writer, peer):
        slow = self.fault("slow")
        if slow is not None:
            await asyncio.sleep(3.0 if slow is True else float(slow))
        missing = self.fault("404")
        if which is None or req.method not in ("GET", "HEAD") or (
                missing is not None and missing in (which, "both", True)):
            status = 404 if req.method in ("GET", "HEAD") else 405
            body = b"Not Found\n" if status == 404 else b"Method Not Allowed\n"
            writer.write(head_bytes(status, "text/plain", len(body), req.keep_alive()) + body)
            await writer.drain()
            self._record(peer, req, which, status, len(body))
            return req.keep_alive()
        if which == "release":
            body = self.release_body()
            ctype = "text/plain"
        else:
            body = self.ctx.scenario.firmware
            ctype = "application/octet-stream"
        keep = req.keep_alive()
        writer.write(head_bytes(200, ctype, len(body), keep))
        if req.method == "HEAD":
            await writer.drain()
            self._record(peer, req, which, 200, 0)
            return keep
        cut = self.fault("cut_mid_download") if which == "firmware" else None
        limit = len(body)
        if cut is not None:
            limit = int(len(body) * (0.5 if cut is True else float(cut)))
        sent = await self._send_body(writer, body, limit)
        if cut is not None:
            writer.transport.abort()
            self._record(peer, req, which, 200, sent, outcome="cut")
            return False
        self._record(peer, req, which, 200, sent)
        return keep

    async def _send_body(self, writer, body, limit):
        rate = float(self.ctx.scenario.server.get("rate_limit") or 0)
        sent = 0
        while sent < limit:
            piece = body[sent:min(limit, sent + CHUNK)]
            writer.write(piece)
            await writer.drain()
            sent += len(piece)
            if rate > 0:
                await asyncio.sleep(len(piece) / rate)
        return sent
