#!/usr/bin/env bash
# Start-up benchmark: process start to the main window's first paint, and the
# memory in use with 120 rows once the window sits idle, beside a plain Qt
# main window with one label (the baseline: what Qt itself costs here).
# Headless (offscreen); every service of the window is a fake, so nothing
# leaves the process. No goal yet: the figures are for watching.
#
#   tools/bench/startup.sh [--build DIR] [--rounds N] [--rows N]
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$HERE/common.sh"
BUILD="$ROOT/build" ROUNDS=5 ROWS=120
bench_options startup.sh 8 --build=BUILD --rounds=ROUNDS --rows=ROWS -- "$@"
DRIVER="$(bench_driver startup.sh "$BUILD" bench_startup)"
RESULTS="$(mktemp)"
trap 'rm -rf "$RESULTS"' EXIT

one() {
  ZEFO_BENCH_T0_NS="$(date +%s%N)" QT_QPA_PLATFORM=offscreen "$DRIVER" "$@" 2>/dev/null >>"$RESULTS"
}
for i in $(seq "$ROUNDS"); do
  if [ $((i % 2)) -eq 1 ]; then one --bare "$ROWS"; one "$ROWS"; else one "$ROWS"; one --bare "$ROWS"; fi
done
bench_python - "$RESULTS" <<'PY'
import json, sys
from bench_stats import median, spread
runs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
win = [r for r in runs if not r["bare"]]
bare = [r for r in runs if r["bare"]]
def show(label, key, unit, scale=1.0):
    w = [r[key] * scale for r in win]
    b = [r[key] * scale for r in bare]
    low, mid, high = spread(w)
    print("%s: window median %.1f %s (min %.1f, max %.1f); plain Qt window median %.1f %s"
          % (label, mid, unit, low, high, median(b), unit))
    return mid, median(b)
rows = win[0]["rows"] if win else 0
p = show("process start to first paint", "first_paint_ms", "ms")
m = show("idle memory (VmRSS) with %d rows" % rows, "rss_kib", "MiB", 1 / 1024)
print("BENCH\tStart-up: process start to first paint\tms\t%.1f\t%.1f\tplain Qt window" % p)
print("BENCH\tStart-up: idle memory, %d rows\tMiB\t%.1f\t%.1f\tplain Qt window" % (rows, m[0], m[1]))
PY
