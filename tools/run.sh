#!/usr/bin/env bash
# Installs what is missing, builds, creates an empty Journal.mdb beside the
# program when there is none, and starts Quillvane.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLVANE_BUILD_TESTS=OFF \
  -DQUILLVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target quillvane quillvane-db
bin=build/release/src
[[ -e "$bin/Journal.mdb" ]] || build/release/tools/quillvane-db init "$bin/Journal.mdb"
exec "$bin/quillvane"
