"""One simulated loudspeaker: its state, web service, installation and reboot.

The device answers probes (through `Discovery`), its web service on port 80
(information document, installation stream, status page), and FTP through
`FtpService`. An installation streams text pieces, drops the connection and
reboots: the device goes silent, then comes back and announces itself with
the release build when the uploaded file's SHA-256 equals the release
firmware's, with its old build otherwise. Lives on the asyncio thread; the
FTP thread only calls `fault`, `file_stored` and `file_removed`.
"""

import asyncio
import json
import os
import shutil
import socket
import threading

from . import announcement
from .httpwire import head_bytes, read_request, wait_for_close
from .scenario import FIRMWARE_REMOTE_NAME, JSON_KEYS, NUMBER_KEYS, version_tuple

CGI_PATH = "/cgi-bin/zefo_webservice.cgi"


def _applies(spec, action):
    """A fault given as {"actions": [200]} applies to those actions only."""
    if isinstance(spec, dict) and "actions" in spec:
        return action in [str(a) for a in spec["actions"]]
    return True


def _seconds(spec, default):
    if isinstance(spec, dict):
        return float(spec.get("seconds", default))
    if isinstance(spec, (int, float)) and not isinstance(spec, bool):
        return float(spec)
    return default


class SimDevice:
    def __init__(self, config, ip, ctx):
        self.ctx = ctx  # the Simulator: recorder, services, ports, release
        self.config = config
        self.key = "d%d" % config.number
        self.name = config["name"]
        self.ip = ip
        self.state = "down"  # down, up, rebooting, gone
        self.fields = {k: config[k] for k in JSON_KEYS}
        self.fields["mac"] = config["mac"]
        self._faults = dict(config["faults"])
        self._faults_lock = threading.Lock()
        self._stored = {}  # FTP path -> (size, sha256)
        self._stored_lock = threading.Lock()
        self._http_server = None
        self._connections = set()
        self.udp = None  # asyncio datagram transport, owned by Discovery
        self.ftp_root = os.path.join(ctx.workdir, self.key)
        self.login_dir = config["ftp_login_dir"]
        self._make_ftp_tree()

    # --- state shared with the FTP thread and the control channel

    @property
    def mac(self):
        return self.fields["mac"]

    @property
    def release_sha256(self):
        return self.ctx.scenario.firmware_sha256

    @property
    def firmware_size(self):
        return len(self.ctx.scenario.firmware)

    def fault(self, name):
        """The fault's setting, or None when it is off."""
        with self._faults_lock:
            value = self._faults.get(name)
        return None if value is None or value is False else value

    def set_fault(self, name, value):
        with self._faults_lock:
            if value is None or value is False:
                self._faults.pop(name, None)
            else:
                self._faults[name] = value
        if name == "update_dir_missing":
            self._make_ftp_tree()

    def faults(self):
        with self._faults_lock:
            return dict(self._faults)

    def file_stored(self, path, size, sha256):
        with self._stored_lock:
            self._stored[path] = (size, sha256)

    def file_removed(self, path):
        with self._stored_lock:
            self._stored.pop(path, None)

    def describe(self):
        return {"name": self.name, "number": self.config.number, "ip": self.ip,
                "state": self.state, "faults": self.faults(), **self.fields}

    # --- life cycle

    async def come_up(self, add_address=True):
        if add_address:
            self.ctx.addresses.add(self.ip)
        await self.ctx.discovery.open_device(self)
        self._http_server = await asyncio.start_server(
            self._serve_http, host=self.ip, port=self.ctx.http_port, reuse_address=True)
        await asyncio.wrap_future(self.ctx.ftp.open_device(self))
        self.state = "up"

    async def go_down(self, remove_address=True):
        self.state = "down" if self.state == "up" else self.state
        self._close_http_server()
        for writer in list(self._connections):
            writer.transport.abort()
        self._connections.clear()
        await asyncio.wrap_future(self.ctx.ftp.close_device(self))
        self.ctx.discovery.close_device(self)
        if remove_address:
            self.ctx.addresses.remove(self.ip)

    def _close_http_server(self):
        if self._http_server is not None:
            self._http_server.close()
            self._http_server = None

    def close_sockets(self):
        """At shut-down: closes listeners without touching addresses."""
        self._close_http_server()
        for writer in list(self._connections):
            writer.transport.abort()
        self.ctx.discovery.close_device(self)

    def announcement(self):
        return announcement.pack(self.mac, self.fields["system_pos"],
                                 self.fields["system_length"], self.name,
                                 self.config["name_terminator"])

    # --- web service

    async def _serve_http(self, reader, writer):
        peer = writer.get_extra_info("peername")
        writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._connections.add(writer)
        try:
            while self.state == "up":
                req = await read_request(reader)
                if req is None:
                    break
                self.ctx.recorder.event("http_request", peer=peer, role="device",
                                        device=self.name, ip=self.ip, **req.summary())
                if not await self._answer(req, reader, writer, peer):
                    break
        except ConnectionError:
            pass
        finally:
            self._connections.discard(writer)
            if self.state == "up":
                writer.close()
            else:
                writer.transport.abort()

    def _respond_record(self, peer, req, status, length, outcome="complete", **extra):
        self.ctx.recorder.event("http_response", peer=peer, role="device", device=self.name,
                                ip=self.ip, target=req.target, status=status, length=length,
                                outcome=outcome, **extra)

    async def _send(self, writer, req, peer, status, ctype, body):
        keep = req.keep_alive()
        writer.write(head_bytes(status, ctype, len(body), keep) + body)
        await writer.drain()
        self._respond_record(peer, req, status, len(body))
        return keep

    async def _answer(self, req, reader, writer, peer):
        """Answers one request; False when the connection must end."""
        action = req.params.get("action", "")
        if req.path == CGI_PATH:
            hang = self.fault("http_hang")
            if hang is not None and _applies(hang, action):
                self._respond_record(peer, req, None, 0, outcome="hang", fault="http_hang")
                await wait_for_close(reader)
                return False
            slow = self.fault("http_slow")
            if slow is not None and _applies(slow, action):
                await asyncio.sleep(_seconds(slow, 3.0))
            fail = self.fault("http_500")
            if fail is not None and _applies(fail, action):
                return await self._send(writer, req, peer, 500, "text/plain",
                                        b"Internal Server Error\n")
            if action == "200":
                return await self._send(writer, req, peer, 200, "application/json",
                                        self._document())
            if action == "102":
                await self._install(req, reader, writer, peer)
                return False
        if req.path.rstrip("/") == "/amp_status":
            page = ("<html><body><h1>%s</h1><p>%s</p></body></html>\n"
                    % (self.name, self.fields["build_info"])).encode("utf-8")
            return await self._send(writer, req, peer, 200, "text/html", page)
        return await self._send(writer, req, peer, 404, "text/plain", b"Not Found\n")

    def _document(self):
        doc = {}
        for key in JSON_KEYS:
            value = self.fields[key]
            doc[key] = int(value) if key in NUMBER_KEYS else str(value)
        doc.update(self.config["extra_json"])
        missing = self.fault("json_missing_entry")
        if missing is not None:
            for key in [missing] if isinstance(missing, str) else missing:
                doc.pop(key, None)
        big = self.fault("json_oversized")
        if big is not None:
            big = big if isinstance(big, dict) else {}
            if big.get("long_values", True):
                for key in ("fpga_firmware", "filterversion", "sv_firmware", "sw_firmware",
                            "amp_firmware", "user_master_id"):
                    if key in doc:
                        doc[key] = str(doc[key]) + " " + "X" * 200
            doc["padding"] = "P" * int(big.get("size", 1000000))
        text = json.dumps(doc, indent=1).encode("utf-8")
        bad = self.fault("json_malformed")
        if bad is not None:
            text = bad.encode("utf-8") if isinstance(bad, str) else text[: len(text) // 2]
        return text

    # --- installation and reboot

    def _install_source(self):
        """The stored firmware the installer looks at, or None."""
        mode = self.config["install_from"]
        if mode == "auto":
            mode = "update" if version_tuple(self.fields["build_info"])[:2] < (1, 4) else "login"
        login_path = self.login_dir.rstrip("/") + "/" + FIRMWARE_REMOTE_NAME
        update_path = "/update/" + FIRMWARE_REMOTE_NAME
        wanted = {"login": [login_path], "update": [update_path],
                  "any": [login_path, update_path]}[mode]
        with self._stored_lock:
            for path in reversed(list(self._stored)):
                if path in wanted:
                    return path, self._stored[path]
        return None

    def _pieces(self, found):
        pieces = self.config["install_pieces"] if found else self.config["no_file_pieces"]
        delay = float(self.config["piece_delay"])
        for piece in pieces:
            if isinstance(piece, (list, tuple)):
                yield piece[0], float(piece[1])
            else:
                yield piece, delay

    async def _install(self, req, reader, writer, peer):
        source = self._install_source()
        writer.write(head_bytes(200, "text/plain", None))
        delivered = True
        try:
            await writer.drain()
        except ConnectionError:
            delivered = False
        stall = self.fault("install_stall")
        stall = stall if isinstance(stall, dict) else ({} if stall is not None else None)
        ends_early = source is not None and self.fault("install_answer_ends_early") is not None
        rec = self.ctx.recorder
        for index, (text, delay) in enumerate(self._pieces(source is not None)):
            await asyncio.sleep(delay)
            if ends_early and "ubifs is ready" in text:
                # The answer stops before the installer got this far; the
                # device keeps running its old firmware and does not restart.
                writer.transport.close()
                rec.event("install_end", peer=peer, device=self.name, ip=self.ip,
                          outcome="ended_early", delivered=delivered)
                self._respond_record(peer, req, 200, None, outcome="ended_early")
                return
            if delivered:
                try:
                    writer.write(text.encode("utf-8"))
                    await writer.drain()
                except ConnectionError:
                    delivered = False
            rec.event("install_piece", peer=peer, device=self.name, ip=self.ip, index=index,
                      text=text, delivered=delivered)
            if stall is not None and index == int(stall.get("after_piece", 1)):
                rec.event("install_stall", peer=peer, device=self.name, ip=self.ip,
                          seconds=stall.get("seconds"))
                if stall.get("seconds") is None:
                    await wait_for_close(reader)
                    rec.event("install_end", peer=peer, device=self.name, ip=self.ip,
                              outcome="stalled")
                    self._respond_record(peer, req, 200, None, outcome="stalled")
                    return
                await asyncio.sleep(float(stall["seconds"]))
        if source:
            # Stop listening before the peer sees the connection end, so that
            # nothing reaches the web service between the drop and the reboot.
            self.state = "rebooting"
            self._close_http_server()
        writer.transport.close()  # the device drops the connection to restart
        outcome = "complete" if source else "no_file"
        rec.event("install_end", peer=peer, device=self.name, ip=self.ip, outcome=outcome,
                  delivered=delivered)
        self._respond_record(peer, req, 200, None, outcome=outcome)
        if source:
            path, (size, sha) = source
            # Without effect: the device restarts, but with the firmware it had.
            installed = (sha == self.release_sha256
                         and self.fault("install_without_effect") is None)
            self.ctx.spawn(self._reboot(installed, path, size, sha))

    async def power_cycle(self):
        """Restart without an installation (control channel)."""
        await self._reboot(False, None, None, None)

    async def _reboot(self, installed, path, size, sha):
        never = self.fault("never_returns") is not None
        silent = float(self.config["reboot_seconds"])
        self.ctx.recorder.event("reboot", device=self.name, ip=self.ip, installed=installed,
                                file=path, size=size, sha256=sha, silent_seconds=silent,
                                returns=not never)
        self.state = "rebooting"
        # Without a silence there is nothing to make time out, so a device that
        # keeps its address keeps it on the interface: each `ip` call blocks
        # this thread, and a benchmark's fleet restarts all at once.
        keep_address = silent <= 0 and not never and self.fault("returns_with_new_address") is None
        await self.go_down(remove_address=not keep_address)
        if never:
            self.state = "gone"
            return
        await asyncio.sleep(silent)
        old_ip = self.ip
        if installed:
            self._take_release()
        self._move_if_asked()
        with self._stored_lock:
            self._stored.clear()
        self._make_ftp_tree(fresh=True)
        await self.come_up(add_address=not keep_address)
        self.ctx.recorder.event("device_returned", device=self.name, ip=self.ip, old_ip=old_ip,
                                mac=self.mac, build_info=self.fields["build_info"],
                                system_pos=self.fields["system_pos"],
                                system_length=self.fields["system_length"])
        self.ctx.discovery.announce_boot(self)

    def _take_release(self):
        rel = self.ctx.scenario.release
        self.fields["build_info"] = self.ctx.scenario.release_version()
        self.fields["fpga_firmware"] = rel["fpga_version"]
        self.fields["sv_firmware"] = rel["sv_firmware"]
        self.fields["sw_firmware"] = rel["sw_firmware"]
        self.fields["filterversion"] = rel["filterversion"]

    def _move_if_asked(self):
        new_ip = self.fault("returns_with_new_address")
        if new_ip is not None:
            self.ip = new_ip if isinstance(new_ip, str) else self.ctx.plan.next_spare()
        new_pos = self.fault("returns_with_new_position")
        if new_pos is not None:
            length = int(self.fields["system_length"])
            pos = int(self.fields["system_pos"])
            if isinstance(new_pos, dict):
                pos = int(new_pos.get("system_pos", pos))
                length = int(new_pos.get("system_length", length))
            elif length > 1:
                pos = (pos + 1) % length
            else:
                pos, length = pos + 1, pos + 2
            self.fields["system_pos"], self.fields["system_length"] = pos, length

    def _make_ftp_tree(self, fresh=False):
        if fresh and os.path.isdir(self.ftp_root):
            shutil.rmtree(self.ftp_root)
        os.makedirs(os.path.join(self.ftp_root, self.login_dir.strip("/")), exist_ok=True)
        update = os.path.join(self.ftp_root, "update")
        if self.fault("update_dir_missing") is not None:
            shutil.rmtree(update, ignore_errors=True)
        else:
            os.makedirs(update, exist_ok=True)
