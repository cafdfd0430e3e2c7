#!/usr/bin/env bash
# Replays the kept inputs of every fuzz target, then fuzzes each for a while.
#   tests/fuzz/run.sh BUILD_DIR SECONDS_EACH
# BUILD_DIR is a build with -DQUILLVANE_FUZZ=ON and the fuzz_targets target
# built. A crash fails the run; its input is left in BUILD_DIR/fuzz-artifacts/.
# Keep it as a regression: copy it to tests/fuzz/regressions/TARGET/, where
# every run replays it.
set -euo pipefail
shopt -s nullglob

build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
status=0

# fuzz_ok LOG: false, after showing the end of LOG, when the run crashed.
fuzz_ok() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 && return 0
  tail -n 40 "$log" >&2
  return 1
}

for target in textforms rtfwriter keyblobs journalrows packs importparsers; do
  binary=$build/tests/fuzz/fuzz_$target
  kept=("$here/regressions/$target"/*)
  if ((${#kept[@]} > 0)); then
    fuzz_ok "$artifacts/$target-replay.log" "$binary" "${kept[@]}" || {
      echo "FAIL: fuzz_$target on a kept input (tests/fuzz/regressions/$target)" >&2
      status=1
      continue
    }
  fi

  corpus=$build/fuzz-corpus/$target
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
    -artifact_prefix="$artifacts/$target-")
  [[ -f $here/$target.dict ]] && options+=(-dict="$here/$target.dict")
  seeds=()
  [[ -d $here/seeds/$target ]] && seeds=("$here/seeds/$target")
  log=$artifacts/$target.log
  if fuzz_ok "$log" "$binary" "${options[@]}" "$corpus" "${seeds[@]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$target: ${#kept[@]} kept inputs replayed, $runs executions in ${seconds}s, no crash"
  else
    saved=$(sed -n 's/.*Test unit written to //p' "$log")
    echo "FAIL: fuzz_$target crashed; the input is ${saved:-somewhere in $artifacts/}" >&2
    status=1
  fi
done
exit "$status"
