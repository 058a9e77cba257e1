"""One JSON object per line for everything the simulated LAN sees or does.

Tests read the file while the simulator runs, so every line is flushed at
once. Called from the asyncio thread and the FTP thread; a lock keeps lines
whole and sequence numbers in order.
"""

import json
import threading
import time


def peer_text(addr):
    """('10.0.0.1', 9454) -> '10.0.0.1:9454'; None stays None."""
    if not addr:
        return None
    return "%s:%d" % (addr[0], addr[1])


class Recorder:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._seq = 0
        self._file = open(path, "a", encoding="utf-8") if path else None

    def event(self, kind, peer=None, **fields):
        """Writes one event. peer is an (ip, port) pair of the other side."""
        line = {"seq": 0, "t": round(time.time(), 6), "event": kind}
        if peer is not None:
            line["peer"] = peer_text(peer)
            line["peer_ip"] = peer[0]
        line.update(fields)
        with self._lock:
            self._seq += 1
            line["seq"] = self._seq
            if self._file:
                self._file.write(json.dumps(line, ensure_ascii=False) + "\n")
                self._file.flush()

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None
