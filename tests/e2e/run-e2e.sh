#!/usr/bin/env bash
# Runs an end-to-end test binary inside a fresh virtual LAN for a scenario:
#   run-e2e.sh SCENARIO BINARY [gtest args...]
# Exits 77 (skipped) when not root: the LAN needs network namespaces.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "end-to-end tests need root (network namespaces); skipped"
  exit 77
fi
here=$(cd "$(dirname "$0")/../.." && pwd)
scenario=$1
shift
exec "$here/tools/lan/run-in-lan.sh" --scenario "$here/tools/scenarios/$scenario" -- "$@"
