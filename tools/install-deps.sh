#!/usr/bin/env bash
# Installs what the project needs to build, test and demo, from Debian's
# packages. Idempotent: packages already present are skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libgl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core xvfb xauth imagemagick
  python3 python3-pyftpdlib iproute2 curl
  poppler-utils  # the service report test reads the PDF back (pdftotext)
  clang-14 libclang-rt-14-dev  # make fuzz: libFuzzer and the sanitizer runtimes
  clang-format-14              # make format-check
  qt6-svg-dev  # the icon's SVG, written at build time
  python3-jsonschema ansible-core ansible-lint man-db  # zefoctl: schema, fleet playbook, man page
)
# make package: the tools that build and check the Debian package.
if [ "${1:-}" = "--packaging" ]; then
  packages+=(dpkg-dev lintian desktop-file-utils appstream xdotool)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root to install them" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
