#!/usr/bin/env bash
# Checks the Debian package the way a technician meets it: lintian, the menu
# entry and AppStream validators, manual pages; then installs it with apt,
# reads the installed menu entry and icon, starts the program offscreen, lets
# it update the simulated LAN, and removes it again, leaving no file behind.
#   check-package.sh [DEB]       (default build-package/zefo-updater_*.deb)
# Needs root: it installs the package (and removes it at the end) and runs
# the program only inside network namespaces it creates, never on the host's
# network. Refuses to run when zefo-updater is already installed.
set -uo pipefail
cd "$(dirname "$0")/.."
here=$PWD
deb=${1:-$(ls build-package/zefo-updater_*.deb 2>/dev/null | head -1)}
pkg=zefo-updater
app_id=example.zefo.updater
[ -f "$deb" ] || { echo "check-package: no package; run make package first" >&2; exit 2; }
deb=$(realpath "$deb")
[ "$(id -u)" -eq 0 ] || { echo "check-package: needs root (it installs the package)" >&2; exit 2; }
if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q installed; then
  echo "check-package: $pkg is installed on this machine; remove it first" >&2
  exit 2
fi

passed=0 failed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
bad() { echo "FAIL: $*"; failed=$((failed + 1)); }
check() {  # check DESCRIPTION COMMAND...: passes when COMMAND succeeds
  local what=$1; shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}

work=$(mktemp -d)
ns="" installed=0
cleanup() {
  [ -z "$ns" ] || ip netns del "$ns" 2>/dev/null
  [ "$installed" -eq 0 ] || DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$pkg" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
echo "check-package: $deb ($(stat -c %s "$deb") bytes)"

# --- The package file.
echo "--- lintian"
# root is what CI runs as; lintian's remark about it is noise here.
lintian --pedantic --display-info --display-experimental --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)
check "lintian: no error, no warning" [ $? -eq 0 ]

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
desktop=$work/root/usr/share/applications/$app_id.desktop
metainfo=$work/root/usr/share/metainfo/$app_id.metainfo.xml

out=$(desktop-file-validate --no-hints "$desktop" 2>&1)
[ -z "$out" ] || echo "$out"
check "desktop-file-validate --no-hints prints nothing" [ -z "$out" ]
# Hints are advice, shown for the record: the entry is in two main
# categories, Network and Utility, on purpose.
desktop-file-validate "$desktop" 2>&1 | grep hint: | sed 's/^/  /'
check "appstreamcli validate --no-net --pedantic" appstreamcli validate --no-net --pedantic "$metainfo"

missing=""
for program in "$work"/root/usr/bin/*; do
  name=$(basename "$program")
  [ -f "$work/root/usr/share/man/man1/$name.1.gz" ] || missing="$missing $name"
done
check "every program has its manual page${missing:+ (missing:$missing)}" [ -z "$missing" ]

scripts=$(cd "$work/control" && ls preinst postinst prerm postrm config 2>/dev/null)
check "no maintainer scripts${scripts:+ (found: $scripts)}" [ -z "$scripts" ]
# Nothing gains root at run time: no set-id files, no services, timers,
# polkit rules or sudoers entries, nothing under /etc.
privileged=$(cd "$work/root" && find . \( -perm /6000 -o -path './etc/*' -o -path '*/systemd/*' \
  -o -path '*/polkit-1/*' -o -path '*/sudoers.d/*' \) -print)
check "nothing that runs as root${privileged:+ (found: $privileged)}" [ -z "$privileged" ]

# --- Installed.
echo "--- apt-get install"
if apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1; then
  installed=1
  ok "apt-get install ./$(basename "$deb")"
else
  cat "$work/apt.log"
  bad "apt-get install ./$(basename "$deb")"
  echo "$passed passed, $failed failed"
  exit 1
fi
dpkg -L "$pkg" >"$work/files"

echo "--- the installed menu entry"
check "installed menu entry, icon and metadata" \
  python3 packaging/check-installed-entry.py "$app_id" "$here/docs"

echo "--- offscreen start"
# A namespace with loopback only: the discovery broadcast goes nowhere. The
# program does not end by itself: still running after the timeout, and not
# crashed, is a start. It runs as an unprivileged user with a fresh home.
ns=zefopkg-$$
ip netns add "$ns" && ip -n "$ns" link set lo up
home=$(mktemp -d -p "$work")
chmod 755 "$work" && chown nobody: "$home"
ip netns exec "$ns" setpriv --reuid=nobody --regid="$(id -g nobody)" --init-groups \
  env -i HOME="$home" XDG_RUNTIME_DIR="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
  timeout 5 zefo-updater >"$work/offscreen.log" 2>&1
rc=$?
ip netns del "$ns"; ns=""
check "zefo-updater starts offscreen as an unprivileged user (still running after 5 s: rc $rc)" \
  [ "$rc" -eq 124 ]
[ "$rc" -eq 124 ] || cat "$work/offscreen.log"

echo "--- one update of the simulated LAN by the installed program"
check "installed zefo-updater updates the simulated fleet" \
  tools/lan/run-in-lan.sh --scenario tools/scenarios/mixed8.json -- \
  "$here/packaging/update-in-lan.sh" /usr/bin/zefo-updater nobody

echo "--- apt-get remove, purge"
apt-get remove -y -qq "$pkg" >"$work/apt.log" 2>&1 || cat "$work/apt.log"
# Files are gone; a folder may stay only when another package owns it.
left=$(while read -r path; do
  if [ -d "$path" ]; then dpkg -S "$path" >/dev/null 2>&1 || echo "$path"
  elif [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/files")
check "apt-get remove leaves no file of it${left:+ (left: $left)}" [ -z "$left" ]
# Without conffiles, remove already drops dpkg's record; purge what is left.
if dpkg-query -W "$pkg" >/dev/null 2>&1; then
  apt-get purge -y -qq "$pkg" >"$work/apt.log" 2>&1 || cat "$work/apt.log"
fi
installed=0
check "purged: dpkg has no record of it" \
  bash -c "! dpkg-query -W -f='\${Status}' $pkg 2>/dev/null | grep -q ."
strays=$(find /usr /etc /opt /var/lib/dpkg/info \( -name "*$pkg*" -o -name "*$app_id*" \) 2>/dev/null)
check "no file named after it in /usr, /etc, /opt or dpkg's lists${strays:+ (found: $strays)}" \
  [ -z "$strays" ]

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
