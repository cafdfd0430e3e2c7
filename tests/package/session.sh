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

has_ended() { [[ ! -e /proc/$1 ]] || [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) == Z ]]; }

# display_in_use N: whether X display N has a lock file or a listening socket.
# Abstract sockets are seen by everything on this network, also by programs
# whose /tmp is another folder, so an X server there would take the clients.
display_in_use() {
  [[ -e /tmp/.X$1-lock || -e /tmp/.X11-unix/X$1 ]] || grep -q "/tmp/.X11-unix/X$1\$" /proc/net/unix
}

# start_xvfb: a private X server on a display nobody uses; exports DISPLAY.
start_xvfb() {
  local number tries
  number=$((200 + $$ % 500))
  for ((tries = 0; tries < 20; tries++, number++)); do
    display_in_use "$number" && continue
    start xvfb.log Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp
    if wait_until 10 xwininfo -display ":$number" -root >/dev/null 2>&1; then
      export DISPLAY=:$number
      return 0
    fi
    kill "$last_pid" 2>/dev/null || true
    reap "$last_pid" || true
  done
  fail "Xvfb did not start"
}
