#!/usr/bin/env bash
# Micro-benchmarks (Google Benchmark, tools/bench/micro_bench.cpp): each figure
# beside its baseline from the same run.
#
#   tools/bench/micro.sh [--build DIR] [--min-time SECONDS] [-- BENCHMARK_ARGS...]
#
# --build     build directory holding tools/bench/bench_micro (default: build)
# --min-time  minimum time per benchmark (default 0.5 s)
#
# Rates are items per CPU second (Google Benchmark's items_per_second): on a
# shared machine the CPU time is steadier than the wall time. "cost x" is how
# many times the baseline's cost one item has. No root needed.
# Lines starting "BENCH<TAB>" are for tools/bench/run-all.sh.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$HERE/common.sh"

BUILD="$ROOT/build" MIN_TIME=0.5
bench_options micro.sh 13 --build=BUILD --min-time=MIN_TIME -- "$@"
EXTRA=("${BENCH_REST[@]}")
DRIVER="$(bench_driver micro.sh "$BUILD" bench_micro "needs libbenchmark-dev")"

OUT="$(mktemp)"
trap 'rm -f "$OUT"' EXIT
QT_QPA_PLATFORM=offscreen "$DRIVER" --benchmark_min_time="$MIN_TIME" \
  --benchmark_out="$OUT" --benchmark_out_format=json "${EXTRA[@]}"

bench_python - "$OUT" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration"}
pairs = [
    ("Announcement, known device, 200 rows", "Announcement/KnownDevice/last_row:0",
     "Table/Locate/last_row:0", "Locate"),
    ("Announcement, known device, last of 200 rows", "Announcement/KnownDevice/last_row:1",
     "Table/Locate/last_row:1", "Locate"),
    ("Announcement in the window, 200 rows", "Announcement/InWindow",
     "Announcement/KnownDevice/last_row:0", "bare handler"),
    ("Refresh, 120 rows written in the window", "Refresh/InWindow/devices:120",
     "Refresh/Bare/devices:120", "no window"),
    ("ParseFirmwareVersion", "Version/Parse", "Version/DigitRuns", "digit runs"),
    ("Release file read", "Release/Read", "Release/SplitLines", "line split"),
    ("JsonReader, 14-entry document", "Json/Document", "Json/Library", "nlohmann-json"),
]
print()
print("%-48s %14s %14s %8s" % ("micro-benchmark (items per CPU second)", "figure", "baseline", "cost x"))
lines = []
for name, figure, baseline, what in pairs:
    if figure not in runs or baseline not in runs:
        continue
    f, b = runs[figure], runs[baseline]
    if f.get("error_occurred") or b.get("error_occurred"):
        print("%-48s error: %s" % (name, f.get("error_message") or b.get("error_message")))
        continue
    rf, rb = f["items_per_second"], b["items_per_second"]
    print("%-48s %14.0f %14.0f %8.2f   (baseline: %s)" % (name, rf, rb, rb / rf, what))
    lines.append("BENCH\tMicro: %s\t/s\t%.0f\t%.0f\t%s" % (name, rf, rb, what))
print("\n".join(lines))
PY
