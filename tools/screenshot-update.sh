#!/usr/bin/env bash
# Takes docs/update-screenshot.png: the main window during an update run of
# the simulated fleet of 8 (tools/scenarios/mixed8.json), rendered offscreen
# by the end-to-end update test inside the virtual LAN. The devices get
# different installation paces and one a pause in its upload, so that the
# rows show different steps at the moment of the picture.
# Needs root (network namespaces); sends nothing to the real network.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
[ "$(id -u)" -eq 0 ] || { echo "screenshot-update.sh: needs root (network namespaces)" >&2; exit 2; }
cmake --build "$BUILD" --target e2e_tests >/dev/null
out="$PWD/docs/update-screenshot.png"
ZEFO_SCREENSHOT_UPDATE="$out" QT_QPA_PLATFORM=offscreen \
  tools/lan/run-in-lan.sh --scenario tools/scenarios/mixed8.json \
  --set 'devices.1.piece_delay=0.1' --set 'devices.3.piece_delay=0.9' \
  --set 'devices.5.piece_delay=0.4' --set 'release.firmware_size=16777216' \
  --set 'devices.6.faults={"ftp_stall": {"after_bytes": 4194304, "seconds": 1.6}}' \
  -- "$PWD/$BUILD/tests/e2e_tests" --gtest_filter='UpdateE2e.*'
echo "wrote $out"
