#!/usr/bin/env bash
# Runs an end-to-end test binary on a PC with two wired adapters, each on its
# own fresh virtual LAN (lan0 with the default route: SCENARIO; lan1:
# SCENARIO2):
#   run-e2e-two-lans.sh SCENARIO SCENARIO2 BINARY [gtest args...]
# Exits 77 (skipped) when not root: the LANs need network namespaces.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "end-to-end tests need root (network namespaces); skipped"
  exit 77
fi
here=$(cd "$(dirname "$0")/../.." && pwd)
scenario=$1 scenario2=$2
shift 2
exec "$here/tools/lan/run-in-lan.sh" --scenario "$here/tools/scenarios/$scenario" \
  --second-scenario "$here/tools/scenarios/$scenario2" -- "$@"
