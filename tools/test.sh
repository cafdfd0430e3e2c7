#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test:
# the optimized build of the program, the tools and the benchmark, checked as
# its Debian package; then every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the fuzz targets alongside for a bounded
# time. (Each test is built and run once, in the sanitizer build: on two cores
# a second build of the suite would cost minutes and find nothing the
# sanitizers do not.)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
jobs=$(nproc)
# LLVM's linker links the sanitizer build's many test programs in a fraction
# of the time GNU ld takes.
link=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLVANE_WERROR=ON \
  -DQUILLVANE_BUILD_TESTS=OFF "${link[@]}" >/dev/null
cmake --build build/test -j "$jobs"

stage() { echo "== $1 (${SECONDS}s so far)"; }

# The Debian package of this build, unpacked and started as a user would.
stage "package"
package=$(bash tools/package.sh build/test | tail -n 1)
bash tests/package/check_package.sh "$package"

# The benchmark on a small journal, so that it keeps working.
stage "benchmark, small"
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 build/test/bench/quillvane-bench --entries 1000 \
  --journals 100 --runs 1 >build/test/bench-small.txt

# Unoptimized with line tables only: the quickest build whose reports still
# name files and lines.
stage "sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DQUILLVANE_WERROR=ON -DQUILLVANE_SANITIZE=ON -DQUILLVANE_BUILD_BENCH=OFF "${link[@]}" >/dev/null
cmake --build build/asan -j "$jobs"

stage "fuzz build"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLVANE_WERROR=ON -DQUILLVANE_FUZZ=ON -DQUILLVANE_BUILD_TESTS=OFF \
  -DQUILLVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets

# The sanitizer tests mostly wait on timers and child programs, which leaves
# a core for the fuzzers. Any sanitizer report ends the process that made it
# with an error, which fails its test; programs the tests start inherit the
# settings.
stage "sanitizer tests, fuzzing alongside"
bash tests/fuzz/run.sh build/fuzz 15 >build/fuzz/run.log 2>&1 &
fuzz_pid=$!
asan_options=(halt_on_error=1 detect_leaks=1 detect_stack_use_after_return=1
  check_initialization_order=1 strict_init_order=1)
asan_status=0
ASAN_OPTIONS=$(IFS=:; echo "${asan_options[*]}") UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" || asan_status=$?
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
cat build/fuzz/run.log
stage "done"
((asan_status == 0 && fuzz_status == 0))
