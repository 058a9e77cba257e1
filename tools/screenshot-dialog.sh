#!/usr/bin/env bash
# Renders the adapter dialog into docs/adapter-dialog.png (no network use).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target app_tests >/dev/null
ZEFO_SCREENSHOT_DIALOG="$PWD/docs/adapter-dialog.png" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1600x900x24" "$BUILD/tests/app_tests" \
  --gtest_filter='Screenshot.AdapterDialog*'
echo "wrote docs/adapter-dialog.png"
