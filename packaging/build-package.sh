#!/usr/bin/env bash
# Builds the Debian package: a Release build of the shipped programs only, in
# its own folder, with Debian's hardening flags, then CPack.
#   build-package.sh [BUILD_DIR]      (default build-package)
# ZEFO_UPDATE_SERVER_HOST sets the update server's host (default: the
# placeholder of CMakeLists.txt); JOBS the parallel jobs.
# Prints the path of the .deb as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
jobs=${JOBS:-$(nproc)}

# CMake does not read CPPFLAGS, where Debian keeps _FORTIFY_SOURCE; -g is
# dropped because the package ships stripped programs anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

args=(-DCMAKE_BUILD_TYPE=Release -DZEFO_PACKAGE_ONLY=ON
      "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags")
# Without a host given, the one in CMakeLists.txt, even after an earlier build
# with another.
if [ -n "${ZEFO_UPDATE_SERVER_HOST:-}" ]; then
  args+=("-DZEFO_UPDATE_SERVER_HOST=$ZEFO_UPDATE_SERVER_HOST")
else
  args+=(-UZEFO_UPDATE_SERVER_HOST)
fi
if command -v ccache >/dev/null; then args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B "$build" -G Ninja "${args[@]}"
cmake --build "$build" -j "$jobs"
rm -f "$build"/zefo-updater_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zefo-updater_*.deb)
echo "$(realpath "$deb")"
