#!/usr/bin/env bash
# Runs every benchmark of the project and ends with one table: each figure
# beside its baseline from the same run, and their ratio. `make bench` calls
# it after a Release build.
#
#   tools/bench/run-all.sh [--build DIR] [--rounds N] [--micro-time S] [--download-size BYTES]
#                          [--limit SECONDS]
#
# --build          build directory with the bench_* drivers (default: build-bench)
# --rounds         rounds of each LAN benchmark (default 3)
# --micro-time     minimum time per micro-benchmark (default 0.5 s)
# --download-size  firmware size for the download benchmark (default 128 MiB)
# --limit          time limit of each benchmark (default 300 s); a benchmark
#                  over it is stopped (TERM: its LAN is removed) and marked failed
#
# Benchmarks: micro (micro.sh), start-up (startup.sh), discovery of 120 and of 250 devices
# (discovery.sh), download
# (download.sh), update run (update_run.sh: 20 x 64 MiB and 120 x 16 MiB). The LAN ones need
# root and are skipped with a message otherwise. A benchmark's own lines
# "BENCH<TAB>name<TAB>unit<TAB>figure<TAB>baseline<TAB>baseline is" feed the
# table; download.sh's and update_run.sh's text is read when they print none.
# "cost x" is figure/baseline for times and baseline/figure for rates, so
# above 1 always means slower than the baseline.
set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$HERE/common.sh"
PYTHON=/usr/bin/python3

BUILD="$ROOT/build-bench" ROUNDS=3 MICRO_TIME=0.5 DOWNLOAD_SIZE=134217728 LIMIT=300
bench_options run-all.sh 23 --build=BUILD --rounds=ROUNDS --micro-time=MICRO_TIME \
  --download-size=DOWNLOAD_SIZE --limit=LIMIT -- "$@"

LOGS="$(mktemp -d)"
trap 'rm -rf "$LOGS"' EXIT
STATUS="$LOGS/status"
: >"$STATUS"
failed=0

# run NAME COMMAND...: shows the output as it comes and keeps it for the table.
run() {
  local name="$1"; shift
  echo
  echo "=== $name: $*"
  local start=$SECONDS rc
  timeout --kill-after=30 "$LIMIT" "$@" 2>&1 | tee "$LOGS/$name.log"
  rc=${PIPESTATUS[0]}
  local state=ok
  [ "$rc" -eq 124 ] && state="stopped after the ${LIMIT} s limit"
  [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && state="failed ($rc)"
  printf '%s\t%s\t%ss\n' "$name" "$state" "$((SECONDS - start))" >>"$STATUS"
  [ "$rc" -eq 0 ] || failed=1
}

skip() {
  echo
  echo "=== $1: skipped ($2)"
  printf '%s\tskipped: %s\t-\n' "$1" "$2" >>"$STATUS"
}

run micro "$HERE/micro.sh" --build "$BUILD" --min-time "$MICRO_TIME"
run startup "$HERE/startup.sh" --build "$BUILD" --rounds "$ROUNDS"
if [ "$(id -u)" -ne 0 ]; then
  for name in discovery discovery250 download update_run update_run120; do
    skip "$name" "needs root for the simulated LAN (network namespaces); run make bench as root"
  done
else
  run discovery "$HERE/discovery.sh" --build "$BUILD" --rounds "$ROUNDS"
  # A full /24: 250 devices.
  run discovery250 "$HERE/discovery.sh" --build "$BUILD" --rounds "$ROUNDS" --fleet 250 --hang 0
  run download "$HERE/download.sh" --build "$BUILD" --rounds "$ROUNDS" --size "$DOWNLOAD_SIZE"
  run update_run "$HERE/update_run.sh" --build "$BUILD" --rounds "$ROUNDS"
  # The fleet at its largest: 120 devices with a 16 MiB firmware.
  run update_run120 "$HERE/update_run.sh" --build "$BUILD" --rounds "$ROUNDS" --devices 120 \
    --size 16777216
fi

"$PYTHON" - "$LOGS" "$STATUS" <<'PY'
import os, re, sys
logs, status = sys.argv[1], sys.argv[2]

def text(name):
    path = os.path.join(logs, name + ".log")
    return open(path, errors="replace").read() if os.path.exists(path) else ""

def median_of(t, label):
    m = re.search(re.escape(label) + r"[^\n]*?median ([0-9.]+) s", t)
    return float(m.group(1)) if m else None

rows = []
for name in ("micro", "startup", "discovery", "discovery250", "download", "update_run",
             "update_run120"):
    t = text(name)
    own = [l.split("\t")[1:] for l in t.splitlines() if l.startswith("BENCH\t")]
    for f in own:
        if len(f) == 5:
            rows.append((f[0], f[1], float(f[2]), float(f[3]), f[4]))
    if own or not t:
        continue
    if name == "download":
        c, u = median_of(t, "check firmware download:"), median_of(t, "curl -o:")
        if c and u:
            rows.append(("Download: firmware by the update-server check", "s", c, u, "curl -o"))
    if name.startswith("update_run"):
        fleet = "120 x 16 MiB" if name == "update_run120" else "20 x 64 MiB"
        curl = median_of(t, "curl -T + installation POST")
        for label, what in (("until every row reads Reset OK", "Reset OK"),
                            ("until the last job ended", "last job ended")):
            w = median_of(t, label)
            if w and curl:
                rows.append(("Update run %s: %s" % (fleet, what), "s", w, curl, "curl -T + POST"))
        m = re.search(r"longest UI event-loop stall during a run: ([0-9.]+) ms", t)
        b = re.search(r"longest stall of a bare Qt event loop during the curl runs: ([0-9.]+) ms", t)
        if m:
            rows.append(("Update run %s: max UI stall (goal 16)" % fleet, "ms", float(m.group(1)),
                         float(b.group(1)) if b else None, "bare loop, curl run"))

def cost(unit, figure, baseline):
    if not baseline or not figure:
        return "-"
    return "%.2f" % ((baseline / figure) if unit == "/s" else (figure / baseline))

def num(v):
    if v is None:
        return "-"
    return "%.0f" % v if abs(v) >= 100 else "%.3g" % v

print()
print("=" * 104)
print("%-58s %-4s %12s %12s %7s  %s" % ("benchmark", "unit", "figure", "baseline", "cost x",
                                        "baseline is"))
print("-" * 104)
for name, unit, figure, baseline, what in rows:
    print("%-58s %-4s %12s %12s %7s  %s" % (name, unit, num(figure), num(baseline),
                                           cost(unit, figure, baseline), what))
print("-" * 104)
for line in open(status):
    name, state, took = line.rstrip("\n").split("\t")
    print("%-12s %s (%s)" % (name, state, took))
PY
exit "$failed"
