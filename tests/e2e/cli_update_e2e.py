#!/usr/bin/env python3
"""zefoctl update in the virtual LAN (mixed8): --mac updates that device
alone; --all-outdated updates exactly the devices the window would mark and
each is verified with the release's build; a second run has nothing to do; a
faulty device gives exit 1 with its error in the JSON; Ctrl-C while a job's
transfer runs stops the run with exit 1 and leaves the run in the window's
history as interrupted. The tests run in this order on one fleet.

    cli_update_e2e.py ZEFOCTL [unittest args]
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "sim"))
import simcontrol  # noqa: E402

SCHEMA_PATH = os.path.join(HERE, "..", "..", "docs", "zefoctl.schema.json")
ZEFOCTL = None  # set from argv


def recorded(since=0):
    events = []
    with open(os.environ["ZEFO_SIM_RECORDING"]) as f:
        for line in f:
            if line.strip():
                e = json.loads(line)
                if e["seq"] > since:
                    events.append(e)
    return events


def last_seq():
    events = recorded()
    return events[-1]["seq"] if events else 0


def sim_control(request):
    return simcontrol.request(request)


def version_key(text):
    return [int(n) for n in re.findall(r"\d+", text)[:4]] + [0] * 4


class ZefoctlUpdate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCHEMA_PATH) as f:
            schema = json.load(f)
        cls.validator = jsonschema.Draft202012Validator(schema)
        cls.event_validator = jsonschema.Draft202012Validator(
            {"$ref": "#/$defs/progress_event", "$defs": schema["$defs"]})
        cls.home = tempfile.TemporaryDirectory()
        with open(os.environ["ZEFO_SIM_INFO"]) as f:
            cls.info = json.load(f)
        cls.release = cls.info["release"]["version"]

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()

    def env(self):
        env = dict(os.environ, HOME=self.home.name)
        env.pop("XDG_DATA_HOME", None)
        return env

    def update(self, *args):
        r = subprocess.run([ZEFOCTL, "update", "--json", "--wait", "3", *args],
                           capture_output=True, text=True, timeout=400, env=self.env())
        doc = json.loads(r.stdout)
        self.validator.validate(doc)
        for line in r.stderr.splitlines():
            self.event_validator.validate(json.loads(line))
        return r.returncode, doc, r.stderr

    def outdated(self):
        newest = version_key(self.release)
        return sorted(d["mac"] for d in self.info["devices"]
                      if version_key(d["build_info"]) < newest)

    def test_1_mac_updates_that_device_alone_though_others_are_marked(self):
        chosen = self.outdated()[0]
        before = last_seq()
        code, doc, err = self.update("--mac", chosen)
        self.assertEqual(code, 0, err)
        self.assertEqual([(d["mac"], d["result"], d["verification"]) for d in doc["devices"]],
                         [(chosen, "updated", "verified")])
        stored = [e["device"] for e in recorded(before) if e["event"] == "file_stored"]
        self.assertEqual(stored, [d["name"] for d in self.info["devices"] if d["mac"] == chosen])

    def test_2_all_outdated_updates_what_the_window_would_mark_then_nothing_to_do(self):
        marked = set(self.outdated()[1:])  # the first one was updated alone
        before = last_seq()
        code, doc, err = self.update("--all-outdated")
        self.assertEqual(code, 0, err)
        self.assertTrue(doc["changed"])
        self.assertFalse(doc["failed"])
        self.assertEqual({d["mac"] for d in doc["devices"]}, marked)
        for d in doc["devices"]:
            with self.subTest(device=d["name"]):
                self.assertEqual(d["result"], "updated")
                self.assertEqual(d["verification"], "verified")
                self.assertEqual(d["build_info"], self.release)
                self.assertEqual(d["progress"], "Reset OK")
        stored = {e["device"] for e in recorded(before)
                  if e["event"] == "file_stored" and e["matches_release"]}
        names = {d["name"] for d in self.info["devices"] if d["mac"] in marked}
        self.assertEqual(stored, names)

        code, doc, err = self.update("--all-outdated")
        self.assertEqual(code, 0, err)
        self.assertTrue(doc["nothing_to_do"])
        self.assertFalse(doc["changed"])
        self.assertEqual(doc["devices"], [])

    def test_3_a_faulty_device_gives_exit_1_and_its_error(self):
        faulty, healthy = self.info["devices"][0], self.info["devices"][1]
        sim_control({"cmd": "fault", "device": faulty["mac"], "fault": "ftp_login_refused",
                     "value": True})
        try:
            code, doc, err = self.update("--mac", faulty["mac"], healthy["mac"])
        finally:
            sim_control({"cmd": "fault", "device": faulty["mac"], "fault": "ftp_login_refused",
                         "value": None})
        self.assertEqual(code, 1, err)
        self.assertTrue(doc["failed"])
        self.assertTrue(doc["changed"])
        results = {d["mac"]: d for d in doc["devices"]}
        self.assertEqual(results[healthy["mac"]]["result"], "updated")
        self.assertEqual(results[healthy["mac"]]["verification"], "verified")
        self.assertEqual(results[faulty["mac"]]["result"], "failed")
        self.assertEqual(results[faulty["mac"]]["verification"], "job_failed")
        self.assertTrue(results[faulty["mac"]]["error"].startswith("ERROR!"),
                        results[faulty["mac"]])

    def test_4_ctrl_c_during_the_installation_stops_the_run_with_exit_1(self):
        # The upload of the small test firmware is over in a moment; a device
        # whose installation answer stalls keeps its job's transfer open.
        device = self.info["devices"][2]
        sim_control({"cmd": "fault", "device": device["mac"], "fault": "install_stall",
                     "value": {"after_piece": 1}})
        try:
            before = last_seq()
            p = subprocess.Popen([ZEFOCTL, "update", "--json", "--wait", "2", "--mac", device["mac"]],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 env=self.env())
            # Wait (bounded) until the device's answer has stalled, then Ctrl-C.
            deadline = time.monotonic() + 60
            stalled = False
            while not stalled and time.monotonic() < deadline and p.poll() is None:
                stalled = any(e["event"] == "install_stall" and e["device"] == device["name"]
                              for e in recorded(before))
                time.sleep(0.2)
            self.assertTrue(stalled, "the installation never stalled")
            p.send_signal(signal.SIGINT)
            out, _ = p.communicate(timeout=30)
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()
            sim_control({"cmd": "fault", "device": device["mac"], "fault": "install_stall",
                         "value": None})
        self.assertEqual(p.returncode, 1)
        doc = json.loads(out)
        self.validator.validate(doc)
        self.assertTrue(doc["interrupted"])
        self.assertTrue(doc["failed"])
        self.assertEqual([(d["result"], d["verification"]) for d in doc["devices"]],
                         [("stopped", "pending")])
        # The window's history, read back by `zefoctl history`: the run was
        # never ended, so it reads as interrupted, with the device's last state;
        # the runs before it ended with every device verified.
        r = subprocess.run([ZEFOCTL, "history", "--json", "--runs", "2"], capture_output=True,
                           text=True, timeout=60, env=self.env())
        self.assertEqual(r.returncode, 0, r.stderr)
        history = json.loads(r.stdout)
        self.validator.validate(history)
        stopped, before = history["runs"]
        self.assertTrue(stopped["interrupted"])
        self.assertIsNone(stopped["ended"])
        self.assertEqual([(d["mac"], d["final"]) for d in stopped["devices"]],
                         [(device["mac"], False)])
        self.assertFalse(before["interrupted"])
        self.assertIsNotNone(before["ended"])


if __name__ == "__main__":
    if "ZEFO_SIM_INFO" not in os.environ:
        print("runs inside tools/lan/run-in-lan.sh; skipped")
        sys.exit(77)
    ZEFOCTL = sys.argv.pop(1)
    unittest.main(verbosity=2)
