#!/usr/bin/env bash
# Builds an optimized Quillvane and times its heavy commands on journals of
# realistic size, each beside its floor (the same rows read by a plain SQLite
# loop in the same run). Arguments go to the benchmark, e.g. --entries 20000.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target quillvane-bench >/dev/null
exec build/bench/bench/quillvane-bench --entries 100000 --journals 1000 --runs 5 "$@"
