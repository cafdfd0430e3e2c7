#!/usr/bin/env bash
# Runs a program on a session bus of its own that can start nothing by itself
# (tests/support/bus-without-services.conf), with HOME and the XDG folders in a
# temporary folder, so the user's own keyring is never touched:
#   keyring-session.sh [--unlocked] PROGRAM [ARGUMENTS...]  a private keyring:
#       gnome-keyring-daemon with its secrets component, unlocked
#   keyring-session.sh --none PROGRAM [ARGUMENTS...]    no keyring at all
#   keyring-session.sh --frozen PROGRAM [ARGUMENTS...]  a keyring that owns its
#       name on the bus but never answers (stopped with SIGSTOP)
# Everything started here is stopped by its process id afterwards; PROGRAM's
# exit status is this script's. KEYRING_SESSION tells PROGRAM the mode.
set -euo pipefail

usage() {
  echo "usage: $0 [--unlocked|--none|--frozen] PROGRAM [ARGUMENTS...]" >&2
  exit 2
}

mode=unlocked
option=()
case "${1:-}" in
  --unlocked | --none | --frozen) mode=${1#--}; option=("$1"); shift ;;
  --*) usage ;;
esac
[[ $# -ge 1 ]] || usage

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../package/session.sh
source "$here/../package/session.sh"
require_tools dbus-run-session dbus-send gnome-keyring-daemon

if [[ -z ${QUILLVANE_KEYRING_BUS:-} ]]; then
  export QUILLVANE_KEYRING_BUS=1
  exec dbus-run-session --config-file="$here/bus-without-services.conf" -- \
    bash "$0" "${option[@]}" "$@"
fi
begin_session

mkdir -m 700 "$work/home" "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config \
  XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
# No desktop to pick another keyring for, no display to show an unlock prompt on.
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION \
  KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_KEYRING_CONTROL
export KEYRING_SESSION=$mode

# Ready once its login keyring (the default one) exists.
keyring_ready() {
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Properties.Get string:org.freedesktop.Secret.Service \
    string:Collections 2>/dev/null | grep -q '/collection/login"'
}

if [[ $mode != none ]]; then
  # --unlock reads the new login keyring's password from standard input (a
  # pipe: a command put in the background without one reads /dev/null).
  printf 'keyring-session password' |
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
  keyring_pid=$!
  pids+=("$keyring_pid")
  wait_until 10 keyring_ready || fail "gnome-keyring-daemon did not start"
  if [[ $mode == frozen ]]; then
    kill -STOP "$keyring_pid"
    # A stopped process ignores SIGTERM until it runs again.
    trap 'kill -CONT "$keyring_pid" 2>/dev/null || true; cleanup' EXIT
  fi
fi

status=0
"$@" || status=$?
exit "$status"
