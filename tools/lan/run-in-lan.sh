#!/usr/bin/env bash
# Runs a command on a simulated loudspeaker LAN and removes the LAN afterwards.
#
#   run-in-lan.sh --scenario FILE [--record FILE] [options] -- COMMAND [ARGS...]
#
# Creates two network namespaces joined by one veth pair: the technician PC
# (address .0.1, default route on its "lan0" so 255.255.255.255 works, and
# /etc/netns/<pc>/hosts mapping updates.zefo.example to the server) and the
# LAN (update server .0.2 and every device from .1.1, all on one interface).
# Starts the simulator in the LAN namespace, runs COMMAND in the PC
# namespace, and returns COMMAND's exit code. Everything is removed on exit,
# Ctrl-C or TERM: processes by PID, namespaces (with their links), the
# /etc/netns directory, the temporary directory.
#
# Options:
#   --scenario FILE    scenario JSON (required)
#   --record FILE      recording (JSON lines); default: a temporary file, removed
#   --subnet NET/16    LAN addresses (default 10.254.0.0/16)
#   --set KEY=JSON     scenario override passed to the simulator (repeatable)
#   --user NAME        run COMMAND as this user (e.g. "$SUDO_USER" for the demo)
#   --sim-log FILE     simulator's stderr (default: temporary, shown if it fails)
#   --keep-going       do not fail when the simulator died during COMMAND
#   --timing           print how long the LAN took to come up and to go down
#   --cleanup-stale    remove leftovers of runs that were killed with SIGKILL, then exit
#
# COMMAND sees: ZEFO_SIM_RECORDING (recording path), ZEFO_SIM_CONTROL (control
# socket, see tools/sim/simctl.py), ZEFO_SIM_INFO (JSON: addresses, devices,
# release), ZEFO_SIM_FIRMWARE (the release firmware file), ZEFO_SIM_NETNS (PC
# namespace). DISPLAY, WAYLAND_DISPLAY, XAUTHORITY and XDG_RUNTIME_DIR pass
# through unchanged (X11 needs its Unix socket; a TCP display is unreachable).
# Needs root. Exit codes: COMMAND's; 125 when the LAN could not be set up.

set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SIM="$(cd "$HERE/../sim" && pwd)/zefo_sim.py"
PYTHON=/usr/bin/python3
PREFIX=zefolan

die() { echo "run-in-lan: $*" >&2; exit 125; }

usage() { sed -n '2,33p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

cleanup_stale() {
  local ns pid
  for ns in $(ip netns list | awk '{print $1}' | grep "^${PREFIX}-[0-9]*-" || true); do
    pid="${ns#"${PREFIX}"-}"; pid="${pid%%-*}"
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "run-in-lan: removing stale namespace $ns"
      for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
      ip netns del "$ns" 2>/dev/null
      rm -rf "/etc/netns/$ns"
    fi
  done
}

SCENARIO="" RECORD="" SUBNET="10.254.0.0/16" RUN_AS="" SIM_LOG="" KEEP_GOING=0 TIMING=0
SIM_SETS=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) SCENARIO="${2:-}"; shift 2 ;;
    --record) RECORD="${2:-}"; shift 2 ;;
    --subnet) SUBNET="${2:-}"; shift 2 ;;
    --set) SIM_SETS+=(--set "${2:-}"); shift 2 ;;
    --user) RUN_AS="${2:-}"; shift 2 ;;
    --sim-log) SIM_LOG="${2:-}"; shift 2 ;;
    --keep-going) KEEP_GOING=1; shift ;;
    --timing) TIMING=1; shift ;;
    --cleanup-stale) [ "$(id -u)" -eq 0 ] || die "needs root"; cleanup_stale; exit 0 ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    *) usage >&2; die "unknown option: $1" ;;
  esac
done
CMD=("$@")
[ ${#CMD[@]} -gt 0 ] || { usage >&2; die "no command given after --"; }
[ -n "$SCENARIO" ] || die "--scenario is required"
[ -r "$SCENARIO" ] || die "cannot read scenario $SCENARIO"
[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces); try: sudo -E $0 ..."
command -v ip >/dev/null || die "iproute2 (ip) is missing"

# `ip netns exec` may not find relative paths: make the program path absolute.
if [[ "${CMD[0]}" == */* ]]; then
  CMD[0]="$(cd "$(dirname "${CMD[0]}")" 2>/dev/null && pwd)/$(basename "${CMD[0]}")"
else
  resolved="$(command -v "${CMD[0]}")" || die "command not found: ${CMD[0]}"
  CMD[0]="$resolved"
fi
SCENARIO="$(cd "$(dirname "$SCENARIO")" && pwd)/$(basename "$SCENARIO")"

# Addresses: .0.1 the PC, .0.2 the update server (same plan as the simulator).
read -r PC_ADDR SERVER_ADDR PREFIXLEN < <("$PYTHON" - "$SUBNET" <<'EOF'
import ipaddress, sys
n = ipaddress.ip_network(sys.argv[1], strict=False)
print(n.network_address + 1, n.network_address + 2, n.prefixlen)
EOF
) || die "bad subnet $SUBNET"

RUN_ID="$$-$RANDOM"
PC_NS="${PREFIX}-${RUN_ID}-pc"
LAN_NS="${PREFIX}-${RUN_ID}-lan"
# Devices' FTP trees and uploads: tmpfs when there is one (removing many
# small trees from a disk can take seconds).
WORK_BASE=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && WORK_BASE=/dev/shm
WORK="$(mktemp -d "$WORK_BASE/zefolan.XXXXXX")"
chmod 755 "$WORK"
[ -n "$RECORD" ] || RECORD="$WORK/recording.jsonl"
[ -n "$SIM_LOG" ] || SIM_LOG="$WORK/sim.log"
RECORD="$(cd "$(dirname "$RECORD")" && pwd)/$(basename "$RECORD")"
: >"$RECORD" || die "cannot write $RECORD"
READY="$WORK/ready.json"
CONTROL="$WORK/control.sock"
FIRMWARE="$WORK/firmware.zefo"
SIM_PID="" CMD_PID="" CLEANED=0

stop_pid() {  # stop_pid PID: TERM, up to 3 s grace, then KILL
  local pid="$1" ts; ts=$(now_ms)
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  elapsed "  stopped $pid" "$ts"
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
elapsed() { [ "$TIMING" -eq 1 ] && echo "run-in-lan: $1 in $(( $(now_ms) - $2 )) ms" >&2; }

cleanup() {
  [ "$CLEANED" -eq 1 ] && return
  CLEANED=1
  local t0; t0=$(now_ms)
  stop_pid "$CMD_PID"
  stop_pid "$SIM_PID"
  local ns p
  for ns in "$PC_NS" "$LAN_NS"; do
    # Whatever COMMAND left running inside (by PID), then the namespace; its
    # veth end goes with it.
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
    rm -rf "/etc/netns/$ns"
    elapsed "  removed $ns" "$t0"
  done
  rm -rf "$WORK"
  elapsed "LAN down" "$t0"
}

# shellcheck disable=SC2317  # called from the traps below
on_signal() {
  trap '' INT TERM HUP
  echo "run-in-lan: interrupted, tearing down" >&2
  cleanup
  exit "$1"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

setup() {
  ip netns add "$PC_NS" && ip netns add "$LAN_NS" || return 1
  # Both ends are created inside the namespaces: nothing appears on the host.
  ip link add lan0 netns "$PC_NS" type veth peer name lan0 netns "$LAN_NS" || return 1
  ip -n "$PC_NS" link set lo up &&
  ip -n "$PC_NS" addr add "$PC_ADDR/$PREFIXLEN" dev lan0 &&
  ip -n "$PC_NS" link set lan0 up &&
  ip -n "$PC_NS" route add default dev lan0 &&
  ip -n "$LAN_NS" link set lo up &&
  ip -n "$LAN_NS" link set lan0 up &&
  ip -n "$LAN_NS" route add default dev lan0 || return 1
  mkdir -p "/etc/netns/$PC_NS" &&
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n%s\tupdates.zefo.example\n' "$SERVER_ADDR" \
    >"/etc/netns/$PC_NS/hosts" &&
  # No name server is reachable from the LAN: fail other look-ups at once
  # instead of waiting for the host's resolver.
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$PC_NS/resolv.conf"
}
T_UP=$(now_ms)
setup || die "could not create the namespaces"

ip netns exec "$LAN_NS" "$PYTHON" "$SIM" --scenario "$SCENARIO" --lan lan0 \
  --subnet "$SUBNET" --record "$RECORD" --ready-file "$READY" --control "$CONTROL" \
  --firmware-out "$FIRMWARE" --workdir "$WORK" "${SIM_SETS[@]}" \
  </dev/null >>"$SIM_LOG" 2>&1 &
SIM_PID=$!

for _ in $(seq 600); do
  [ -s "$READY" ] && break
  if ! kill -0 "$SIM_PID" 2>/dev/null; then
    cat "$SIM_LOG" >&2
    die "the simulator did not start"
  fi
  sleep 0.05
done
[ -s "$READY" ] || { cat "$SIM_LOG" >&2; die "the simulator was not ready within 30 s"; }

# The socket and files live under $WORK; a command run as another user must
# reach them.
chmod 666 "$CONTROL" "$RECORD" 2>/dev/null
elapsed "LAN up ($(grep -c '"mac"' "$READY") devices)" "$T_UP"

ENV=(ZEFO_SIM_RECORDING="$RECORD" ZEFO_SIM_CONTROL="$CONTROL" ZEFO_SIM_INFO="$READY"
     ZEFO_SIM_FIRMWARE="$FIRMWARE" ZEFO_SIM_NETNS="$PC_NS")
if [ -n "$RUN_AS" ]; then
  uid="$(id -u "$RUN_AS")" || die "no user $RUN_AS"
  gid="$(id -g "$RUN_AS")"
  home="$(getent passwd "$RUN_AS" | cut -d: -f6)"
  RUNNER=(setpriv --reuid="$uid" --regid="$gid" --init-groups
          env HOME="$home" USER="$RUN_AS" LOGNAME="$RUN_AS")
else
  RUNNER=(env)
fi

# In the background so that signals reach the trap at once; stdin is passed
# on explicitly (a background job would get /dev/null).
ip netns exec "$PC_NS" "${RUNNER[@]}" "${ENV[@]}" "${CMD[@]}" <&0 &
CMD_PID=$!
wait "$CMD_PID"
RC=$?
CMD_PID=""

if ! kill -0 "$SIM_PID" 2>/dev/null; then
  echo "run-in-lan: the simulator ended during the command; its log:" >&2
  cat "$SIM_LOG" >&2
  [ "$KEEP_GOING" -eq 1 ] || { [ "$RC" -ne 0 ] || RC=125; }
fi
cleanup
exit "$RC"
