#!/usr/bin/env bash
# Runs a test program in an X session of its own: Xvfb on a free display, the
# openbox window manager and a session bus, all private to this run and all
# stopped by their process ids afterwards.
#   x11session.sh PROGRAM [ARGUMENTS...]
# PROGRAM runs with QT_QPA_PLATFORM=xcb; its exit status is this script's.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../package/session.sh
source "$here/../package/session.sh"
require_tools Xvfb openbox xprop dbus-run-session
on_private_bus "$0" "$@"
begin_session

window_manager_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY
# Xvfb takes the first free display number itself and writes it to fd 3: no
# other test's server can take the number between a check and the start.
start xvfb.log Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display"
wait_until 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
start openbox.log openbox --sm-disable
wait_until 10 window_manager_ready || fail "openbox did not start"

status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
