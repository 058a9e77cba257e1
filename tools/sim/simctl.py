#!/usr/bin/python3
"""Switches faults and reads device state of a running simulator.

  simctl.py [--control SOCKET] devices
  simctl.py fault DEVICE FAULT [JSON]        (JSON defaults to true; null turns it off)
  simctl.py server-fault FAULT [JSON]
  simctl.py set DEVICE FIELD JSON
  simctl.py reboot DEVICE
  simctl.py raw '{"cmd": "ping"}'

SOCKET defaults to $ZEFO_SIM_CONTROL (set inside run-in-lan.sh's command).
"""

import argparse
import json
import os
import sys

import simcontrol


def value(text):
    try:
        return json.loads(text)
    except ValueError:
        return text  # a bare word is a string


def main(argv):
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--control", default=os.environ.get("ZEFO_SIM_CONTROL"))
    p.add_argument("command", choices=["devices", "fault", "server-fault", "set", "reboot", "raw"])
    p.add_argument("args", nargs="*")
    opts = p.parse_args(argv)
    if not opts.control:
        p.error("no control socket: give --control or set ZEFO_SIM_CONTROL")
    a = opts.args
    try:
        req = {
            "devices": lambda: {"cmd": "devices"},
            "fault": lambda: {"cmd": "fault", "device": a[0], "fault": a[1],
                              "value": value(a[2]) if len(a) > 2 else True},
            "server-fault": lambda: {"cmd": "server_fault", "fault": a[0],
                                     "value": value(a[1]) if len(a) > 1 else True},
            "set": lambda: {"cmd": "set", "device": a[0], "field": a[1], "value": value(a[2])},
            "reboot": lambda: {"cmd": "reboot", "device": a[0]},
            "raw": lambda: json.loads(a[0]),
        }[opts.command]()
    except IndexError:
        p.error("missing arguments for %s" % opts.command)
    answer = simcontrol.request(req, opts.control, timeout=10)
    print(json.dumps(answer, indent=1))
    return 0 if answer.get("ok") else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
