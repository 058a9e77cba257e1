#!/usr/bin/env bash
# Renders the main window into docs/screenshot.png under Xvfb (no network use).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target app_tests >/dev/null
ZEFO_SCREENSHOT="$PWD/docs/screenshot.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x900x24" "$BUILD/tests/app_tests" --gtest_filter='Screenshot.*'
echo "wrote docs/screenshot.png"
