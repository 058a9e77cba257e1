"""The discovery datagrams: the probe and a device's announcement.

Announcement layout: bytes 0-5 "INX_DR", 6-11 MAC (first byte first),
12-13 unused, 14 system position (from 0), 15 system length, 16-27 unused,
28 on the name, one byte per character, normally ended by a zero byte.
Pure functions; any thread.
"""

PROBE = b"INX-DC"
TAG = b"INX_DR"
NAME_OFFSET = 28
NAME_ROOM = 31


def mac_bytes(mac_text):
    return bytes(int(part, 16) for part in mac_text.split(":"))


def pack(mac_text, system_pos, system_length, name, terminator=True):
    """Builds an announcement. Names longer than the 31 characters the
    receiver keeps are cut; terminator=False leaves the zero byte off."""
    head = bytearray(NAME_OFFSET)
    head[0:6] = TAG
    head[6:12] = mac_bytes(mac_text)
    head[14] = int(system_pos) & 0xFF
    head[15] = int(system_length) & 0xFF
    raw_name = name.encode("latin-1", errors="replace")[:NAME_ROOM]
    return bytes(head) + raw_name + (b"\x00" if terminator else b"")


def is_probe(data):
    return data == PROBE
