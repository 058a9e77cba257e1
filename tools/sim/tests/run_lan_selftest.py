#!/usr/bin/python3
"""Runs the simulator's self-test in a virtual LAN and checks the teardown.

1. run-in-lan.sh with selftest.json runs selftest_lan.py in the PC namespace;
   its exit code is the test result.
2. After it returns: neither namespace, nor its /etc/netns directory, nor
   the simulator process, nor a new host link is left.
3. The same after run-in-lan.sh is interrupted (SIGINT to its process group,
   as Ctrl-C does) while its command still runs.
Needs root (network namespaces); without it the test is skipped (exit 77).
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(os.path.dirname(HERE))
RUN_IN_LAN = os.path.join(TOOLS, "lan", "run-in-lan.sh")
SCENARIO = os.path.join(HERE, "selftest.json")
SKIP = 77


def host_links():
    out = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    return {line.split(":")[1].strip().split("@")[0] for line in out.splitlines()}


def namespaces():
    out = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.strip()}


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def leftovers(pc_ns, sim_pid, links_before):
    lan_ns = pc_ns[: -len("-pc")] + "-lan"
    problems = []
    for ns in (pc_ns, lan_ns):
        if ns in namespaces():
            problems.append("namespace %s left" % ns)
        if os.path.exists("/etc/netns/" + ns):
            problems.append("/etc/netns/%s left" % ns)
    if sim_pid and alive(sim_pid):
        problems.append("simulator process %d left" % sim_pid)
    new_links = {l for l in host_links() - links_before if l == "lan0" or "zefolan" in l}
    if new_links:
        problems.append("host links left: %s" % sorted(new_links))
    return problems


def run_selftest(links_before):
    with tempfile.TemporaryDirectory() as tmp:
        names = os.path.join(tmp, "names.json")
        record = os.path.join(tmp, "recording.jsonl")
        rc = subprocess.run([RUN_IN_LAN, "--scenario", SCENARIO, "--record", record, "--",
                             "/usr/bin/python3", os.path.join(HERE, "selftest_lan.py"), names]
                            ).returncode
        if rc != 0:
            print("self-test in the LAN failed (exit %d); recording tail:" % rc)
            with open(record, encoding="utf-8") as f:
                print("".join(f.readlines()[-30:]))
            return False
        with open(names, encoding="utf-8") as f:
            run = json.load(f)
        with open(record, encoding="utf-8") as f:
            last = json.loads(f.readlines()[-1])
        problems = leftovers(run["pc_ns"], run["sim_pid"], links_before)
        if last["event"] != "sim_stopped":
            problems.append("the simulator did not stop cleanly (last event %s)" % last["event"])
    for p in problems:
        print("teardown: " + p)
    return not problems


def run_interrupted(links_before):
    with tempfile.TemporaryDirectory() as tmp:
        names = os.path.join(tmp, "names.json")
        script = ("import json,os,time; info=json.load(open(os.environ['ZEFO_SIM_INFO'])); "
                  "json.dump({'pc_ns': os.environ['ZEFO_SIM_NETNS'], 'sim_pid': info['pid']}, "
                  "open(%r, 'w')); time.sleep(60)" % names)
        proc = subprocess.Popen([RUN_IN_LAN, "--scenario", SCENARIO, "--",
                                 "/usr/bin/python3", "-c", script], start_new_session=True)
        deadline = time.monotonic() + 20
        while not os.path.exists(names) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)  # let the JSON be written whole
        os.killpg(proc.pid, signal.SIGINT)
        rc = proc.wait(timeout=20)
        if not os.path.exists(names):
            print("interrupt: the command never started")
            return False
        with open(names, encoding="utf-8") as f:
            run = json.load(f)
    problems = leftovers(run["pc_ns"], run["sim_pid"], links_before)
    if rc != 130:
        problems.append("exit code after SIGINT is %d, expected 130" % rc)
    for p in problems:
        print("teardown after interrupt: " + p)
    return not problems


def main():
    if os.geteuid() != 0:
        print("SKIP: the virtual LAN needs root (network namespaces); run ctest as root")
        return SKIP
    links_before = host_links()
    ok = run_selftest(links_before)
    ok = run_interrupted(links_before) and ok
    print("LAN self-test: %s" % ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
