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
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "cli_list: needs root (network namespaces)" >&2; exit 77; }
zefoctl="$(cd "$build" && pwd)/src/cli/zefoctl"
exec "$ROOT/tools/lan/run-in-lan.sh" --scenario "$ROOT/tools/scenarios/fleet120.json" -- \
  "$HERE/cli_list.sh" --inner "$zefoctl" "$rounds"
