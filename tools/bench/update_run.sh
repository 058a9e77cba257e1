#!/usr/bin/env bash
# Update-run benchmark: the whole update run of the real window (every device
# marked, "Start Update", until every row reads "Reset OK") against plain
# curl doing the same device work, inside the simulated LAN of
# tools/scenarios/update-bench20.json (20 devices, 64 MiB firmware, no delay
# between installation pieces, no reboot silence).
#
#   sudo tools/bench/update_run.sh [--build DIR] [--rounds N] [--devices N] [--size BYTES] [--dir DIR]
#
# --build   build directory holding tools/bench/bench_update_run (default: build)
# --rounds  pairs of runs (default 3); the order alternates per pair
# --devices number of devices (default: the scenario's 20)
# --size    firmware size in bytes (default: the scenario's 64 MiB)
# --dir     where the firmware cache and the window's update history are
#           kept (default: a fresh folder in /dev/shm, so that the disk does
#           not decide the figures; with the history on this machine's disk,
#           the simulator's FTP uploads sometimes stalled past the devices'
#           2 s time-out, a fault of the rig not yet understood)
#
# Baseline: for every device at once, `curl -T` of the same firmware into its
# FTP log-in directory followed by the installation POST (action=102), which
# returns when the device drops the connection to restart. Reported: the
# median time of each, their ratio, the longest UI event-loop stall during a
# run (late ticks of a 10 ms timer), the window process's CPU time and the
# reports per job. The stall's baseline: the longest late tick of a bare Qt
# event loop with the same timer, run beside each curl baseline's uploads
# (the machine's own scheduling delay under that load).
# Needs root (network namespaces); the LAN and the folder are removed afterwards.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$HERE/common.sh"
PYTHON=/usr/bin/python3

if [ "${1:-}" = "--inner" ]; then
  # Inside the technician PC's namespace (started by run-in-lan.sh).
  DRIVER="$2" ROUNDS="$3" WORKDIR="$4"
  FIRMWARE="$WORKDIR/firmware.zefo" RESULTS="$WORKDIR/results.txt"
  cp "$ZEFO_SIM_FIRMWARE" "$FIRMWARE"
  mkdir -p "$WORKDIR/cache"
  mapfile -t IPS < <("$PYTHON" -c 'import json,os
for d in json.load(open(os.environ["ZEFO_SIM_INFO"]))["devices"]: print(d["ip"])')
  : >"$RESULTS"
  run_window() {
    local out
    out="$(TMPDIR="$WORKDIR" QT_QPA_PLATFORM=offscreen "$DRIVER" "$WORKDIR/cache" "${#IPS[@]}" 600)" ||
      { echo "update_run: the window's run failed" >&2; exit 1; }
    echo "window $out" >>"$RESULTS"
  }
  run_curl() {
    local start end ip pids=() failed=0 probe stop="$WORKDIR/probe.stop"
    # The stall's baseline: a bare Qt event loop beside the uploads.
    rm -f "$stop"
    "$DRIVER" --stall-probe "$stop" >"$WORKDIR/probe.out" &
    probe=$!
    sleep 0.2
    start="$(date +%s.%N)"
    for ip in "${IPS[@]}"; do
      ( curl -sS --fail -T "$FIRMWARE" "ftp://$ip/firmware.zefo" &&
        curl -sS --fail -X POST --data '' -o /dev/null \
          "http://$ip/cgi-bin/zefo_webservice.cgi?action=102" ) &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    end="$(date +%s.%N)"
    touch "$stop"
    wait "$probe" || { echo "update_run: the stall probe failed" >&2; exit 1; }
    echo "probe $(cat "$WORKDIR/probe.out")" >>"$RESULTS"
    [ "$failed" -eq 0 ] || { echo "update_run: a curl upload or POST failed" >&2; exit 1; }
    awk -v a="$start" -v b="$end" 'BEGIN { printf "curl %.4f\n", b - a }' >>"$RESULTS"
    sleep 1  # the devices are back (no reboot silence) before the next run looks for them
  }
  for i in $(seq "$ROUNDS"); do
    if [ $((i % 2)) -eq 1 ]; then run_window; run_curl; else run_curl; run_window; fi
  done
  bench_python - "$RESULTS" "${#IPS[@]}" "$(stat -c %s "$FIRMWARE")" <<'PY'
import json, sys
from bench_stats import median, series
window, curl, probe = [], [], []
for line in open(sys.argv[1]):
    kind, rest = line.split(" ", 1)
    if kind == "window":
        window.append(json.loads(rest))
    elif kind == "probe":
        probe.append(json.loads(rest)["max_stall_ms"])
    else:
        curl.append(float(rest))
reset = [w["reset_ok_s"] for w in window]
ended = [w["jobs_ended_s"] for w in window]
mr, me, mc = median(reset), median(ended), median(curl)
print("%s devices, firmware %d bytes, %d rounds" % (sys.argv[2], int(sys.argv[3]), len(window)))
print("window, Start Update until every row reads Reset OK: median %.3f s (%s)"
      % (mr, series(reset)))
print("window, Start Update until the last job ended:       median %.3f s (%s)"
      % (me, series(ended)))
print("curl -T + installation POST, all devices at once:    median %.3f s (%s)"
      % (mc, series(curl)))
print("ratio window/curl: %.3f (%+.1f%%) until Reset OK, %.3f (%+.1f%%) until the last job ended"
      % (mr / mc, (mr / mc - 1) * 100, me / mc, (me / mc - 1) * 100))
print("longest UI event-loop stall during a run: %d ms (per run: %s)"
      % (max(w["max_ui_stall_ms"] for w in window),
         ", ".join(str(w["max_ui_stall_ms"]) for w in window)))
print("longest stall of a bare Qt event loop during the curl runs: %d ms (per run: %s)"
      % (max(probe), ", ".join(str(p) for p in probe)))
print("window process CPU during a run: median %.3f s; UI time applying reports: "
      "median %.1f ms" % (median(w["cpu_s"] for w in window),
                          median(w["report_handler_ms"] for w in window)))
print("upload reports per job: %d to %d; reports per job at most %d"
      % (min(w["upload_reports_min"] for w in window), max(w["upload_reports_max"] for w in window),
         max(w["reports_per_job_max"] for w in window)))
PY
  exit 0
fi

BUILD="$ROOT/build" ROUNDS=3 SIZE="" DIR="" DEVICES=""
bench_options update_run.sh 22 --build=BUILD --rounds=ROUNDS --size=SIZE --devices=DEVICES \
  --dir=DIR -- "$@"
bench_need_root update_run.sh
command -v curl >/dev/null || { echo "update_run.sh: needs curl" >&2; exit 2; }
DRIVER="$(bench_driver update_run.sh "$BUILD" bench_update_run)"
CLEAN_DIR=0
if [ -z "$DIR" ]; then
  DIR="$(mktemp -d /dev/shm/zefobench-update.XXXXXX)"
  CLEAN_DIR=1
fi
DIR="$(cd "$DIR" && pwd)"
cleanup() {
  if [ "$CLEAN_DIR" -eq 1 ]; then rm -rf "$DIR"
  else rm -rf "$DIR/cache" "$DIR/firmware.zefo" "$DIR/results.txt"; fi
}
trap cleanup EXIT
SETS=()
[ -z "$SIZE" ] || SETS+=(--set "release.firmware_size=$SIZE")
[ -z "$DEVICES" ] || SETS+=(--set "generate.count=$DEVICES")

"$ROOT/tools/lan/run-in-lan.sh" --scenario "$ROOT/tools/scenarios/update-bench20.json" "${SETS[@]}" \
  -- "$HERE/update_run.sh" --inner "$DRIVER" "$ROUNDS" "$DIR"
