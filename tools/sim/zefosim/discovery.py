"""UDP discovery: hears probes and sends the devices' announcements.

In a namespace one socket bound to 0.0.0.0:9454 hears the broadcast probe
(a socket bound to a unicast address does not receive broadcasts on Linux),
and every device answers from a socket bound to its own address, unicast to
the prober's address and port. On loopback the listener sits on the address
the test sends its probes to instead. A device coming back from a reboot
broadcasts one announcement (on loopback: sends it to a given address or
the last prober). asyncio thread only.
"""

import asyncio
import socket

from . import announcement

DISCOVERY_PORT = 9454
IP_PKTINFO = 8  # Linux; Python's socket module does not name it
PKTINFO_SIZE = 12
BROADCAST = ("255.255.255.255", DISCOVERY_PORT)


class _Protocol(asyncio.DatagramProtocol):
    def __init__(self, handler):
        self._handler = handler

    def datagram_received(self, data, addr):
        self._handler(data, addr)

    def error_received(self, exc):
        pass


def _udp_socket(address):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.bind(address)
    sock.setblocking(False)
    return sock


class Discovery:
    def __init__(self, ctx, listen, device_port, announce_to=None, broadcast=True):
        self.ctx = ctx
        self.listen = listen  # (ip, port) of the probe listener
        self.device_port = device_port
        self.announce_to = announce_to
        self.broadcast = broadcast
        self.last_prober = None
        self._listener = None

    async def start(self):
        # A plain socket read with recvmsg: the IP_PKTINFO ancillary data
        # tells the probe's destination (255.255.255.255 or another address).
        self._listener = _udp_socket(self.listen)
        self._listener.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
        asyncio.get_running_loop().add_reader(self._listener.fileno(), self._read_listener)

    def stop(self):
        if self._listener is not None:
            asyncio.get_running_loop().remove_reader(self._listener.fileno())
            self._listener.close()
            self._listener = None

    def _read_listener(self):
        while True:
            try:
                data, ancillary, _, addr = self._listener.recvmsg(
                    2048, socket.CMSG_SPACE(PKTINFO_SIZE))
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            to = None
            for level, kind, payload in ancillary:
                if level == socket.IPPROTO_IP and kind == IP_PKTINFO and len(payload) >= 12:
                    to = socket.inet_ntoa(payload[8:12])  # the header's destination
            self._on_listener(data, addr, to)

    async def open_device(self, device):
        loop = asyncio.get_running_loop()
        sock = _udp_socket((device.ip, self.device_port))
        device.udp, _ = await loop.create_datagram_endpoint(
            lambda: _Protocol(lambda data, addr: self._on_device(device, data, addr)), sock=sock)

    def close_device(self, device):
        if device.udp is not None:
            device.udp.close()
            device.udp = None

    def _on_listener(self, data, addr, to):
        if any(addr[0] == d.ip for d in self.ctx.devices):
            return  # a device's own broadcast coming back
        if not announcement.is_probe(data):
            self.ctx.recorder.event("udp_ignored", peer=addr, local="%s:%d" % self.listen,
                                    to=to, length=len(data), hex=data[:64].hex())
            return
        self.ctx.recorder.event("probe_received", peer=addr, local="%s:%d" % self.listen,
                                to=to, length=len(data))
        self.last_prober = addr
        for device in self.ctx.devices:
            self._schedule_reply(device, addr)

    def _on_device(self, device, data, addr):
        if device.state != "up":
            return
        if not announcement.is_probe(data):
            self.ctx.recorder.event("udp_ignored", peer=addr, device=device.name,
                                    local="%s:%d" % (device.ip, self.device_port),
                                    length=len(data), hex=data[:64].hex())
            return
        self.ctx.recorder.event("probe_received", peer=addr, device=device.name,
                                local="%s:%d" % (device.ip, self.device_port),
                                to=device.ip, length=len(data))
        self._schedule_reply(device, addr)

    def _schedule_reply(self, device, addr):
        delay = float(device.config["reply_delay"])
        if delay > 0:
            asyncio.get_running_loop().call_later(delay, self._send, device, addr, "probe")
        else:
            self._send(device, addr, "probe")

    def announce_boot(self, device):
        target = BROADCAST if self.broadcast else (self.announce_to or self.last_prober)
        if target is None:
            self.ctx.recorder.event("announcement_skipped", device=device.name, ip=device.ip,
                                    reason="no prober known yet")
            return
        self._send(device, target, "boot")

    def _send(self, device, addr, reason):
        if device.state != "up" or device.udp is None:
            return
        data = device.announcement()
        device.udp.sendto(data, addr)
        f = device.fields
        self.ctx.recorder.event("announcement_sent", peer=addr, device=device.name,
                                ip=device.ip, mac=device.mac, reason=reason,
                                system_pos=f["system_pos"], system_length=f["system_length"],
                                build_info=f["build_info"], length=len(data), hex=data.hex())
