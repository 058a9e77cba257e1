#!/usr/bin/env bash
# The test suite under AddressSanitizer + UndefinedBehaviorSanitizer (g++),
# built in build-asan. Any finding fails its test: UBSan halts, ASan and
# LeakSanitizer end the process with an error.
# Usage: tools/sanitizers/run-asan.sh [ctest args...]
#   default: every test but the e2e label (those run the program in network
#   namespaces and need the plain build's speed; pass -L e2e to run them).
# Env: JOBS (2), BUILD_ASAN (build-asan).
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=${JOBS:-2}
build=${BUILD_ASAN:-build-asan}
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# The test executables only: benchmarks and fault runs are not run here.
cmake --build "$build" -j "$jobs" --target core_tests app_tests integration_tests cli_tests

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

args=("$@")
[ ${#args[@]} -gt 0 ] || args=(-LE e2e)
ctest --test-dir "$build" --output-on-failure -j "$jobs" "${args[@]}"
