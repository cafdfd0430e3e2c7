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

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY
start_xvfb 1024x768x24
start_openbox

status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
