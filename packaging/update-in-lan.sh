#!/usr/bin/env bash
# One update of the simulated fleet by an installed zefo-updater, as a user
# runs it: its own X server (Xvfb), an unprivileged user, a fresh home, and
# "Start Update" pressed through the keyboard (xdotool). Run it inside the
# LAN: tools/lan/run-in-lan.sh --scenario tools/scenarios/mixed8.json -- update-in-lan.sh
#   update-in-lan.sh [PROGRAM] [USER]     (default /usr/bin/zefo-updater, nobody)
# Passes when every device older than the release has rebooted with the
# release and no device at the release got an upload.
set -euo pipefail
program=${1:-/usr/bin/zefo-updater}
user=${2:-nobody}
[ -n "${ZEFO_SIM_INFO:-}" ] || { echo "update-in-lan: run it inside tools/lan/run-in-lan.sh" >&2; exit 2; }

work=$(mktemp -d)
home=$(mktemp -d)  # the user's; $work stays root's
xvfb_pid="" app_pid=""
cleanup() {
  for pid in $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$work" "$home"
}
trap cleanup EXIT

# What the recording says, via a few lines of Python (the recording is JSON lines).
recorded() {
  /usr/bin/python3 - "$1" "$ZEFO_SIM_INFO" "$ZEFO_SIM_RECORDING" <<'PY'
import json, re, sys
what, info, recording = sys.argv[1], json.load(open(sys.argv[2])), sys.argv[3]
events = [json.loads(l) for l in open(recording) if l.strip()]
def numbers(build): return [int(n) for n in re.findall(r"\d+", build)]
version = info["release"]["version"]
devices = info["devices"]
older = [d["name"] for d in devices if numbers(d["build_info"]) < numbers(version)]
answered = {e.get("device") for e in events
            if e["event"] == "http_response" and e.get("role") == "device" and e.get("status") == 200}
firmware = any(e["event"] == "http_response" and e.get("role") == "server" and
               e.get("file") == "firmware" and e.get("status") == 200 for e in events)
returned = {e["device"] for e in events if e["event"] == "device_returned" and
            e.get("build_info") == version}
uploaded = {e["device"] for e in events if e["event"] == "file_stored"}
if what == "ready":  # every device has answered and the firmware is cached
    sys.exit(0 if firmware and answered >= {d["name"] for d in devices} else 1)
if what == "started":
    sys.exit(0 if any(e["event"] == "ftp_connect" for e in events) else 1)
if what == "done":
    sys.exit(0 if returned >= set(older) else 1)
if what == "summary":
    print(f"older than {version}: {sorted(older)}")
    print(f"back with {version}: {sorted(returned)}")
    wrong = sorted(uploaded - set(older))
    print(f"uploads to devices at the release: {wrong}")
    print(f"answered: {sorted(answered)}; firmware downloaded: {firmware}")
    sys.exit(0 if returned >= set(older) and not wrong and older else 1)
PY
}

wait_for() {  # wait_for SECONDS WHAT
  local deadline=$((SECONDS + $1))
  until recorded "$2"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    kill -0 "$app_pid" 2>/dev/null || { echo "update-in-lan: the program has ended" >&2; return 1; }
    sleep 0.5
  done
}

Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "update-in-lan: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

chown "$user:" "$home"
setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
  env -i DISPLAY="$DISPLAY" HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  XDG_RUNTIME_DIR="$home" "$program" >"$work/program.log" 2>&1 &
app_pid=$!

status=0
if ! wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^ZEFO Updater$' | head -1) || [ -z "$wid" ]; then
  echo "update-in-lan: no window" >&2; status=1
elif ! wait_for 60 ready; then
  echo "update-in-lan: the devices or the update server were not seen in time" >&2; status=1
else
  # The window marks the older devices as their answers arrive; a moment
  # for the last answer to be shown before the key press.
  sleep 2
  if ! xdotool windowfocus --sync "$wid" key Return; then
    echo "update-in-lan: no key press" >&2; status=1
  elif ! wait_for 20 started; then
    echo "update-in-lan: Return started no upload" >&2; status=1
  elif ! wait_for 180 done; then
    echo "update-in-lan: not every older device came back with the release" >&2; status=1
  fi
fi
recorded summary || status=1
if ! kill -0 "$app_pid" 2>/dev/null; then
  echo "update-in-lan: the program ended during the run" >&2; status=1
fi
if [ -n "${ZEFO_PACKAGE_SCREENSHOT:-}" ]; then
  sleep 1
  import -display "$DISPLAY" -window "$wid" "$ZEFO_PACKAGE_SCREENSHOT" 2>/dev/null || true
fi
if [ "$status" -ne 0 ]; then echo "--- program output"; cat "$work/program.log"; fi
exit "$status"
