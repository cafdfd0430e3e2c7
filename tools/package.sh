#!/usr/bin/env bash
# Builds the Debian package of Quillvane.
#   tools/package.sh             an optimized build in build/package with Debian's
#                                hardening flags; the package is written there
#   tools/package.sh BUILD_DIR   packages a build folder that is already
#                                configured (the test command packages its own)
# Prints the path of the package it made.
set -euo pipefail
cd "$(dirname "$0")/.."
# Progress goes to the standard error; the standard output is only the path.
exec 3>&1 1>&2
tools/deps.sh package

if [[ $# -eq 0 ]]; then
  build=build/package
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DQUILLVANE_WERROR=ON -DQUILLVANE_BUILD_TESTS=OFF -DQUILLVANE_BUILD_BENCH=OFF >/dev/null
else
  build=$1
  [[ -f $build/CPackConfig.cmake ]] || { echo "$build is not a configured build folder" >&2; exit 2; }
fi
cmake --build "$build" -j "$(nproc)"
log=$(cd "$build" && cpack -G DEB)
package=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log")
[[ -f $package ]] || { echo "$log" >&2; echo "cpack made no package" >&2; exit 1; }
echo "$package" >&3
