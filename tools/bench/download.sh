#!/usr/bin/env bash
# Download benchmark: the update-server check's firmware download against
# `curl -o` of the same URL, alternating, inside the simulated LAN.
#
#   sudo tools/bench/download.sh [--build DIR] [--rounds N] [--size BYTES] [--dir DIR]
#
# --build   build directory holding tools/bench/bench_download_check
#           (default: build); the driver is searched for under it
# --rounds  pairs of downloads (default 5); the order alternates per pair
# --size    firmware size in bytes (default 268435456 = 256 MiB)
# --dir     where the files are written (default: a fresh folder in /dev/shm,
#           so that the disk does not decide the figures)
#
# Each round starts the check with an empty download folder (so it fetches
# the release file and the firmware) and curl with no file. Reported: the
# median firmware time of each, their ratio (check / curl), and the largest
# number of synchronous progress calls of one firmware download.
# Needs root (network namespaces); the LAN is removed afterwards.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$HERE/common.sh"
PYTHON=/usr/bin/python3

if [ "${1:-}" = "--inner" ]; then
  # Inside the technician PC's namespace (started by run-in-lan.sh).
  DRIVER="$2" ROUNDS="$3" WORKDIR="$4"
  URL="$("$PYTHON" -c 'import json,os; i=json.load(open(os.environ["ZEFO_SIM_INFO"])); print(i["server"]["base_url"] + i["release"]["file_name"])')"
  SIZE="$("$PYTHON" -c 'import json,os; print(json.load(open(os.environ["ZEFO_SIM_INFO"]))["release"]["size"])')"
  CHECK_DIR="$WORKDIR/check" CURL_FILE="$WORKDIR/curl.zefo"
  RESULTS="$WORKDIR/results.txt"
  : >"$RESULTS"
  run_check() {
    rm -rf "$CHECK_DIR" && mkdir -p "$CHECK_DIR"
    local out; out="$("$DRIVER" "$CHECK_DIR/")" || { echo "check failed: $out" >&2; exit 1; }
    "$PYTHON" - "$out" "$SIZE" >>"$RESULTS" <<'PY'
import json, sys
r = json.loads(sys.argv[1])
assert r["bytes"] == int(sys.argv[2]), r
print("check", r["firmware_s"], r["firmware_progress_calls"], r["check_s"])
PY
    rm -rf "$CHECK_DIR"
  }
  run_curl() {
    rm -f "$CURL_FILE"
    local t; t="$(curl -sS --fail -o "$CURL_FILE" -w '%{time_total}' "$URL")"
    [ "$(stat -c %s "$CURL_FILE")" = "$SIZE" ] || { echo "curl got a wrong size" >&2; exit 1; }
    echo "curl $t" >>"$RESULTS"
    rm -f "$CURL_FILE"
  }
  run_curl >/dev/null 2>&1 || true  # warm-up: the server's first answer, page cache
  : >"$RESULTS"
  for i in $(seq "$ROUNDS"); do
    if [ $((i % 2)) -eq 1 ]; then run_check; run_curl; else run_curl; run_check; fi
  done
  bench_python - "$RESULTS" "$SIZE" "$URL" <<'PY'
import sys
from bench_stats import median, series
check, curl, calls, whole = [], [], [], []
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "check":
        check.append(float(f[1])); calls.append(int(f[2])); whole.append(float(f[3]))
    else:
        curl.append(float(f[1]))
size = int(sys.argv[2])
mc, mu = median(check), median(curl)
print("URL %s, %d bytes, %d rounds" % (sys.argv[3], size, len(check)))
print("check firmware download: median %.3f s (%s)" % (mc, series(check)))
print("whole check (release + firmware): median %.3f s" % median(whole))
print("curl -o:                 median %.3f s (%s)" % (mu, series(curl)))
print("ratio check/curl: %.3f (%+.1f%%), %.0f MB/s vs %.0f MB/s" %
      (mc / mu, (mc / mu - 1) * 100, size / mc / 1e6, size / mu / 1e6))
print("synchronous progress calls per firmware download: max %d" % max(calls))
PY
  exit 0
fi

BUILD="$ROOT/build" ROUNDS=5 SIZE=268435456 DIR=""
bench_options download.sh 19 --build=BUILD --rounds=ROUNDS --size=SIZE --dir=DIR -- "$@"
bench_need_root download.sh
DRIVER="$(bench_driver download.sh "$BUILD" bench_download_check)"
CLEAN_DIR=0
if [ -z "$DIR" ]; then
  DIR="$(mktemp -d /dev/shm/zefobench.XXXXXX)"
  CLEAN_DIR=1
fi
DIR="$(cd "$DIR" && pwd)"
trap '[ "$CLEAN_DIR" -eq 1 ] && rm -rf "$DIR"' EXIT

"$ROOT/tools/lan/run-in-lan.sh" --scenario "$ROOT/tools/scenarios/mixed8.json" \
  --set "release.firmware_size=$SIZE" --set "server.rate_limit=0" \
  -- "$HERE/download.sh" --inner "$DRIVER" "$ROUNDS" "$DIR"
