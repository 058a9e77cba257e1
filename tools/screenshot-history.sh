#!/usr/bin/env bash
# Takes docs/history-window.png (the history window after a verified run of
# tools/scenarios/verify-faults.json), docs/service-report.pdf (that run's
# service report) and docs/service-report.png (its page), rendered offscreen
# by the end-to-end verification test inside the virtual LAN.
# Needs root (network namespaces); sends nothing to the real network.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
[ "$(id -u)" -eq 0 ] || { echo "screenshot-history.sh: needs root (network namespaces)" >&2; exit 2; }
cmake --build "$BUILD" --target e2e_tests >/dev/null
ZEFO_SCREENSHOT_HISTORY="$PWD/docs/history-window.png" ZEFO_REPORT_SAMPLE="$PWD/docs/service-report.pdf" \
  QT_QPA_PLATFORM=offscreen \
  tools/lan/run-in-lan.sh --scenario tools/scenarios/verify-faults.json \
  -- "$PWD/$BUILD/tests/e2e_tests" --gtest_filter='VerifyE2e.*'
pdftoppm -png -r 72 -singlefile docs/service-report.pdf docs/service-report
echo "wrote docs/history-window.png, docs/service-report.pdf and docs/service-report.png"
