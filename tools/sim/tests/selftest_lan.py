#!/usr/bin/python3
"""Self-test run inside the virtual LAN (by run_lan_selftest.py).

Plays the program's part from the PC namespace against the scenario
selftest.json: broadcast probe, information request, update server by host
name, FTP uploads into the log-in directory and "/update", installation
stream, reboot and return, and faults switched through the control channel.
Asserts on the answers and on the recording. Writes the run's names to the
file given as first argument so the caller can check the teardown.
"""

import hashlib
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simclient as sc  # noqa: E402

INFO = json.load(open(os.environ["ZEFO_SIM_INFO"], encoding="utf-8"))
REC = sc.Recording(os.environ["ZEFO_SIM_RECORDING"])
CTL = sc.Control(os.environ["ZEFO_SIM_CONTROL"])
FIRMWARE = open(os.environ["ZEFO_SIM_FIRMWARE"], "rb").read()
PC = INFO["pc_address"]
DEV = {d["name"]: d for d in INFO["devices"]}
REBOOT = 1.5  # selftest.json's reboot_seconds


def ip(name):
    return DEV[name]["ip"]


class LanSelfTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prober = sc.Prober()

    @classmethod
    def tearDownClass(cls):
        cls.prober.close()

    def drain(self):
        self.prober.collect(0.05)

    def probe(self, seconds=1.0, want=None):
        self.drain()
        self.prober.probe()
        return self.prober.collect(seconds, want)

    def wait_boot_announcement(self, seconds):
        """The broadcast a device sends when it is back (no probe needed)."""
        return self.prober.collect(seconds, want=1)

    def upload_and_install(self, name, remote, data=FIRMWARE):
        ftp = sc.ftp_login(ip(name))
        self.assertTrue(sc.ftp_store(ftp, remote, data).startswith("226"))
        head, reads, closed = sc.install(ip(name))
        return ftp, head, reads, closed

    # --- discovery

    def test_broadcast_probe_is_answered_by_each_device_from_its_own_address(self):
        got = self.probe(want=len(DEV))
        self.assertEqual(sorted(a for _, a in got),
                         sorted((d["ip"], 9454) for d in DEV.values()))
        by_ip = {a[0]: sc.decode_announcement(d) for d, a in got}
        for name, dev in DEV.items():
            with self.subTest(device=name):
                ann = by_ip[dev["ip"]]
                self.assertEqual(ann["mac"], dev["mac"])
                self.assertEqual(ann["name"], name)
                self.assertEqual((ann["system_pos"], ann["system_length"]),
                                 (dev["system_pos"], dev["system_length"]))
        self.assertEqual(by_ip[ip("Twin")]["mac"], DEV["Spare"]["mac"])  # duplicate_mac
        raw = [d for d, a in got if a[0] == ip("NoZeroNameOfExactly31Characters")][0]
        self.assertEqual(len(raw), 28 + 31)
        self.assertFalse(raw.endswith(b"\x00"))
        self.assertTrue(REC.wait_for("probe_received", peer="%s:9454" % PC,
                                     to="255.255.255.255"))
        sent = REC.wait_for("announcement_sent", peer="%s:9454" % PC, device="Old13")
        self.assertEqual(sent[0]["ip"], ip("Old13"))

    def test_datagrams_other_than_the_probe_are_ignored(self):
        self.drain()
        self.prober.sock.sendto(b"INX-DC\x00", ("255.255.255.255", 9454))
        self.assertEqual(self.prober.collect(0.4), [])
        self.assertTrue(REC.wait_for("udp_ignored", hex=b"INX-DC\x00".hex()))

    # --- information request and update server

    def test_information_document_has_the_fourteen_entries(self):
        status, body = sc.post(ip("Old13"), 200)
        self.assertEqual(status, 200)
        doc = json.loads(body)
        numbers = {"system_length", "system_pos", "system_master_id", "user_length", "user_pos"}
        self.assertEqual(set(doc), set(sc_keys()))
        for key, value in doc.items():
            self.assertIsInstance(value, int if key in numbers else str, key)
        self.assertEqual((doc["serial"], doc["build_info"], doc["system_pos"]),
                         ("81100002", "1.3-2000", 1))
        req = REC.wait_for("http_request", device="Old13", query="action=200")[-1]
        self.assertEqual((req["method"], req["peer_ip"], req["role"]), ("POST", PC, "device"))

    def test_update_server_serves_release_and_firmware_by_host_name(self):
        base = "http://updates.zefo.example/RX58-Remote-Updater/ZEFO_Firmware/"
        status, text = sc.get(base + "ZEFOInfo")
        self.assertEqual(status, 200)
        lines = text.split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        self.assertNotIn(b"\n", b"".join(lines))
        values = dict(line.decode().split("=", 1) for line in lines[:-1])
        self.assertEqual(values["Blocked"], "false")
        self.assertEqual(values["ZEOF T4 FileSize"], str(len(FIRMWARE)))
        self.assertEqual(values["ZEFO T4 Build Info"] + "-" + values["ZEFO T4 Build Minor"],
                         INFO["release"]["version"])
        status, blob = sc.get(base + values["ZEFO T4 FileName"])
        self.assertEqual((status, hashlib.sha256(blob).hexdigest()),
                         (200, INFO["release"]["sha256"]))
        files = [e["file"] for e in REC.events("http_request", role="server", peer_ip=PC)]
        self.assertIn("release", files)
        self.assertIn("firmware", files)

    # --- upload, installation, reboot

    def test_upload_into_login_dir_install_and_return_with_new_build(self):
        ftp = sc.ftp_login(ip("Old14"))
        self.assertEqual(ftp.pwd(), "/home/zefo")
        with self.assertRaises(Exception):  # "/update" is absolute, not below the log-in dir
            ftp.cwd("update")
        sc.ftp_store(ftp, "firmware.zefo", FIRMWARE)
        stored = REC.wait_for("file_stored", device="Old14")[-1]
        self.assertEqual((stored["path"], stored["size"], stored["matches_release"]),
                         ("/home/zefo/firmware.zefo", len(FIRMWARE), True))
        self.assertEqual(stored["peer_ip"], PC)
        head, reads, closed = sc.install(ip("Old14"))  # FTP control stays open meanwhile
        self.assertTrue(head.startswith(b"HTTP/1.1 200"))
        self.assertTrue(closed)
        self.check_streamed(reads, "Old14")
        self.assertEqual([a for _, a in self.probe(0.4) if a[0] == ip("Old14")], [],
                         "a rebooting device must not answer probes")
        self.assertFalse(sc.tcp_answers(ip("Old14"), 80, timeout=0.3))
        back = self.wait_boot_announcement(3.0 + 3)  # Old14 stays silent longer
        self.assertEqual([a[0] for _, a in back], [ip("Old14")])
        self.assertEqual(json.loads(sc.post(ip("Old14"), 200)[1])["build_info"],
                         INFO["release"]["version"])
        with self.assertRaises(Exception):  # the reboot dropped the FTP session
            ftp.voidcmd("NOOP")
        ftp.close()
        reboot = REC.events("reboot", device="Old14")[-1]
        self.assertTrue(reboot["installed"])
        ret = REC.events("announcement_sent", device="Old14", reason="boot")[-1]
        self.assertEqual(ret["peer"], "255.255.255.255:9454")

    def check_streamed(self, reads, device):
        texts = [chunk.decode() for _, chunk in reads]
        pieces = [e for e in REC.events("install_piece", device=device)]
        self.assertEqual("".join(texts), "".join(p["text"] for p in pieces))
        self.assertGreater(len(reads), 1, "the pieces must arrive one by one")
        self.assertLess(reads[0][0], pieces[-1]["t"], "first piece read before the last was sent")
        script = next(i for i, t in enumerate(texts) if "Update Script" in t)
        ready = next(i for i, t in enumerate(texts) if "ubifs is ready" in t)
        self.assertLess(script, ready)
        self.assertTrue(all(t.endswith("\r\n") for t in texts))

    def test_upload_into_update_dir_below_1_4(self):
        ftp, head, reads, closed = self.upload_and_install("Old13", "/update/firmware.zefo")
        self.assertEqual(REC.wait_for("file_stored", device="Old13")[-1]["path"],
                         "/update/firmware.zefo")
        self.assertTrue(closed)
        self.assertTrue(self.wait_boot_announcement(REBOOT + 3))
        self.assertEqual(json.loads(sc.post(ip("Old13"), 200)[1])["build_info"],
                         INFO["release"]["version"])
        ftp.close()

    def test_other_file_content_returns_with_the_old_build(self):
        ftp, _, _, closed = self.upload_and_install("Spare", "firmware.zefo", b"not it" * 99)
        self.assertFalse(REC.wait_for("file_stored", device="Spare")[-1]["matches_release"])
        self.assertTrue(self.wait_boot_announcement(REBOOT + 3))
        self.assertEqual(json.loads(sc.post(ip("Spare"), 200)[1])["build_info"], "1.4-2000")
        self.assertFalse(REC.events("reboot", device="Spare")[-1]["installed"])
        ftp.close()

    def test_installation_without_upload_reports_and_stays_up(self):
        head, reads, closed = sc.install(ip("Current"))
        text = b"".join(c for _, c in reads).decode()
        self.assertIn("Update Script", text)
        self.assertIn("not found", text)
        self.assertEqual(REC.wait_for("install_end", device="Current")[-1]["outcome"], "no_file")
        self.assertEqual(sc.post(ip("Current"), 200)[0], 200)
        self.assertFalse(REC.events("reboot", device="Current"))

    def test_device_returns_with_new_address_and_position(self):
        old = ip("Mover")
        ftp, _, _, _ = self.upload_and_install("Mover", "firmware.zefo")
        back = self.wait_boot_announcement(REBOOT + 3)
        self.assertEqual(len(back), 1)
        data, addr = back[0]
        self.assertNotEqual(addr[0], old)
        self.assertEqual(sc.decode_announcement(data)["system_pos"], 1)
        self.assertEqual(json.loads(sc.post(addr[0], 200)[1])["system_pos"], 1)
        self.assertFalse(sc.tcp_answers(old, 80, timeout=0.3))
        ftp.close()

    def test_device_that_never_returns_stays_silent(self):
        ftp, _, _, _ = self.upload_and_install("Ghost", "firmware.zefo")
        self.assertEqual(self.wait_boot_announcement(REBOOT + 0.5), [])
        self.assertEqual([a for _, a in self.probe(0.3) if a[0] == ip("Ghost")], [])
        self.assertFalse(REC.events("reboot", device="Ghost")[-1]["returns"])
        ftp.close()

    # --- faults switched at run time

    def test_device_faults_switched_through_the_control_channel(self):
        name = "Current"
        try:
            CTL.fault(name, "http_500")
            self.assertEqual(sc.post(ip(name), 200)[0], 500)
            CTL.fault(name, "http_500", None)
            CTL.fault(name, "json_missing_entry", "user_pos")
            self.assertNotIn("user_pos", json.loads(sc.post(ip(name), 200)[1]))
            CTL.fault(name, "json_missing_entry", None)
            CTL.fault(name, "http_hang", {"actions": [200]})
            with self.assertRaises(OSError):
                sc.post(ip(name), 200, timeout=0.5)
            self.assertTrue(REC.wait_for("http_response", device=name, outcome="hang"))
            CTL.fault(name, "http_hang", None)
            CTL.fault(name, "ftp_login_refused")
            with self.assertRaises(Exception) as refused:
                sc.ftp_login(ip(name))
            self.assertIn("530", str(refused.exception))
            CTL.fault(name, "ftp_login_refused", None)
            CTL.fault(name, "update_dir_missing")
            ftp = sc.ftp_login(ip(name))
            with self.assertRaises(Exception) as missing:
                sc.ftp_store(ftp, "/update/firmware.zefo", b"x")
            self.assertIn("550", str(missing.exception))
            ftp.close()
        finally:
            for fault in ("http_500", "json_missing_entry", "http_hang", "ftp_login_refused",
                          "update_dir_missing"):
                CTL.fault(name, fault, None)
        self.assertEqual(sc.post(ip(name), 200)[0], 200)

    def test_server_faults_switched_through_the_control_channel(self):
        base = "http://updates.zefo.example/RX58-Remote-Updater/ZEFO_Firmware/"
        try:
            CTL.server_fault("404", "release")
            self.assertEqual(sc.get(base + "ZEFOInfo")[0], 404)
            CTL.server_fault("404", None)
            CTL.server_fault("blocked")
            CTL.server_fault("wrong_size", 5)
            text = sc.get(base + "ZEFOInfo")[1].decode()
            self.assertIn("Blocked=true\r\n", text)
            self.assertIn("ZEOF T4 FileSize=%d\r\n" % (len(FIRMWARE) + 5), text)
            CTL.server_fault("unreachable")
            with self.assertRaises(OSError):
                sc.get(base + "ZEFOInfo", timeout=1.0)
        finally:
            for fault in ("404", "blocked", "wrong_size", "unreachable"):
                CTL.server_fault(fault, None)
        self.assertEqual(sc.get(base + "ZEFOInfo")[0], 200)


def sc_keys():
    return ("mac", "serial", "build_info", "fpga_firmware", "filterversion", "sv_firmware",
            "sw_firmware", "amp_firmware", "system_length", "system_pos", "system_master_id",
            "user_length", "user_pos", "user_master_id")


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        json.dump({"pc_ns": os.environ["ZEFO_SIM_NETNS"], "sim_pid": INFO["pid"],
                   "recording": os.environ["ZEFO_SIM_RECORDING"]}, f)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
