#!/usr/bin/env python3
"""The Ansible playbook of tools/fleet against two simulated LANs, each a
"site" reached with a local connection through its own adapter of the PC
(tests/e2e/run-e2e-two-lans.sh): one report on the control machine holds
both sites' devices.

    fleet_e2e.py ZEFOCTL [unittest args]
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PLAYBOOK = os.path.join(HERE, "..", "..", "tools", "fleet", "update-sites.yml")
ZEFOCTL = None  # set from argv


def load(path):
    with open(path) as f:
        return json.load(f)


def version_key(text):
    return [int(n) for n in re.findall(r"\d+", text)[:4]] + [0] * 4


def outdated(info):
    newest = version_key(info["release"]["version"])
    return {d["mac"] for d in info["devices"] if version_key(d["build_info"]) < newest}


class Fleet(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.lan1 = load(os.environ["ZEFO_SIM_INFO"])
        self.lan2 = load(os.environ["ZEFO_SIM_INFO2"])

    def tearDown(self):
        self.work.cleanup()

    def play(self, extra_args):
        w = self.work.name
        inventory = {"zefo_sites": {
            "hosts": {"site-a": {"zefo_adapter": self.lan1["pc_address"]},
                      "site-b": {"zefo_adapter": self.lan2["pc_address"]}},
            "vars": {"ansible_connection": "local",
                     "ansible_python_interpreter": "/usr/bin/python3",
                     "zefo_zefoctl": ZEFOCTL,
                     "zefo_extra_args": extra_args,
                     # One PC plays both sites: one discovery port, one at a time.
                     "zefo_batch": 1}}}
        with open(os.path.join(w, "inventory.json"), "w") as f:
            json.dump(inventory, f)
        env = dict(os.environ, HOME=os.path.join(w, "home"), ANSIBLE_HOME=os.path.join(w, "ansible"),
                   ANSIBLE_LOCAL_TEMP=os.path.join(w, "tmp"), ANSIBLE_NOCOLOR="1",
                   ANSIBLE_RETRY_FILES_ENABLED="0")
        env.pop("XDG_DATA_HOME", None)
        result = subprocess.run(
            ["ansible-playbook", "-i", os.path.join(w, "inventory.json"), PLAYBOOK,
             "-e", "zefo_report=" + os.path.join(w, "report")],
            capture_output=True, text=True, env=env, timeout=400)
        report_path = os.path.join(w, "report", "fleet-report.json")
        report = load(report_path) if os.path.exists(report_path) else None
        return result, report

    def test_one_report_holds_both_sites_devices(self):
        result, report = self.play(["--check", "--wait", "4"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIsNotNone(report, result.stdout)
        self.assertEqual(set(report["sites"]), {"site-a", "site-b"})
        self.assertEqual(report["failed_sites"], [])
        self.assertEqual(report["changed_sites"], [])
        for site, info in (("site-a", self.lan1), ("site-b", self.lan2)):
            with self.subTest(site=site):
                answer = report["sites"][site]
                self.assertEqual(answer["exit_code"], 0)
                self.assertEqual({d["mac"] for d in answer["devices"]}, outdated(info))
        self.assertEqual(report["devices"], len(outdated(self.lan1)) + len(outdated(self.lan2)))
        # Nothing changed, so Ansible reports nothing changed.
        self.assertRegex(result.stdout, r"site-a\s*: ok=\d+\s+changed=0")


if __name__ == "__main__":
    if "ZEFO_SIM_INFO2" not in os.environ:
        print("runs inside tests/e2e/run-e2e-two-lans.sh; skipped")
        sys.exit(77)
    ZEFOCTL = sys.argv.pop(1)
    unittest.main(verbosity=2)
