#!/usr/bin/python3
"""Simulated loudspeakers and update server for one scenario.

Usually started by tools/lan/run-in-lan.sh inside a network namespace
(--lan IFACE). For tests outside a namespace use --loopback: devices on
127.x addresses, probes heard on --probe-listen instead of the broadcast.
Runs until SIGTERM or SIGINT.
"""

import argparse
import asyncio
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from zefosim.scenario import Scenario, ScenarioError  # noqa: E402
from zefosim.simulator import Simulator  # noqa: E402


def _host_port(text):
    host, _, port = text.rpartition(":")
    if not host:
        raise argparse.ArgumentTypeError("expected ADDRESS:PORT, got %r" % text)
    return host, int(port)


def _override(text):
    key, sep, value = text.partition("=")
    if not sep:
        raise argparse.ArgumentTypeError("expected KEY=JSON, got %r" % text)
    try:
        return key, json.loads(value)
    except ValueError:
        return key, value  # a bare word is taken as a string


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--scenario", required=True, help="scenario JSON file")
    p.add_argument("--record", help="append one JSON event per line to this file")
    p.add_argument("--set", dest="overrides", action="append", type=_override, default=[],
                   metavar="KEY=JSON",
                   help="override a scenario value, e.g. device_defaults.reboot_seconds=1 "
                        "or devices.0.faults={\"http_500\":true}")
    mode = p.add_mutually_exclusive_group(required=True)
    mode.add_argument("--lan", metavar="IFACE",
                      help="namespace mode: put device and server addresses on IFACE")
    mode.add_argument("--loopback", action="store_true",
                      help="loopback mode: devices on 127.x addresses, no broadcast")
    p.add_argument("--subnet", default="10.254.0.0/16",
                   help="lan mode: .0.1 PC, .0.2 server, devices from .1.1 (default %(default)s)")
    p.add_argument("--loopback-net", default="127.77.0.0/16",
                   help="loopback mode: .0.1 probe listener, .0.2 server, devices from .1.1 "
                        "(default %(default)s)")
    p.add_argument("--probe-listen", type=_host_port, metavar="ADDR:PORT",
                   help="loopback mode: where probes are sent (default .0.1:9454)")
    p.add_argument("--announce-to", type=_host_port, metavar="ADDR:PORT",
                   help="loopback mode: where a device coming back from a reboot announces "
                        "itself (default: the last prober)")
    p.add_argument("--http-port", type=int, default=80)
    p.add_argument("--ftp-port", type=int, default=21)
    p.add_argument("--udp-port", type=int, default=None,
                   help="devices' own UDP port (default 9454 in lan mode, any in loopback)")
    p.add_argument("--server-port", type=int, default=80)
    p.add_argument("--control", metavar="SOCKET", help="Unix socket for the control channel")
    p.add_argument("--ready-file", help="written (JSON: addresses, devices, release) when up")
    p.add_argument("--firmware-out", help="also write the release firmware file here")
    p.add_argument("--workdir", help="directory for the devices' FTP trees (default: temporary)")
    opts = p.parse_args(argv)
    if opts.udp_port is None:
        opts.udp_port = 9454 if opts.lan else 0
    return opts


def main(argv=None):
    opts = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        scenario = Scenario.load(opts.scenario, opts.overrides)
    except (OSError, ValueError, ScenarioError) as exc:
        print("zefo-sim: %s: %s" % (opts.scenario, exc), file=sys.stderr)
        return 2
    try:
        asyncio.run(Simulator(scenario, opts).run())
    except OSError as exc:
        print("zefo-sim: %s" % exc, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
