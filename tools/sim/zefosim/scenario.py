"""Reads a scenario file into device and server settings.

A scenario is a small JSON document (see tools/scenarios/README.md): the
release the update server offers, server faults, defaults for every device,
the devices themselves and optionally a generated fleet. Everything the
wire shows is derived here, so the simulator's network code only reads it.
Plain data; used from the main thread before the simulator starts.
"""

import copy
import hashlib
import ipaddress
import json
import os

RELEASE_MODEL = "ZEFO T4"
SIZE_KEY = "ZEOF T4 FileSize"  # the release file really spells it this way
BASE_PATH = "/RX58-Remote-Updater/ZEFO_Firmware/"
RELEASE_FILE = "ZEFOInfo"
FIRMWARE_REMOTE_NAME = "firmware.zefo"

DEVICE_FAULTS = {
    "http_hang", "http_slow", "json_malformed", "json_oversized",
    "json_missing_entry", "http_500", "ftp_login_refused", "ftp_stall",
    "update_dir_missing", "install_stall", "install_without_effect",
    "install_answer_ends_early", "never_returns",
    "returns_with_new_address", "returns_with_new_position", "duplicate_mac",
}
SERVER_FAULTS = {"unreachable", "404", "blocked", "wrong_size", "cut_mid_download", "slow"}

JSON_KEYS = (
    "mac", "serial", "build_info", "fpga_firmware", "filterversion", "sv_firmware",
    "sw_firmware", "amp_firmware", "system_length", "system_pos", "system_master_id",
    "user_length", "user_pos", "user_master_id",
)
NUMBER_KEYS = {"system_length", "system_pos", "system_master_id", "user_length", "user_pos"}

DEFAULT_RELEASE = {
    "blocked": False,
    "build_info": "1.4",
    "build_minor": "2105",
    "fpga_version": "3.2.0",
    "sv_firmware": "2.5.1",
    "sw_firmware": "1.4.2105",
    "filterversion": "12",
    "file_name": "ZEFO_T4_1.4-2105.zefo",
    "firmware_size": 1048576,
    "firmware_seed": "zefo-t4-1.4-2105",
    "date_time": "22.07.2021 14:30",
    "extra_lines": [],
    "raw_text": None,
}

DEFAULT_INSTALL_PIECES = [
    "Starting firmware update\r\n",
    "Update Script started\r\n",
    "Checking firmware.zefo\r\n",
    "Unpacking image\r\n",
    "ubifs is ready\r\n",
    "Writing kernel\r\nWriting root file system\r\n",
    "Update finished, rebooting\r\n",
]
DEFAULT_NO_FILE_PIECES = [
    "Update Script started\r\n",
    "ERROR: firmware.zefo not found\r\n",
]

DEFAULT_DEVICE = {
    "fpga_firmware": "3.1.0",
    "filterversion": "11",
    "sv_firmware": "2.4.0",
    "sw_firmware": "1.3.2000",
    "amp_firmware": "5.0.3",
    "system_length": 1,
    "system_pos": 0,
    "system_master_id": 0,
    "user_length": 1,
    "user_pos": 0,
    "user_master_id": "",
    "extra_json": {},
    "name_terminator": True,
    "reply_delay": 0.0,
    "install_pieces": DEFAULT_INSTALL_PIECES,
    "no_file_pieces": DEFAULT_NO_FILE_PIECES,
    "piece_delay": 0.5,
    "reboot_seconds": 8.0,
    "ftp_login_dir": "/home/zefo",
    "install_from": "auto",
    "faults": {},
}

DEFAULT_SERVER = {"faults": {}, "rate_limit": 0}


class ScenarioError(Exception):
    pass


def version_tuple(text):
    """Leading numbers of a build text: '1.3-2000' -> (1, 3, 2000)."""
    parts, digits = [], ""
    for ch in text + ".":
        if ch.isdigit():
            digits += ch
        elif digits:
            parts.append(int(digits))
            digits = ""
    return tuple(parts)


def firmware_bytes(seed, size):
    """Deterministic firmware content: the same seed and size give the same file."""
    return hashlib.shake_256(seed.encode("utf-8")).digest(size) if size > 0 else b""


def release_text(release, size_value, blocked):
    """The release file with CR LF line ends, as the update server serves it."""
    if release.get("raw_text") is not None:
        return release["raw_text"]
    m = RELEASE_MODEL
    lines = [
        "Blocked=%s" % ("true" if blocked else "false"),
        "%s Build Info=%s" % (m, release["build_info"]),
        "%s Build Minor=%s" % (m, release["build_minor"]),
        "%s FPGA-Version=%s" % (m, release["fpga_version"]),
        "%s SV-Firmware=%s" % (m, release["sv_firmware"]),
        "%s SW-Firmware=%s" % (m, release["sw_firmware"]),
        "%s Filterversion=%s" % (m, release["filterversion"]),
        "%s FileName=%s" % (m, release["file_name"]),
        "%s=%d" % (SIZE_KEY, size_value),
        "%s DateTime=%s" % (m, release["date_time"]),
    ]
    lines += list(release.get("extra_lines") or [])
    return "".join(line + "\r\n" for line in lines)


def _fill(template, context):
    """Template values: {"cycle": [...]} picks by index; strings are formatted
    with i (0-based), n (1-based), n3/n6 (n zero-padded), mac_tail (n as two
    hex bytes "00:2A") and the current item of every list under "cycles"."""
    if isinstance(template, dict) and set(template) == {"cycle"}:
        items = template["cycle"]
        return copy.deepcopy(items[context["i"] % len(items)])
    if isinstance(template, str):
        return template.format(**context)
    return copy.deepcopy(template)


def _generated_devices(gen, first_number):
    count = int(gen.get("count", 0))
    template = gen.get("template", {})
    cycles = gen.get("cycles", {})
    system_size = int(gen.get("system_size", 1))
    devices = []
    for i in range(count):
        n = first_number + i
        context = {"i": i, "n": n, "n3": "%03d" % n, "n6": "%06d" % n,
                   "mac_tail": "%02X:%02X" % (n >> 8, n & 255)}
        context.update({k: v[i % len(v)] for k, v in cycles.items()})
        dev = {key: _fill(value, context) for key, value in template.items()}
        if system_size > 1:
            group_start = (i // system_size) * system_size
            dev.setdefault("system_length", min(system_size, count - group_start))
            dev.setdefault("system_pos", i - group_start)
            dev.setdefault("system_master_id", first_number + group_start)
        devices.append(dev)
    return devices


def _apply_override(doc, dotted, value):
    keys = dotted.split(".")
    node = doc
    for key in keys[:-1]:
        if isinstance(node, list):
            node = node[int(key)]
        else:
            node = node.setdefault(key, {})
    if isinstance(node, list):
        node[int(keys[-1])] = value
    else:
        node[keys[-1]] = value


def _merge(base, over):
    """Objects merge key by key; anything else (lists included) is replaced."""
    if isinstance(base, dict) and isinstance(over, dict):
        out = dict(base)
        for key, value in over.items():
            out[key] = _merge(base.get(key), value) if key in base else value
        return out
    return over


def _load_with_base(path, depth):
    """A scenario may name another one under "base" and change only some parts."""
    if depth > 8:
        raise ScenarioError("scenario bases nest too deep at %s" % path)
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    base = doc.pop("base", None)
    if base is None:
        return doc
    base_path = os.path.join(os.path.dirname(os.path.abspath(path)), base)
    return _merge(_load_with_base(base_path, depth + 1), doc)


class DeviceConfig:
    """Settings of one simulated loudspeaker as the scenario gives them."""

    def __init__(self, number, fields):
        self.number = number  # 1-based place in the scenario
        self.fields = fields

    def __getitem__(self, key):
        return self.fields[key]

    def get(self, key, default=None):
        return self.fields.get(key, default)


class Scenario:
    def __init__(self, doc, source="<scenario>"):
        self.source = source
        self.description = doc.get("description", "")
        self.release = dict(DEFAULT_RELEASE)
        self.release.update(doc.get("release", {}))
        self.server = dict(DEFAULT_SERVER)
        self.server.update(doc.get("server", {}))
        self.server["faults"] = dict(self.server.get("faults") or {})
        defaults = dict(DEFAULT_DEVICE)
        defaults["build_info"] = self.release_version()
        defaults.update(doc.get("device_defaults", {}))
        entries = list(doc.get("devices", []))
        if doc.get("generate"):
            entries += _generated_devices(doc["generate"], len(entries) + 1)
        self.devices = []
        for index, entry in enumerate(entries):
            number = index + 1
            fields = copy.deepcopy(defaults)
            fields.setdefault("name", "ZEFO-%03d" % number)
            fields.setdefault("mac", "02:5A:EF:00:%02X:%02X" % (number >> 8, number & 255))
            fields.setdefault("serial", "30%06d" % (200000 + number))
            fields.update(copy.deepcopy(entry))
            fields["faults"] = dict(fields.get("faults") or {})
            self.devices.append(DeviceConfig(number, fields))
        self._resolve_duplicate_macs()
        self._validate()
        self.firmware = firmware_bytes(self.release["firmware_seed"],
                                       int(self.release["firmware_size"]))
        self.firmware_sha256 = hashlib.sha256(self.firmware).hexdigest()

    @classmethod
    def load(cls, path, overrides=()):
        doc = _load_with_base(path, 0)
        for dotted, value in overrides:
            _apply_override(doc, dotted, value)
        return cls(doc, path)

    def release_version(self):
        return "%s-%s" % (self.release["build_info"], self.release["build_minor"])

    def stated_size(self, faults):
        """The size written under the size key; wrong_size states another one."""
        size = len(self.firmware)
        delta = faults.get("wrong_size")
        if delta:
            size += 1000 if delta is True else int(delta)
        return size

    def device(self, key):
        for dev in self.devices:
            if key in (dev["name"], dev["mac"], str(dev.number)):
                return dev
        raise ScenarioError("no device %r" % key)

    def _resolve_duplicate_macs(self):
        for dev in self.devices:
            other = dev["faults"].get("duplicate_mac")
            if other and other is not True:
                dev.fields["mac"] = self.device(str(other))["mac"]
            elif other is True and dev.number > 1:
                dev.fields["mac"] = self.devices[0]["mac"]

    def _validate(self):
        for dev in self.devices:
            unknown = set(dev["faults"]) - DEVICE_FAULTS
            if unknown:
                raise ScenarioError("%s: unknown device faults %s" % (dev["name"], sorted(unknown)))
            mac = dev["mac"].split(":")
            if len(mac) != 6 or any(len(b) != 2 for b in mac):
                raise ScenarioError("%s: MAC must look like 00:1B:2C:3D:4E:5F" % dev["name"])
            for key in ("system_pos", "system_length"):
                if not 0 <= int(dev[key]) <= 255:
                    raise ScenarioError("%s: %s must fit one byte" % (dev["name"], key))
            if dev["install_from"] not in ("auto", "login", "update", "any"):
                raise ScenarioError("%s: install_from must be auto, login, update or any"
                                    % dev["name"])
        unknown = set(self.server["faults"]) - SERVER_FAULTS
        if unknown:
            raise ScenarioError("server: unknown faults %s" % sorted(unknown))


class AddressPlan:
    """Which address each party uses, in one /16.

    .0.1 is the technician PC (or, on loopback, the probe listener), .0.2 the
    update server, devices count up from .1.1 (250 per /24), and addresses
    that devices move to after a reboot count up from .200.1.
    """

    def __init__(self, network):
        net = ipaddress.ip_network(network, strict=False)
        if net.prefixlen > 16:
            raise ScenarioError("the address plan needs a /16 or larger: %s" % network)
        self.network = net
        self.prefixlen = net.prefixlen
        self._base = int(net.network_address)
        self._spare = 0

    def _at(self, offset):
        return str(ipaddress.ip_address(self._base + offset))

    def pc(self):
        return self._at(1)

    def server(self):
        return self._at(2)

    def device(self, index):
        return self._at(256 * (1 + index // 250) + 1 + index % 250)

    def next_spare(self):
        self._spare += 1
        k = self._spare - 1
        return self._at(256 * (200 + k // 250) + 1 + k % 250)
