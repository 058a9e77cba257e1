#!/usr/bin/env bash
# Runs fault_runs inside a fresh virtual LAN:
#   run.sh BUILD_DIR [fault_runs options]        faults.json: every fault
#   run.sh BUILD_DIR --load [--updates N]        fleet120.json: the load run
# Needs root (network namespaces).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
shift
if [ "$(id -u)" -ne 0 ]; then
  echo "fault runs need root (network namespaces)" >&2
  exit 77
fi
scenario=faults.json
for arg in "$@"; do [ "$arg" = --load ] && scenario=fleet120.json; done
exec "$here/tools/lan/run-in-lan.sh" --scenario "$here/tools/scenarios/$scenario" -- \
  env QT_QPA_PLATFORM=offscreen "$build/tools/faults/fault_runs" "$@"
