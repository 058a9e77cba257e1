#!/usr/bin/env bash
# Discovery benchmark: the real main window finding the generated fleet of
# tools/scenarios/fleet120.json (or fleet250.json, a full /24) inside the
# simulated LAN, against a plain
# client (probe, then the information POST to every answering device, 32 at
# a time, libcurl), alternating, in the same run.
#
#   sudo tools/bench/discovery.sh [--build DIR] [--rounds N] [--hang K] [--fleet 120|250]
#
# --build   build directory holding tools/bench/bench_discovery (default: build)
# --fleet   devices in the LAN: 120 (default) or 250
# --rounds  pairs of discoveries per phase (default 3); the order alternates
# --hang    devices that accept the information request and never answer
#           (http_hang), in the second phase (default 2; 0: no second phase)
#
# Reported per phase: time from "Refresh" (discovery start) to all rows
# present, median over the rounds, against the plain client's; the longest
# stall of the UI event loop (late ticks of a 10 ms timer) during those
# rounds, against the same timer with discovery off (the machine's own
# jitter); and the stall with every row present while probes go on every 2 s.
# Once: rows after the update-server check's end started discovery, as at
# start-up; and the window's peak memory (VmHWM) with every row present.
# Goals: all rows within 1.3x the plain client (and, for 120 devices, within
# 2.5 s); no stall above 16 ms (one frame).
# Lines starting "BENCH<TAB>" are for tools/bench/run-all.sh.
# Needs root (network namespaces); the LAN is removed afterwards.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$HERE/common.sh"

if [ "${1:-}" = "--inner" ]; then
  # Inside the technician PC's namespace (started by run-in-lan.sh).
  DRIVER="$2" ROUNDS="$3" HANG="$4" FLEET="$5"
  RESULTS="$(mktemp)"
  trap 'rm -f "$RESULTS"' EXIT
  QT_QPA_PLATFORM=offscreen "$DRIVER" --rounds "$ROUNDS" --hang "$HANG" >"$RESULTS" ||
    { cat "$RESULTS" >&2; echo "discovery: the driver failed" >&2; exit 1; }
  bench_python - "$RESULTS" "$FLEET" <<'PY'
import json, sys
from bench_stats import median
lines = [json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")]
size = int(sys.argv[2])
def pick(phase, who):
    return [l for l in lines if l["phase"] == phase and l["who"] == who]
def fmt(values, f="%.0f"):
    return ", ".join(f % v for v in values)
ok = True
bench = []
startup = pick("healthy", "window-startup")[0]
fleet = startup["expected"]
base_startup = None
for phase in ("healthy", "hang"):
    window, base = pick(phase, "window"), pick(phase, "baseline")
    if not window:
        continue
    idle = pick(phase, "idle")[0]["max_stall_ms"]
    steady = pick(phase, "steady")[0]["max_stall_ms"]
    expected = window[0]["expected"]
    if any(w["rows_ms"] < 0 for w in window + base):
        print("%s: rows missing within the deadline: window %s, plain client %s" %
              (phase, fmt([w["rows"] for w in window], "%d"), fmt([b["rows"] for b in base], "%d")))
        ok = False
        continue
    mw = median(w["rows_ms"] for w in window)
    mb = median(b["rows_ms"] for b in base)
    stall = max(w["max_stall_ms"] for w in window)
    label = "%d devices" % fleet if phase == "healthy" else \
        "%d devices + %d hanging" % (expected, fleet - expected)
    print("%s: %d rounds" % (label, len(window)))
    print("  window, Refresh to all %d rows: median %.0f ms (%s)" %
          (expected, mw, fmt(w["rows_ms"] for w in window)))
    print("  plain client, probe to all %d documents: median %.0f ms (%s)" %
          (expected, mb, fmt(b["rows_ms"] for b in base)))
    print("  ratio window/plain: %.2f; goal at most 1.3: %s" %
          (mw / mb, "met" if mw <= 1.3 * mb else "MISSED"))
    if size == 120:
        print("  goal all rows within 2500 ms: %s" % ("met" if mw <= 2500 else "MISSED"))
    print("  longest UI stall during discovery: %.0f ms (per round: %s); with discovery off: %.0f ms;"
          " goal at most 16 ms: %s" %
          (stall, fmt(w["max_stall_ms"] for w in window), idle, "met" if stall <= 16 else "MISSED"))
    print("  longest UI stall with all rows present, probes every 2 s: %.0f ms" % steady)
    tag = "" if phase == "healthy" else ", %d hanging" % (fleet - expected)
    bench.append(("Discovery %d: all rows%s (goal 1.3x)" % (size, tag), mw, mb, "plain client"))
    bench.append(("Discovery %d: max UI stall%s (goal 16)" % (size, tag), stall, idle, "idle loop"))
    bench.append(("Discovery %d: max UI stall, rows present%s" % (size, tag), steady, idle,
                  "idle loop"))
    if phase == "healthy":
        base_startup = mb
print("start-up (the check's end starts discovery): %.0f ms to all rows, longest stall %.0f ms" %
      (startup["rows_ms"], startup["max_stall_ms"]))
if startup["rows_ms"] >= 0 and base_startup is not None:
    bench.insert(0, ("Discovery %d: all rows at start-up (1 sample)" % size, startup["rows_ms"],
                     base_startup, "plain client"))
memory = pick("healthy", "memory")
if memory:
    m = memory[0]
    print("window's peak memory (VmHWM) with %d rows: %.1f MiB (resident now %.1f MiB)" %
          (m["rows"], m["vmhwm_kib"] / 1024.0, m["vmrss_kib"] / 1024.0))
    print("BENCH\tDiscovery %d: window's peak memory (VmHWM)\tMiB\t%.1f\t0\tnone" %
          (size, m["vmhwm_kib"] / 1024.0))
for name, figure, baseline, what in bench:
    print("BENCH\t%s\tms\t%.1f\t%.1f\t%s" % (name, figure, baseline, what))
sys.exit(0 if ok else 1)
PY
  exit $?
fi

BUILD="$ROOT/build" ROUNDS=3 HANG=2 FLEET=120
bench_options discovery.sh 26 --build=BUILD --rounds=ROUNDS --hang=HANG --fleet=FLEET -- "$@"
case "$FLEET" in
  120|250) ;;
  *) echo "discovery.sh: --fleet is 120 or 250" >&2; exit 2 ;;
esac
bench_need_root discovery.sh
DRIVER="$(bench_driver discovery.sh "$BUILD" bench_discovery)"

"$ROOT/tools/lan/run-in-lan.sh" --scenario "$ROOT/tools/scenarios/fleet$FLEET.json" \
  -- "$HERE/discovery.sh" --inner "$DRIVER" "$ROUNDS" "$HANG" "$FLEET"
