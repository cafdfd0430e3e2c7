#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test:
# first the normal build, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLVANE_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"

stage() { echo "== $1 (${SECONDS}s so far)"; }

# Unoptimized with line tables only: the quickest build whose reports still
# name files and lines. Any report ends the process that made it with an
# error, which fails its test; programs the tests start inherit the settings.
stage "sanitizers"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DQUILLVANE_WERROR=ON -DQUILLVANE_SANITIZE=ON -DQUILLVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
asan_options=(halt_on_error=1 detect_leaks=1 detect_stack_use_after_return=1
  check_initialization_order=1 strict_init_order=1)
ASAN_OPTIONS=$(IFS=:; echo "${asan_options[*]}") UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

stage "fuzzing"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLVANE_WERROR=ON -DQUILLVANE_FUZZ=ON -DQUILLVANE_BUILD_TESTS=OFF \
  -DQUILLVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
bash tests/fuzz/run.sh build/fuzz 15
stage "done"
