#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan, libFuzzer) in build-fuzz
# and runs each for FUZZ_SECONDS, starting from its committed seeds.
# Usage: fuzz/run-fuzz.sh [target...]   (default: every target)
# Env: FUZZ_SECONDS (60), JOBS (2), BUILD_FUZZ (build-fuzz), CXX (clang++-14).
# New inputs go to $BUILD_FUZZ/corpus/<target>, crashes to
# $BUILD_FUZZ/artifacts/; the committed seeds are only read. Exits 1 when
# any target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}
build=${BUILD_FUZZ:-build-fuzz}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_announcement fuzz_firmware_version fuzz_release_file fuzz_device_info
           fuzz_json_reader fuzz_job_events fuzz_normalize_url)
fi

command -v "${CXX:-clang++-14}" >/dev/null ||
  { echo "run-fuzz: ${CXX:-clang++-14} not found (make deps installs clang-14)" >&2; exit 2; }
CC=${CC:-clang-14} CXX=${CXX:-clang++-14} cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEFO_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

mkdir -p "$build/artifacts"
# Leaks are checked at exit of each input too; Qt's one-time allocations are
# not leaks of ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
summary=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  log="$build/artifacts/$t.log"
  echo "== $t: ${seconds}s"
  rc=0
  "$build/fuzz/$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    "$work" "fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  corpus=$(ls "$work" | wc -l)
  if [ "$rc" -ne 0 ]; then
    status=1
    result="CRASH (see $log)"
    grep -m3 -E 'ERROR:|runtime error|SUMMARY' "$log" || true
  else
    result="ok"
  fi
  summary+=("$(printf '%-24s %12s %8s  %s' "$t" "${runs:-?}" "$corpus" "$result")")
done

printf '\n%-24s %12s %8s  %s\n' target executions corpus result
printf '%s\n' "${summary[@]}"
exit "$status"
