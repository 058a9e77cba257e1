#!/usr/bin/env bash
# Renders the history window into docs/history-window.png and a sample
# service report into docs/service-report.pdf and docs/service-report.png
# (offscreen, from a sample history; no network use).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target app_tests >/dev/null
ZEFO_SCREENSHOT_HISTORY="$PWD/docs/history-window.png" ZEFO_REPORT_SAMPLE="$PWD/docs/service-report.pdf" \
  QT_QPA_PLATFORM=offscreen "$BUILD/tests/app_tests" --gtest_filter='HistoryWindowTest.Screenshot'
pdftoppm -png -r 72 -singlefile docs/service-report.pdf docs/service-report
echo "wrote docs/history-window.png, docs/service-report.pdf and docs/service-report.png"
