"""Every device's FTP service, run by pyftpdlib on one thread of its own.

Each device gets an FTP server on its own address: anonymous log-in (any
name is accepted), passive mode, a file tree with the log-in directory and
an absolute "/update". Faults switch log-in refusal, a stall in the middle
of an upload and a missing "/update". Other threads never touch the
pyftpdlib loop directly: they queue calls with `call`, which wakes the loop
through a socket pair.
"""

import concurrent.futures
import hashlib
import logging
import os
import queue
import socket
import sys
import threading

# pyftpdlib loads pyOpenSSL for FTPS when it can, which costs a third of a
# second at start-up; the devices speak plain FTP only.
sys.modules.setdefault("OpenSSL", None)

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer

from .recorder import peer_text

PERMISSIONS = "elradfmwMT"


class _Waker:
    """Read end of a socket pair inside the pyftpdlib loop; runs queued calls."""

    def __init__(self, service):
        self._service = service
        self._rsock, self._wsock = socket.socketpair()
        self._rsock.setblocking(False)
        self._fileno = self._rsock.fileno()

    def fileno(self):
        return self._fileno

    def readable(self):
        return True

    def writable(self):
        return False

    def wake(self):
        try:
            self._wsock.send(b"x")
        except OSError:
            pass

    def handle_read_event(self):
        try:
            self._rsock.recv(4096)
        except OSError:
            pass
        self._service._drain()

    def handle_close(self):
        self.close()

    def handle_error(self):
        logging.getLogger("zefosim").exception("FTP waker")

    def close(self):
        self._service.loop.unregister(self._fileno)
        self._rsock.close()
        self._wsock.close()


class _DeviceAuthorizer(DummyAuthorizer):
    def __init__(self, device):
        super().__init__()
        self.device = device

    def validate_authentication(self, username, password, handler):
        if self.device.fault("ftp_login_refused") is not None:
            raise AuthenticationFailed("Login incorrect.")

    def has_user(self, username):
        return True

    def get_home_dir(self, username):
        return self.device.ftp_root

    def get_perms(self, username):
        return PERMISSIONS

    def has_perm(self, username, perm, path=None):
        return True

    def get_msg_login(self, username):
        return "Login successful."

    def get_msg_quit(self, username):
        return "Goodbye."

    def impersonate_user(self, username, password):
        pass

    def terminate_impersonation(self, username):
        pass


class _StallingDTP(DTPHandler):
    """Data channel that stops reading part-way through an upload when asked."""

    _stalled = False
    _sha = None

    def enable_receiving(self, type, cmd):
        # Hashed as it arrives: hashing a whole file at its end would hold
        # the one FTP thread, and every other device's upload, for a while.
        super().enable_receiving(type, cmd)
        self._sha = hashlib.sha256()
        inner = self._data_wrapper

        def hash_chunk(chunk):
            chunk = inner(chunk) if inner is not None else chunk
            self._sha.update(chunk)
            return chunk
        self._data_wrapper = hash_chunk

    def handle_read(self):
        super().handle_read()
        device = self.cmd_channel.device
        spec = device.fault("ftp_stall")
        if spec is None or self._stalled or not self.receive:
            return
        spec = spec if isinstance(spec, dict) else {}
        after = int(spec.get("after_bytes", max(1, device.firmware_size // 2)))
        if self.tot_bytes_received < after:
            return
        self._stalled = True
        self.cmd_channel.record("ftp_stall", bytes=self.tot_bytes_received,
                                seconds=spec.get("seconds"))
        self.modify_ioloop_events(0)
        if spec.get("seconds") is not None:
            self.call_later(float(spec["seconds"]), self._resume)

    handle_read_event = handle_read  # the base class binds its own handle_read here

    def close(self):
        # The file must count as stored before the 226 reply goes out: the
        # client may ask for the installation the moment it reads it.
        if (not self._closed and self.receive and self.transfer_finished
                and self.file_obj is not None):
            if not self.file_obj.closed:
                self.file_obj.flush()
            self.cmd_channel.file_complete(
                self.file_obj.name, self._sha.hexdigest() if self._sha is not None else None)
        super().close()

    def _resume(self):
        self.cmd_channel.record("ftp_resume", bytes=self.tot_bytes_received)
        self.modify_ioloop_events(self.ioloop.READ)


class _DeviceFTPHandler(FTPHandler):
    device = None
    recorder = None
    dtp_handler = _StallingDTP
    banner = "ZEFO FTP service ready."
    auth_failed_timeout = 0.1  # the program gives up after 2 s without a reply
    permit_foreign_addresses = False

    def record(self, kind, **fields):
        self.recorder.event(kind, peer=self.remote_addr, device=self.device.name,
                            ip=self.device.ip, **fields)

    @property
    def remote_addr(self):
        return (self.remote_ip, self.remote_port)

    def on_connect(self):
        self.record("ftp_connect", local=peer_text(self.socket.getsockname()))

    def on_disconnect(self):
        self.record("ftp_disconnect")

    def pre_process_command(self, line, cmd, arg):
        self.record("ftp_command", command=cmd, argument=arg)
        super().pre_process_command(line, cmd, arg)

    def respond(self, resp, logfun=None):
        self.record("ftp_reply", code=int(resp[:3]) if resp[:3].isdigit() else None,
                    text=resp[4:])
        super().respond(resp)

    def on_login(self, username):
        login_dir = self.device.login_dir
        if os.path.isdir(self.fs.ftp2fs(login_dir)):
            self.fs.cwd = login_dir

    def file_complete(self, file, digest=None):
        path = self.fs.fs2ftp(file)
        if digest is None:
            sha = hashlib.sha256()
            with open(file, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    sha.update(block)
            digest = sha.hexdigest()
        size = os.path.getsize(file)
        self.record("file_stored", path=path, size=size, sha256=digest,
                    matches_release=digest == self.device.release_sha256)
        self.device.file_stored(path, size, digest)

    def on_incomplete_file_received(self, file):
        size = os.path.getsize(file) if os.path.exists(file) else 0
        self.record("file_incomplete", path=self.fs.fs2ftp(file), size=size)
        self.device.file_removed(self.fs.fs2ftp(file))


class FtpService:
    def __init__(self, recorder, port):
        logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
        if not logging.getLogger().handlers:
            logging.basicConfig(level=logging.WARNING)
        self.recorder = recorder
        self.port = port
        self.loop = IOLoop()
        self._queue = queue.SimpleQueue()
        self._waker = _Waker(self)
        self.loop.register(self._waker.fileno(), self._waker, self.loop.READ)
        self._servers = {}
        self._stopping = False
        self._thread = threading.Thread(target=self._run, name="ftp", daemon=True)

    def start(self):
        self._thread.start()

    def call(self, fn, *args):
        """Runs fn(*args) on the FTP thread; returns a concurrent Future."""
        fut = concurrent.futures.Future()
        self._queue.put((fn, args, fut))
        self._waker.wake()
        return fut

    def open_device(self, device):
        return self.call(self._open, device)

    def close_device(self, device):
        return self.call(self._close, device)

    def stop(self):
        if self._thread.is_alive():
            self.call(self._shutdown)
            self._thread.join(timeout=5)

    def _run(self):
        self.loop.loop()

    def _drain(self):
        while True:
            try:
                fn, args, fut = self._queue.get_nowait()
            except queue.Empty:
                return
            try:
                fut.set_result(fn(*args))
            except Exception as exc:  # handed to the caller's future
                fut.set_exception(exc)

    def _open(self, device):
        self._close(device)
        handler = type("FTPHandler_" + device.key, (_DeviceFTPHandler,),
                       {"device": device, "recorder": self.recorder,
                        "authorizer": _DeviceAuthorizer(device)})
        server = FTPServer((device.ip, self.port), handler, ioloop=self.loop)
        self._servers[device.key] = server
        return server.address

    def _close(self, device):
        server = self._servers.pop(device.key, None)
        if server is not None:
            server.close()
        for inst in list(self.loop.socket_map.values()):
            if isinstance(inst, _DeviceFTPHandler) and inst.device is device:
                inst.close()

    def _shutdown(self):
        for server in list(self._servers.values()):
            server.close()
        self._servers.clear()
        for inst in list(self.loop.socket_map.values()):
            if inst is not self._waker:
                try:
                    inst.close()
                except OSError:
                    pass
        self._waker.close()
