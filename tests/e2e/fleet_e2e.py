#!/usr/bin/env python3
"""The Ansible playbook of tools/fleet against two simulated LANs, each a
"site" reached with a local connection through its own adapter of the PC
(tests/e2e/run-e2e-two-lans.sh): one report on the control machine holds
both sites' devices, a failed device fails its site, and a site with
nothing to do is reported unchanged.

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
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "sim"))
import simcontrol  # noqa: E402

PLAYBOOK = os.path.join(HERE, "..", "..", "tools", "fleet", "update-sites.yml")
ZEFOCTL = None  # set from argv


def load(path):
    with open(path) as f:
        return json.load(f)


def sim_control(path, request):
    return simcontrol.request(request, path)


def version_key(text):
    return [int(n) for n in re.findall(r"\d+", text)[:4]] + [0] * 4


def outdated(info):
    newest = version_key(info["release"]["version"])
    return {d["mac"] for d in info["devices"] if version_key(d["build_info"]) < newest}


class Fleet(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.work.name, "home")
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
        env = dict(os.environ, HOME=self.home, ANSIBLE_HOME=os.path.join(w, "ansible"),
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

    def test_one_report_holds_both_sites_a_failed_device_fails_its_site(self):
        # Site b: one of its outdated devices refuses the upload.
        faulty = sorted(outdated(self.lan2))[0]
        fault = {"cmd": "fault", "device": faulty, "fault": "ftp_login_refused"}
        sim_control(os.environ["ZEFO_SIM_CONTROL2"], dict(fault, value=True))
        result, report = self.play(["--wait", "4"])
        sim_control(os.environ["ZEFO_SIM_CONTROL2"], dict(fault, value=None))
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIsNotNone(report, result.stdout)
        self.assertEqual(set(report["sites"]), {"site-a", "site-b"})
        self.assertEqual(report["failed_sites"], ["site-b"])
        self.assertEqual(sorted(report["changed_sites"]), ["site-a", "site-b"])
        self.assertEqual(report["devices"], len(outdated(self.lan1)) + len(outdated(self.lan2)))
        for site, info in (("site-a", self.lan1), ("site-b", self.lan2)):
            with self.subTest(site=site):
                answer = report["sites"][site]
                results = {d["mac"]: d["result"] for d in answer["devices"]}
                self.assertEqual(set(results), outdated(info))
                for mac, r in results.items():
                    self.assertEqual(r, "failed" if mac == faulty else "updated", mac)
        self.assertEqual(report["sites"]["site-b"]["exit_code"], 1)
        self.assertRegex(result.stdout, r"site-a\s*: ok=\d+\s+changed=1\s+unreachable=0\s+failed=0")
        self.assertRegex(result.stdout, r"site-b\s*: ok=\d+\s+changed=1\s+unreachable=0\s+failed=1")

        # The fault gone, only the failed device is left to do; site a has
        # nothing to do and Ansible reports it unchanged.
        result, report = self.play(["--wait", "4"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(report["failed_sites"], [])
        self.assertEqual(report["changed_sites"], ["site-b"])
        self.assertTrue(report["sites"]["site-a"]["nothing_to_do"])
        self.assertEqual([d["mac"] for d in report["sites"]["site-b"]["devices"]], [faulty])
        self.assertRegex(result.stdout, r"site-a\s*: ok=\d+\s+changed=0")

if __name__ == "__main__":
    if "ZEFO_SIM_INFO2" not in os.environ:
        print("runs inside tests/e2e/run-e2e-two-lans.sh; skipped")
        sys.exit(77)
    ZEFOCTL = sys.argv.pop(1)
    unittest.main(verbosity=2)
