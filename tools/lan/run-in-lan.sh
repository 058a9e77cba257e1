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
#   --second-scenario FILE   a second, separate LAN: its own namespace joined to
#                      the PC by a veth "lan1" (PC address .0.1 of its subnet, no
#                      default route: the PC's default route stays on lan0), its
#                      own simulator and recording
#   --second-subnet NET/16   the second LAN's addresses (default 10.253.0.0/16)
#   --second-record FILE     the second LAN's recording (default: temporary)
#
# COMMAND sees: ZEFO_SIM_RECORDING (recording path), ZEFO_SIM_CONTROL (control
# socket, see tools/sim/simctl.py), ZEFO_SIM_INFO (JSON: addresses, devices,
# release), ZEFO_SIM_FIRMWARE (the release firmware file), ZEFO_SIM_NETNS (PC
# namespace); with a second LAN also ZEFO_SIM_RECORDING2, ZEFO_SIM_CONTROL2,
# ZEFO_SIM_INFO2 and ZEFO_SIM_FIRMWARE2. DISPLAY, WAYLAND_DISPLAY, XAUTHORITY
# and XDG_RUNTIME_DIR pass through unchanged (X11 needs its Unix socket; a TCP
# display is unreachable).
# Needs root. Exit codes: COMMAND's; 125 when the LAN could not be set up.

set -uo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SIM="$(cd "$HERE/../sim" && pwd)/zefo_sim.py"
PYTHON=/usr/bin/python3
PREFIX=zefolan

die() { echo "run-in-lan: $*" >&2; exit 125; }

usage() { sed -n '2,39p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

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
SCENARIO2="" SUBNET2="10.253.0.0/16" RECORD2=""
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
    --second-scenario) SCENARIO2="${2:-}"; shift 2 ;;
    --second-subnet) SUBNET2="${2:-}"; shift 2 ;;
    --second-record) RECORD2="${2:-}"; shift 2 ;;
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
if [ -n "$SCENARIO2" ]; then
  [ -r "$SCENARIO2" ] || die "cannot read scenario $SCENARIO2"
  SCENARIO2="$(cd "$(dirname "$SCENARIO2")" && pwd)/$(basename "$SCENARIO2")"
fi

# Addresses: .0.1 the PC, .0.2 the update server (same plan as the simulator).
plan() {
  "$PYTHON" - "$1" <<'EOF'
import ipaddress, sys
n = ipaddress.ip_network(sys.argv[1], strict=False)
print(n.network_address + 1, n.network_address + 2, n.prefixlen)
EOF
}
read -r PC_ADDR SERVER_ADDR PREFIXLEN < <(plan "$SUBNET") || die "bad subnet $SUBNET"
if [ -n "$SCENARIO2" ]; then
  read -r PC_ADDR2 _ PREFIXLEN2 < <(plan "$SUBNET2") || die "bad subnet $SUBNET2"
fi

RUN_ID="$$-$RANDOM"
PC_NS="${PREFIX}-${RUN_ID}-pc"
LAN_NS="${PREFIX}-${RUN_ID}-lan"
LAN2_NS=""
[ -z "$SCENARIO2" ] || LAN2_NS="${PREFIX}-${RUN_ID}-lan2"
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
SIM_PID="" SIM2_PID="" CMD_PID="" CLEANED=0
if [ -n "$SCENARIO2" ]; then
  WORK2="$WORK/lan2"
  mkdir -m 755 "$WORK2" || die "cannot create $WORK2"
  [ -n "$RECORD2" ] || RECORD2="$WORK2/recording.jsonl"
  RECORD2="$(cd "$(dirname "$RECORD2")" && pwd)/$(basename "$RECORD2")"
  : >"$RECORD2" || die "cannot write $RECORD2"
  SIM_LOG2="$WORK2/sim.log" READY2="$WORK2/ready.json"
  CONTROL2="$WORK2/control.sock" FIRMWARE2="$WORK2/firmware.zefo"
fi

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
  stop_pid "$SIM2_PID"
  local ns p
  for ns in "$PC_NS" "$LAN_NS" $LAN2_NS; do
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

# The first address the simulator puts on the LAN's lan0 (its first device)
# is the primary one; removing it for a reboot would by default take every
# other device, the server and the routes with it.
keep_addresses() {
  ip netns exec "$1" sysctl -qw net.ipv4.conf.lan0.promote_secondaries=1
}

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
  keep_addresses "$LAN_NS" &&
  ip -n "$LAN_NS" route add default dev lan0 || return 1
  mkdir -p "/etc/netns/$PC_NS" &&
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n%s\tupdates.zefo.example\n' "$SERVER_ADDR" \
    >"/etc/netns/$PC_NS/hosts" &&
  # No name server is reachable from the LAN: fail other look-ups at once
  # instead of waiting for the host's resolver.
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$PC_NS/resolv.conf"
}

# The second LAN reaches the PC through "lan1"; its subnet is a connected
# route there, so unicast works without touching the PC's default route.
setup_second() {
  ip netns add "$LAN2_NS" || return 1
  ip link add lan1 netns "$PC_NS" type veth peer name lan0 netns "$LAN2_NS" || return 1
  ip -n "$PC_NS" addr add "$PC_ADDR2/$PREFIXLEN2" dev lan1 &&
  ip -n "$PC_NS" link set lan1 up &&
  ip -n "$LAN2_NS" link set lo up &&
  ip -n "$LAN2_NS" link set lan0 up &&
  keep_addresses "$LAN2_NS" &&
  ip -n "$LAN2_NS" route add default dev lan0
}
T_UP=$(now_ms)
setup || die "could not create the namespaces"
[ -z "$SCENARIO2" ] || setup_second || die "could not create the second LAN"

ip netns exec "$LAN_NS" "$PYTHON" "$SIM" --scenario "$SCENARIO" --lan lan0 \
  --subnet "$SUBNET" --record "$RECORD" --ready-file "$READY" --control "$CONTROL" \
  --firmware-out "$FIRMWARE" --workdir "$WORK" "${SIM_SETS[@]}" \
  </dev/null >>"$SIM_LOG" 2>&1 &
SIM_PID=$!
if [ -n "$SCENARIO2" ]; then
  ip netns exec "$LAN2_NS" "$PYTHON" "$SIM" --scenario "$SCENARIO2" --lan lan0 \
    --subnet "$SUBNET2" --record "$RECORD2" --ready-file "$READY2" --control "$CONTROL2" \
    --firmware-out "$FIRMWARE2" --workdir "$WORK2" \
    </dev/null >>"$SIM_LOG2" 2>&1 &
  SIM2_PID=$!
fi

wait_ready() {  # wait_ready PID READY LOG
  for _ in $(seq 600); do
    [ -s "$2" ] && return 0
    if ! kill -0 "$1" 2>/dev/null; then
      cat "$3" >&2
      die "the simulator did not start"
    fi
    sleep 0.05
  done
  cat "$3" >&2
  die "the simulator was not ready within 30 s"
}
wait_ready "$SIM_PID" "$READY" "$SIM_LOG"
[ -z "$SCENARIO2" ] || wait_ready "$SIM2_PID" "$READY2" "$SIM_LOG2"

# The socket and files live under $WORK; a command run as another user must
# reach them.
chmod 666 "$CONTROL" "$RECORD" 2>/dev/null
[ -z "$SCENARIO2" ] || chmod 666 "$CONTROL2" "$RECORD2" 2>/dev/null
elapsed "LAN up ($(grep -c '"mac"' "$READY") devices)" "$T_UP"

ENV=(ZEFO_SIM_RECORDING="$RECORD" ZEFO_SIM_CONTROL="$CONTROL" ZEFO_SIM_INFO="$READY"
     ZEFO_SIM_FIRMWARE="$FIRMWARE" ZEFO_SIM_NETNS="$PC_NS")
[ -z "$SCENARIO2" ] ||
  ENV+=(ZEFO_SIM_RECORDING2="$RECORD2" ZEFO_SIM_CONTROL2="$CONTROL2" ZEFO_SIM_INFO2="$READY2"
        ZEFO_SIM_FIRMWARE2="$FIRMWARE2")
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

for sim in "$SIM_PID:$SIM_LOG" ${SIM2_PID:+"$SIM2_PID:$SIM_LOG2"}; do
  if ! kill -0 "${sim%%:*}" 2>/dev/null; then
    echo "run-in-lan: a simulator ended during the command; its log:" >&2
    cat "${sim#*:}" >&2
    [ "$KEEP_GOING" -eq 1 ] || { [ "$RC" -ne 0 ] || RC=125; }
  fi
done
cleanup
exit "$RC"
