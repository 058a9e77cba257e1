"""Brings a scenario's devices and update server up and runs them until stopped.

Two modes. "lan": inside a network namespace; device and server addresses
are put on the given interface and probes are heard as broadcasts on
0.0.0.0:9454. "loopback": no namespace; devices live on 127.x addresses and
probes are heard on one address the test sends them to. Owns every
service; everything but the FTP loop runs on the asyncio thread.
"""

import asyncio
import json
import os
import shutil
import signal
import sys
import tempfile
import traceback

from .addresses import AddressManager
from .control import Control
from .device import SimDevice
from .discovery import DISCOVERY_PORT, Discovery
from .ftpservice import FtpService
from .recorder import Recorder
from .scenario import BASE_PATH, RELEASE_FILE, AddressPlan
from .updateserver import UpdateServer

SERVER_HOST = "updates.zefo.example"


class Simulator:
    def __init__(self, scenario, opts):
        self.scenario = scenario
        self.opts = opts
        self.mode = "lan" if opts.lan else "loopback"
        self.recorder = Recorder(opts.record)
        self._own_workdir = opts.workdir is None
        shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None  # fast to clean
        self.workdir = opts.workdir or tempfile.mkdtemp(prefix="zefo-sim-", dir=shm)
        self.plan = AddressPlan(opts.subnet if self.mode == "lan" else opts.loopback_net)
        self.addresses = AddressManager(opts.lan, self.plan.prefixlen)
        self.http_port = opts.http_port
        self.devices = [SimDevice(cfg, self.plan.device(i), self)
                        for i, cfg in enumerate(scenario.devices)]
        self.server = UpdateServer(self, self.plan.server(), opts.server_port)
        if self.mode == "lan":
            listen = ("0.0.0.0", DISCOVERY_PORT)
        else:
            listen = opts.probe_listen or (self.plan.pc(), DISCOVERY_PORT)
        self.discovery = Discovery(self, listen, opts.udp_port, opts.announce_to,
                                   broadcast=self.mode == "lan")
        self.ftp = FtpService(self.recorder, opts.ftp_port)
        self.control = Control(self, opts.control) if opts.control else None
        self._tasks = set()
        self._stop = None

    def spawn(self, coro):
        task = asyncio.get_running_loop().create_task(coro)
        self._tasks.add(task)
        task.add_done_callback(self._task_done)
        return task

    def _task_done(self, task):
        self._tasks.discard(task)
        if not task.cancelled() and task.exception() is not None:
            exc = task.exception()
            text = "".join(traceback.format_exception(exc))
            print("zefo-sim: " + text, file=sys.stderr)
            self.recorder.event("sim_error", error=str(exc))

    async def run(self):
        loop = asyncio.get_running_loop()
        self._stop = asyncio.Event()
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            loop.add_signal_handler(sig, self._stop.set)
        try:
            await self._start()
            self._write_ready()
            await self._stop.wait()
        finally:
            await self._shutdown()

    def stop(self):
        if self._stop is not None:
            self._stop.set()

    async def _start(self):
        self.ftp.start()
        self.addresses.add(*[d.ip for d in self.devices])
        await self.discovery.start()
        await self.server.apply_reachability()
        for device in self.devices:
            await device.come_up(add_address=False)
        if self.control:
            await self.control.start()
        if self.opts.firmware_out:
            with open(self.opts.firmware_out, "wb") as f:
                f.write(self.scenario.firmware)
        self.recorder.event("sim_started", mode=self.mode, devices=len(self.devices),
                            server="%s:%d" % (self.server.ip, self.server.port),
                            probe_listener="%s:%d" % self.discovery.listen)

    def info(self):
        sc = self.scenario
        host = SERVER_HOST if self.mode == "lan" else self.server.ip
        port = "" if self.server.port == 80 else ":%d" % self.server.port
        return {
            "pid": os.getpid(),
            "mode": self.mode,
            "recording": self.opts.record,
            "control": self.opts.control,
            "pc_address": self.plan.pc() if self.mode == "lan" else None,
            "probe_listener": list(self.discovery.listen),
            "ports": {"http": self.http_port, "ftp": self.opts.ftp_port,
                      "udp": self.opts.udp_port, "server": self.server.port},
            "server": {"ip": self.server.ip, "host": SERVER_HOST,
                       "base_url": "http://%s%s%s" % (host, port, BASE_PATH),
                       "release_url": "http://%s%s%s%s" % (host, port, BASE_PATH, RELEASE_FILE),
                       "faults": self.server.faults},
            "release": {"version": sc.release_version(), "file_name": sc.release["file_name"],
                        "size": len(sc.firmware), "sha256": sc.firmware_sha256,
                        "firmware_path": self.opts.firmware_out},
            "devices": [d.describe() for d in self.devices],
        }

    def _write_ready(self):
        if not self.opts.ready_file:
            return
        tmp = self.opts.ready_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(self.info(), f, indent=1)
        os.replace(tmp, self.opts.ready_file)

    async def _shutdown(self):
        for task in list(self._tasks):
            task.cancel()
        if self.control:
            self.control.stop()
        self.discovery.stop()
        self.server.stop()
        for device in self.devices:
            device.close_sockets()
        self.ftp.stop()
        self.recorder.event("sim_stopped")
        self.recorder.close()
        if self._own_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)
