# shellcheck shell=bash
# What the scripts that start test servers share: sourced, never run.

# runs PID PROGRAM...: whether process PID still runs one of the programs
# named (a zombie, or another program that got the number since, does not).
runs() {
  local pid=$1 comm name
  shift
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
  for name in "$@"; do
    [[ $comm == "$name" ]] && { has_not_ended "$pid"; return; }
  done
  return 1
}

# has_not_ended PID: whether process PID exists and is not a zombie.
has_not_ended() {
  local state
  state=$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ $state != Z ]]
}

# free_ports PYTHON COUNT: COUNT distinct ports free on 127.0.0.1, each held
# until all are chosen.
free_ports() {
  "$1" -c '
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
' "$2"
}

# start_watchdog SCRIPT DIR OWNER: runs "SCRIPT watch DIR OWNER" apart, its
# process id in DIR/watchdog.pid.
start_watchdog() {
  setsid bash "$1" watch "$2" "$3" >/dev/null 2>&1 </dev/null &
  echo "$!" >"$2/watchdog.pid"
}

# stop_watchdog SCRIPT DIR: ends the watchdog of DIR, unless it is the process
# that asks.
stop_watchdog() {
  local pid
  pid=$(cat "$2/watchdog.pid" 2>/dev/null || true)
  if [[ $pid =~ ^[0-9]+$ && $pid != "$$" ]] && [[ -r /proc/$pid/cmdline ]] \
    && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q "$(basename "$1") watch"; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$2/watchdog.pid"
}

# await_end PID: returns once process PID is gone, whatever way it ended.
await_end() {
  while kill -0 "$1" 2>/dev/null && has_not_ended "$1"; do
    sleep 1
  done
}
