#!/usr/bin/python3
"""Simulator tests that need no root: scenario files, datagram layout, and
the loopback mode (devices on 127.x addresses, probes sent to an injected
address, high ports) with the faults that the LAN self-test leaves out."""

import hashlib
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIM_DIR = os.path.dirname(HERE)
SCENARIOS = os.path.join(os.path.dirname(SIM_DIR), "scenarios")
sys.path.insert(0, HERE)
sys.path.insert(0, SIM_DIR)

import simclient as sc  # noqa: E402
from zefosim import announcement  # noqa: E402
from zefosim.scenario import DEVICE_FAULTS, SERVER_FAULTS, Scenario, version_tuple  # noqa: E402

NET_BYTE = 100 + os.getpid() % 100  # a /16 of 127/8 of our own: parallel runs do not meet
NET = "127.%d.0.0/16" % NET_BYTE
PORTS = {"http": 18780, "ftp": 18721, "server": 18781, "probe": 18754}

LOOPBACK_SCENARIO = {
    "release": {"firmware_size": 65536, "firmware_seed": "loopback"},
    "device_defaults": {"build_info": "1.4-2000", "piece_delay": 0.05, "reboot_seconds": 0.3},
    "server": {"faults": {"cut_mid_download": 0.25}},
    "devices": [
        {"name": "Plain"},
        {"name": "Malformed", "faults": {"json_malformed": True}},
        {"name": "Oversized", "faults": {"json_oversized": {"size": 300000}}},
        {"name": "Slow", "faults": {"http_slow": {"seconds": 0.2}}},
        {"name": "StallInstall", "faults": {"install_stall": {"after_piece": 1}}},
        {"name": "StallFtp", "faults": {"ftp_stall": {"after_bytes": 8192}}},
        {"name": "Shifter", "system_length": 4, "system_pos": 1,
         "faults": {"returns_with_new_position": True}},
        {"name": "NoEffect", "faults": {"install_without_effect": True}},
        {"name": "EndsEarly", "faults": {"install_answer_ends_early": True}},
    ],
}


class ScenarioFiles(unittest.TestCase):
    def load(self, name):
        return Scenario.load(os.path.join(SCENARIOS, name))

    def test_every_scenario_file_loads(self):
        for name in sorted(os.listdir(SCENARIOS)):
            if name.endswith(".json"):
                with self.subTest(scenario=name):
                    self.assertTrue(self.load(name).devices)

    def test_mixed8_has_old_current_and_a_shared_system(self):
        sc8 = self.load("mixed8.json")
        self.assertEqual(len(sc8.devices), 8)
        builds = [version_tuple(d["build_info"]) for d in sc8.devices]
        release = version_tuple(sc8.release_version())
        self.assertTrue(any(b[:2] < (1, 4) for b in builds))
        self.assertTrue(any(b == release for b in builds))
        self.assertTrue(any(b[:2] == (1, 4) and b < release for b in builds))
        shared = [d for d in sc8.devices if d["system_length"] == 2]
        self.assertEqual(sorted(d["system_pos"] for d in shared), [0, 1])

    def test_fault_scenarios_cover_every_fault(self):
        used = set()
        for name in ("faults.json", "verify-faults.json"):
            for d in self.load(name).devices:
                used |= set(d["faults"])
        self.assertEqual(used, DEVICE_FAULTS)
        server = set()
        for name in os.listdir(SCENARIOS):
            if name.startswith("server-"):
                server |= set(self.load(name).server["faults"])
        self.assertEqual(server | {"slow"}, SERVER_FAULTS)

    def test_fleet120_has_distinct_devices(self):
        fleet = self.load("fleet120.json")
        self.assertEqual(len(fleet.devices), 120)
        self.assertEqual(len({d["mac"] for d in fleet.devices}), 120)
        self.assertEqual({d["serial"][:2] for d in fleet.devices},
                         {"30", "80", "81", "82", "83", "84"})

    def test_announcement_layout(self):
        data = announcement.pack("0A:FF:00:01:02:03", 2, 5, "Left")
        self.assertEqual(data[:6], b"INX_DR")
        self.assertEqual(data[6:12], bytes([0x0A, 0xFF, 0, 1, 2, 3]))
        self.assertEqual((data[14], data[15]), (2, 5))
        self.assertEqual(data[12:14] + data[16:28], bytes(14))
        self.assertEqual(data[28:], b"Left\x00")
        long_name = announcement.pack("00:00:00:00:00:01", 0, 1, "N" * 40, terminator=False)
        self.assertEqual(long_name[28:], b"N" * 31)


class Loopback(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        scenario = os.path.join(cls.tmp.name, "scenario.json")
        with open(scenario, "w", encoding="utf-8") as f:
            json.dump(LOOPBACK_SCENARIO, f)
        cls.record = os.path.join(cls.tmp.name, "recording.jsonl")
        ready = os.path.join(cls.tmp.name, "ready.json")
        cls.control = os.path.join(cls.tmp.name, "control.sock")
        cls.probe_addr = ("127.%d.0.1" % NET_BYTE, PORTS["probe"])
        cls.sim = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SIM_DIR, "zefo_sim.py"), "--scenario", scenario,
             "--loopback", "--loopback-net", NET, "--record", cls.record,
             "--ready-file", ready, "--control", cls.control,
             "--probe-listen", "%s:%d" % cls.probe_addr, "--http-port", str(PORTS["http"]),
             "--ftp-port", str(PORTS["ftp"]), "--server-port", str(PORTS["server"])])
        deadline = time.monotonic() + 20
        while not os.path.exists(ready):
            if cls.sim.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the simulator did not come up")
            time.sleep(0.05)
        with open(ready, encoding="utf-8") as f:
            cls.info = json.load(f)
        cls.rec = sc.Recording(cls.record)
        cls.ctl = sc.Control(cls.control)
        cls.prober = sc.Prober(bind=("127.0.0.1", 0), target=cls.probe_addr)

    @classmethod
    def tearDownClass(cls):
        cls.prober.close()
        cls.sim.terminate()
        cls.sim.wait(timeout=10)
        cls.tmp.cleanup()

    def ip(self, name):
        return next(d["ip"] for d in self.info["devices"] if d["name"] == name)

    def post(self, name, action, timeout=5.0):
        return sc.post(self.ip(name), action, port=PORTS["http"], timeout=timeout)

    def test_injected_probe_is_answered_to_the_prober(self):
        self.prober.probe()
        got = self.prober.collect(1.0, want=len(self.info["devices"]))
        self.assertEqual(sorted(a[0] for _, a in got),
                         sorted(d["ip"] for d in self.info["devices"]))
        me = "127.0.0.1:%d" % self.prober.sock.getsockname()[1]
        probe = self.rec.wait_for("probe_received", peer=me)[-1]
        self.assertEqual(probe["to"], self.probe_addr[0])
        sent = [e for e in self.rec.wait_for("announcement_sent", count=len(got), peer=me)
                if e["seq"] > probe["seq"] and e["reason"] == "probe"]
        self.assertEqual(sorted(e["ip"] for e in sent), sorted(a[0] for _, a in got))

    def test_document_faults(self):
        with self.assertRaises(ValueError):
            json.loads(self.post("Malformed", 200)[1])
        status, body = self.post("Oversized", 200)
        self.assertGreater(len(body), 300000)
        self.assertEqual(json.loads(body)["serial"], "30200003")
        self.assertEqual(self.post("Slow", 200)[0], 200)

    def test_installation_stall_keeps_the_connection_silent(self):
        head, reads, closed = sc.install(self.ip("StallInstall"), PORTS["http"], timeout=1.0)
        self.assertFalse(closed)
        self.assertEqual(len(self.rec.wait_for("install_piece", device="StallInstall")), 2)
        self.assertTrue(self.rec.wait_for("install_stall", device="StallInstall"))
        self.assertEqual(self.rec.wait_for("install_end", device="StallInstall")[-1]["outcome"],
                         "stalled")

    def test_ftp_stall_mid_upload(self):
        ftp = sc.ftp_login(self.ip("StallFtp"), PORTS["ftp"], timeout=1.0)
        with self.assertRaises(OSError):
            sc.ftp_store(ftp, "firmware.zefo", os.urandom(4 << 20))
        ftp.close()
        stall = self.rec.wait_for("ftp_stall", device="StallFtp")
        self.assertGreaterEqual(stall[-1]["bytes"], 8192)
        self.assertFalse(self.rec.events("file_stored", device="StallFtp"))

    def test_download_cut_mid_way(self):
        path = "/RX58-Remote-Updater/ZEFO_Firmware/" + self.info["release"]["file_name"]
        conn = http.client.HTTPConnection(self.info["server"]["ip"], PORTS["server"], timeout=5)
        conn.request("GET", path)
        resp = conn.getresponse()
        self.assertEqual(int(resp.getheader("Content-Length")), self.info["release"]["size"])
        with self.assertRaises(http.client.IncompleteRead):
            resp.read()
        conn.close()
        self.assertTrue(self.rec.wait_for("http_response", role="server", outcome="cut"))

    def test_reboot_announces_to_the_prober_with_a_new_position(self):
        self.prober.probe()
        self.prober.collect(0.3)
        ftp = sc.ftp_login(self.ip("Shifter"), PORTS["ftp"])
        firmware = hashlib.shake_256(b"loopback").digest(65536)
        sc.ftp_store(ftp, "firmware.zefo", firmware)
        self.assertTrue(self.rec.wait_for("file_stored", device="Shifter")[-1]["matches_release"])
        sc.install(self.ip("Shifter"), PORTS["http"])
        back = [d for d, a in self.prober.collect(3.0, want=10) if a[0] == self.ip("Shifter")]
        self.assertTrue(back)
        self.assertEqual(sc.decode_announcement(back[0])["system_pos"], 2)
        self.assertEqual(self.rec.wait_for("device_returned", device="Shifter")[-1]["build_info"],
                         self.info["release"]["version"])
        ftp.close()

    def upload_release_firmware(self, name):
        ftp = sc.ftp_login(self.ip(name), PORTS["ftp"])
        sc.ftp_store(ftp, "firmware.zefo", hashlib.shake_256(b"loopback").digest(65536))
        self.assertTrue(self.rec.wait_for("file_stored", device=name)[-1]["matches_release"])
        return ftp

    def test_install_without_effect_restarts_with_the_old_build(self):
        ftp = self.upload_release_firmware("NoEffect")
        head, reads, closed = sc.install(self.ip("NoEffect"), PORTS["http"])
        self.assertTrue(closed)
        self.assertIn(b"ubifs is ready", b"".join(piece for _, piece in reads))
        self.assertFalse(self.rec.wait_for("reboot", device="NoEffect")[-1]["installed"])
        back = self.rec.wait_for("device_returned", device="NoEffect")
        self.assertEqual(back[-1]["build_info"], "1.4-2000")
        ftp.close()

    def test_install_answer_ending_early_leaves_the_device_running_unchanged(self):
        ftp = self.upload_release_firmware("EndsEarly")
        head, reads, closed = sc.install(self.ip("EndsEarly"), PORTS["http"])
        self.assertTrue(closed)
        answer = b"".join(piece for _, piece in reads)
        self.assertIn(b"Update Script", answer)
        self.assertNotIn(b"ubifs is ready", answer)
        self.assertEqual(self.rec.wait_for("install_end", device="EndsEarly")[-1]["outcome"],
                         "ended_early")
        time.sleep(0.5)  # longer than the scenario's reboot silence
        self.assertFalse(self.rec.events("reboot", device="EndsEarly"))
        self.assertEqual(json.loads(self.post("EndsEarly", 200)[1])["build_info"], "1.4-2000")
        ftp.close()

    def test_control_channel_sets_fields_and_rejects_unknown_faults(self):
        self.ctl.send(cmd="set", device="Plain", field="build_info", value="1.2-1000")
        self.assertEqual(json.loads(self.post("Plain", 200)[1])["build_info"], "1.2-1000")
        with self.assertRaises(RuntimeError):
            self.ctl.fault("Plain", "no_such_fault")
        names = [d["name"] for d in self.ctl.send(cmd="devices")["devices"]]
        self.assertEqual(names, [d["name"] for d in LOOPBACK_SCENARIO["devices"]])


if __name__ == "__main__":
    unittest.main()
