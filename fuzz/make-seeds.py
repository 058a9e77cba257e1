#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/:
small inputs shaped like what devices and the update server really send.
Run it again after changing a target's input format; the files are committed."""

import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def announcement(mac, pos, length, name, terminator=True):
    head = bytearray(28)
    head[0:6] = b"INX_DR"
    head[6:12] = bytes(int(p, 16) for p in mac.split(":"))
    head[14], head[15] = pos & 0xFF, length & 0xFF
    return bytes(head) + name.encode("latin-1")[:31] + (b"\0" if terminator else b"")


def burst(*datagrams):
    """The announcement target's input: [octet][length BE16][bytes] each."""
    out = b""
    for octet, data in datagrams:
        out += bytes([octet]) + struct.pack(">H", len(data)) + data
    return out


def document(**changes):
    doc = {"mac": "00:1B:2C:3D:4E:5F", "serial": "8012345", "build_info": "1.3.2000",
           "fpga_firmware": "3.1.0", "filterversion": "11", "sv_firmware": "2.4.0",
           "sw_firmware": "1.3.2000", "amp_firmware": "5.0.3", "system_length": 4,
           "system_pos": 2, "system_master_id": 0, "user_length": 1, "user_pos": 0,
           "user_master_id": ""}
    for key, value in changes.items():
        if value is None:
            doc.pop(key, None)
        else:
            doc[key] = value
    return json.dumps(doc, indent=1).encode("utf-8")


RELEASE = ("Blocked=false\r\nZEFO T4 Build Info=1.4\r\nZEFO T4 Build Minor=2105\r\n"
           "ZEFO T4 FPGA-Version=3.2.0\r\nZEFO T4 SV-Firmware=2.5.1\r\n"
           "ZEFO T4 SW-Firmware=1.4.2105\r\nZEFO T4 Filterversion=12\r\n"
           "ZEFO T4 FileName=ZEFO_T4_1.4-2105.zefo\r\nZEOF T4 FileSize=1048576\r\n"
           "ZEFO T4 DateTime=22.07.2021 14:30\r\n")

PIECES = ["Starting firmware update\r\n", "Update Script started\r\n",
          "Checking firmware.zefo\r\n", "Unpacking image\r\n", "ubifs is ready\r\n",
          "Writing kernel\r\nWriting root file system\r\n", "Update finished, rebooting\r\n"]


def pieces(*items):
    return b"\xff".join(i.encode("utf-8") for i in items)


SEEDS = {
    "fuzz_announcement": {
        "one": burst((21, announcement("00:1B:2C:3D:4E:5F", 2, 4, "Stage left"))),
        "repeat_moved": burst((21, announcement("00:1B:2C:3D:4E:5F", 2, 4, "Stage left")),
                              (21, announcement("00:1B:2C:3D:4E:5F", 2, 4, "Stage left")),
                              (22, announcement("00:1B:2C:3D:4E:5F", 3, 4, "Stage left"))),
        "long_then_short": burst((30, announcement("0A:FF:00:01:02:03", 0, 1, "N" * 40, False)),
                                 (31, announcement("0A:FF:00:01:02:04", 0, 1, "A"))),
        "probe_and_junk": burst((9, b"INX-DC"), (9, b"INX_DR" + b"\xff" * 30), (9, b"")),
    },
    "fuzz_firmware_version": {
        "dotted": b"1.3.2000", "dash": b"1.4-2105", "short": b"1.4", "wrap": b"70000.1.2.3",
        "letters": b"v2.0.1 beta", "arabic_indic": "\u0661.\u0664.2".encode("utf-8"),
        "five_places": b"1.2.3.4.5",
    },
    "fuzz_release_file": {
        "release": RELEASE.encode("ascii"),
        "blocked_lf": RELEASE.replace("Blocked=false", "Blocked=true").replace("\r\n", "\n")
        .encode("ascii"),
        "utf8_bom": b"\xef\xbb\xbf" + RELEASE.encode("ascii"),
        "utf16le": b"\xff\xfe" + RELEASE.encode("utf-16-le"),
        "odd_values": b"Blocked=false\rZEOF T4 FileSize=-9223372036854775808x\r"
                      b"ZEFO T4 DateTime=31.02.2021 25:61\rZEFO T4 FileName=../x\r",
    },
    "fuzz_device_info": {
        "document": document(),
        "numbers_as_text": document(system_length="4", system_pos="-1"),
        "missing_entry": document(user_master_id=None),
        "nested": document(amp_firmware={"dsp": "5.0.3", "list": [1, 2.50, None, True]}),
        "malformed": document()[:60],
    },
    "fuzz_json_reader": {
        "serial": b"serial\n" + document(),
        "nested": b"a/b\n{\"a\":{\"b\":[1,\"x\\\"y\",{\"c\":-0}],\"b\":2.50}}",
        "repeated_key": b"k\n{\"k\":1,\"k\":\"last\"}",
        "escapes": b"s\n{\"s\":\"\\u00e9\\ud83d\\ude00\\n\"}",
        "deep": b"\n" + b"[" * 70 + b"]" * 70,
    },
    "fuzz_job_events": {
        "install": pieces("@c", *PIECES, "@d"),
        "no_file": pieces("@c", "Update Script started\r\n",
                          "ERROR: firmware.zefo not found\r\n", "@d"),
        "error": pieces("@c", "Starting\r\n", "@fTimeout was reached"),
        "joined": pieces("Update Script started\r\nubifs is ready\r\n", "\r\r\n"),
    },
    "fuzz_normalize_url": {
        "plain": b"http://updates.zefo.example/RX58-Remote-Updater/ZEFO_Firmware/",
        "backslashes": b"http:\\\\updates.zefo.example\\ZEFO Firmware\\\\",
        "blanks": b"ZEFO T4 1.4 2105.zefo",
        "dots": b"..",
        "only_slashes": b"//\\/ ",
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
