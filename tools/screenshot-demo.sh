#!/usr/bin/env bash
# Takes docs/screenshot.png from the real program in the simulated LAN of 8
# loudspeakers (tools/scenarios/mixed8.json), on a private Xvfb display.
# Needs root (network namespaces); sends nothing to the real network.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
WAIT=${WAIT:-14}
out="$PWD/docs/screenshot.png"
inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat > "$inner" <<INNER
#!/usr/bin/env bash
"$PWD/$BUILD/src/app/zefo-updater" &
pid=\$!
sleep $WAIT
import -window root -crop 885x543+0+0 "$out"
kill \$pid
wait \$pid 2>/dev/null || true
INNER
chmod +x "$inner"
xvfb-run -a -s "-screen 0 1400x700x24" tools/lan/run-in-lan.sh \
  --scenario tools/scenarios/mixed8.json -- "$inner"
echo "wrote $out"
