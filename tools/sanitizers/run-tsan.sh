#!/usr/bin/env bash
# The threaded parts under ThreadSanitizer (g++), built in build-tsan: worker
# threads and the UI mailbox, the update job (fake and real clients) and the
# run with its shutdown, the query batch and the update-server check, and the
# window's run and check.
# Qt and libcurl are not instrumented: tools/sanitizers/tsan.supp names the
# reports that lie wholly inside them.
# Usage: tools/sanitizers/run-tsan.sh [ctest -R regex]
# Env: JOBS (2), BUILD_TSAN (build-tsan).
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=${JOBS:-2}
build=${BUILD_TSAN:-build-tsan}
filter=${1:-'^(WorkerThread|SendFtpTest|SendFtpIntegration|UpdateRun|BatchQueryRunner|LookForUpdates|DeviceInfoQueryIntegration|MainFormTest|ServerCheckWindow|DiscoveryWindow)'}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j "$jobs" --target core_tests integration_tests app_tests

export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/tools/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0}
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$filter"
