# Helpers for test scripts that start programs on a private X server; source
# it from bash. begin_session sets `work`, a temporary folder removed at the
# end, and `pids`, the processes started with `start`, each stopped by its PID
# at the end (newest first). fail prints the tail of every $work/*.log.

# require_tools TOOL...: ends the script, passing, with a line that says
# which tool is missing.
require_tools() {
  local tool
  for tool; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (tools/deps.sh test)"
      exit 0
    fi
  done
}

# on_private_bus SCRIPT ARGS...: runs the script again under a session bus of
# its own, gone when the run ends (once: the second run goes on).
on_private_bus() {
  if [[ -z ${QUILLVANE_TEST_BUS:-} ]]; then
    export QUILLVANE_TEST_BUS=1
    exec dbus-run-session -- bash "$@"
  fi
}

begin_session() {
  work=$(mktemp -d)
  pids=()
  trap cleanup EXIT
}

cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [[ -s $log ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds within the time.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# start LOG COMMAND...: runs COMMAND in the background, its output in
# $work/LOG; sets last_pid.
start() {
  local log=$1
  shift
  "$@" >"$work/$log" 2>&1 &
  last_pid=$!
  pids+=("$last_pid")
}

# reap PID: waits for a process started here and drops it from the clean-up
# list; returns its exit status.
reap() {
  local pid=$1 status=0 i
  wait "$pid" || status=$?
  for i in "${!pids[@]}"; do
    [[ ${pids[i]} == "$pid" ]] && unset 'pids[i]'
  done
  pids=("${pids[@]}")
  return "$status"
}

# shellcheck source=../support/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

has_ended() { ! has_not_ended "$1"; }

# start_xvfb [SCREEN]: a private X server (1280x1024x24 unless SCREEN says
# otherwise); exports DISPLAY. Xvfb takes the first free display number itself
# and writes it to fd 3 once it listens, so no other test's server can take
# the number between a check and the start; and it is not reset when its last
# client goes (a reset between two clients has lost the server before).
start_xvfb() {
  start xvfb.log Xvfb -displayfd 3 -noreset -screen 0 "${1:-1280x1024x24}" -nolisten tcp \
    3>"$work/display"
  wait_until 10 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n 1 "$work/display")"
}

window_manager_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# start_openbox: the openbox window manager on DISPLAY, once it manages.
start_openbox() {
  start openbox.log openbox --sm-disable
  wait_until 10 window_manager_ready || fail "openbox did not start"
}
