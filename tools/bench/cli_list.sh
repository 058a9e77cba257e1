#!/usr/bin/env bash
# zefoctl list on the 120-device fleet (tools/scenarios/fleet120.json) in the
# simulated LAN: how many devices it lists within its wait (default 6 s) and
# its peak memory (VmHWM) against the 40 MiB it may use.
#
#   sudo tools/bench/cli_list.sh [--build DIR] [--rounds N]
#
# Needs root (network namespaces); the LAN is removed afterwards.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
. "$HERE/common.sh"

if [ "${1:-}" = "--inner" ]; then
  zefoctl=$2 rounds=$3
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  for round in $(seq "$rounds"); do
    # VmHWM of the finished process: GNU time's maximum resident set size.
    HOME=$home /usr/bin/time -f '%M %e' -o "$home/time" "$zefoctl" list --json >"$home/list.json"
    read -r kib seconds <"$home/time"
    listed=$(/usr/bin/python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["devices"]))' "$home/list.json")
    printf 'round %d: %d of 120 devices listed in %s s, VmHWM %.1f MiB (limit 40 MiB)\n' \
      "$round" "$listed" "$seconds" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
  done
  exit 0
fi

build=build rounds=3
bench_options cli_list.sh 8 --build=build --rounds=rounds -- "$@"
bench_need_root cli_list 77
zefoctl="$(cd "$build" && pwd)/src/cli/zefoctl"
exec "$ROOT/tools/lan/run-in-lan.sh" --scenario "$ROOT/tools/scenarios/fleet120.json" -- \
  "$HERE/cli_list.sh" --inner "$zefoctl" "$rounds"
