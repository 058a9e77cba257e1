"""Puts device addresses on the LAN interface and takes them off again.

In a namespace a rebooting device is made truly silent by removing its
address: the PC's connection attempts then time out instead of being
refused. On loopback every 127/8 address is always there, so this does
nothing. Called from the asyncio thread (blocking, but `ip` is quick).
"""

import subprocess


class AddressManager:
    def __init__(self, iface=None, prefixlen=16):
        self.iface = iface
        self.prefixlen = prefixlen

    @property
    def active(self):
        return self.iface is not None

    def add(self, *addresses):
        self._batch("add", addresses)

    def remove(self, *addresses):
        self._batch("del", addresses)

    def _batch(self, verb, addresses):
        if not self.iface or not addresses:
            return
        script = "".join("address %s %s/%d dev %s\n" % (verb, a, self.prefixlen, self.iface)
                         for a in addresses)
        # -force: go on after an error (an address already present or gone)
        subprocess.run(["ip", "-force", "-batch", "-"], input=script.encode(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
