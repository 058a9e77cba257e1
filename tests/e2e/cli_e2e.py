#!/usr/bin/env python3
"""zefoctl in the virtual LAN (tools/lan/run-in-lan.sh): the real program
against the simulated fleet and update server, its JSON checked against
docs/zefoctl.schema.json and its traffic against the simulator's recording.

    cli_e2e.py ZEFOCTL [unittest args]
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA_PATH = os.path.join(HERE, "..", "..", "docs", "zefoctl.schema.json")
ZEFOCTL = None  # set from argv


def sim_info():
    with open(os.environ["ZEFO_SIM_INFO"]) as f:
        return json.load(f)


def recorded(since=0):
    """Events of the recording with seq > since."""
    events = []
    with open(os.environ["ZEFO_SIM_RECORDING"]) as f:
        for line in f:
            line = line.strip()
            if line:
                e = json.loads(line)
                if e["seq"] > since:
                    events.append(e)
    return events


def last_seq():
    events = recorded()
    return events[-1]["seq"] if events else 0


def version_key(text):
    """The leading numbers of a build text, as the version rule orders them."""
    return [int(n) for n in re.findall(r"\d+", text)[:4]] + [0] * 4


class Zefoctl(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCHEMA_PATH) as f:
            cls.schema = json.load(f)
        cls.validator = jsonschema.Draft202012Validator(cls.schema)
        cls.event_validator = jsonschema.Draft202012Validator(
            {"$ref": "#/$defs/progress_event", "$defs": cls.schema["$defs"]})
        cls.home = tempfile.TemporaryDirectory()  # a cache folder of its own
        cls.info = sim_info()

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()

    def run_cli(self, *args, timeout=90):
        env = dict(os.environ, HOME=self.home.name)
        env.pop("XDG_DATA_HOME", None)
        return subprocess.run([ZEFOCTL, *args], capture_output=True, text=True,
                              timeout=timeout, env=env)

    def json_of(self, result):
        """The one document on stdout, checked against the schema; stderr
        lines checked as progress events."""
        doc = json.loads(result.stdout)
        self.validator.validate(doc)
        for line in result.stderr.splitlines():
            self.event_validator.validate(json.loads(line))
        return doc

    def test_bad_input_exits_2_with_one_line_and_sends_nothing(self):
        before = last_seq()
        cases = [
            (["frobnicate"], "unknown command 'frobnicate'"),
            (["list", "--bogus"], "unknown option '--bogus' for list"),
            (["update", "--mac", "00:1B:2C:3D:4E"], "malformed MAC '00:1B:2C:3D:4E'"),
            (["list", "--adapter", "10.254.0.99"], "10.254.0.99 is not an address of this computer"),
            (["update", "--all-outdated", "--firmware", "/nonexistent/x.zefo"],
             "firmware file '/nonexistent/x.zefo' does not exist"),
            (["update", "--all-outdated", "--firmware", "/dev/null"],
             "firmware file '/dev/null' is not a file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_cli(*args, "--json")
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertIn(message, r.stderr)
        time.sleep(0.5)
        self.assertEqual(recorded(before), [], "bad input must send nothing")

    def test_help_and_version(self):
        for args in (["--help"], ["list", "--help"], ["server-check", "--help"],
                     ["update", "--help"], ["--version"]):
            with self.subTest(args=args):
                r = self.run_cli(*args)
                self.assertEqual(r.returncode, 0)
                self.assertTrue(r.stdout.startswith("Usage: zefoctl") or
                                r.stdout.startswith("zefoctl "), r.stdout)

    def test_list_json_is_the_simulated_fleet(self):
        r = self.run_cli("list", "--json", "--wait", "4")
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = self.json_of(r)
        self.assertFalse(doc["changed"])
        self.assertFalse(doc["failed"])
        got = {d["mac"]: (d["ip"], d["name"], d["serial"], d["build_info"],
                          d["system_length"], d["system_position"])
               for d in doc["devices"]}
        want = {d["mac"]: (d["ip"], d["name"], d["serial"], d["build_info"],
                           d["system_length"], d["system_pos"] + 1)
                for d in self.info["devices"]}
        self.assertEqual(got, want)
        self.assertEqual(len(doc["devices"]), len(self.info["devices"]))

    def test_server_check_then_update_check_names_the_outdated_devices(self):
        r = self.run_cli("server-check", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        server = self.json_of(r)["server"]
        release = self.info["release"]
        self.assertEqual(server["outcome"], "ready")
        self.assertEqual(server["status"], "Server Download ready")
        self.assertEqual(server["release_version"], release["version"])
        self.assertEqual(os.path.getsize(server["firmware_file"]), release["size"])

        before = last_seq()
        r = self.run_cli("update", "--all-outdated", "--check", "--json", "--wait", "4")
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = self.json_of(r)
        self.assertTrue(doc["check"])
        self.assertFalse(doc["changed"])
        self.assertEqual(doc["firmware"]["source"], "server")
        newest = version_key(release["version"])
        want = {d["mac"] for d in self.info["devices"] if version_key(d["build_info"]) < newest}
        self.assertEqual({d["mac"] for d in doc["devices"]}, want)
        for d in doc["devices"]:
            with self.subTest(device=d["name"]):
                self.assertEqual(d["target_version"], release["version"])
                self.assertEqual(d["result"], "would_update")
                below_14 = version_key(d["build_before"])[:2] < [1, 4]
                self.assertEqual(d["remote_directory"], "/update" if below_14 else "")
        # Nothing but the update-server check, discovery and information queries.
        for e in recorded(before):
            self.assertNotIn(e["event"], ("ftp_connect", "file_stored", "install_piece"), e)
            if e["event"] == "http_request" and e.get("role") == "device":
                self.assertIn("action=200", e["query"], e)

    def test_a_taken_discovery_port_gives_exit_3_and_no_probe(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        holder.bind(("0.0.0.0", 9454))
        try:
            before = last_seq()
            r = self.run_cli("list", "--json", "--wait", "2")
        finally:
            holder.close()
        self.assertEqual(r.returncode, 3, r.stderr)
        doc = self.json_of(r)
        self.assertTrue(doc["failed"])
        self.assertIn("discovery port 9454", doc["error"])
        self.assertEqual([e for e in recorded(before) if e["event"] == "probe_received"], [])

    def test_update_of_an_unknown_mac_lists_it_and_exits_2(self):
        known = self.info["devices"][0]["mac"]
        r = self.run_cli("update", "--mac", known, "--mac", "02:00:00:00:00:99", "--check",
                         "--wait", "3")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("not found by discovery: 02:00:00:00:00:99", r.stderr)
        self.assertNotIn(known, r.stderr)


if __name__ == "__main__":
    if "ZEFO_SIM_INFO" not in os.environ:
        print("runs inside tools/lan/run-in-lan.sh; skipped")
        sys.exit(77)
    ZEFOCTL = sys.argv.pop(1)
    unittest.main(verbosity=2)
