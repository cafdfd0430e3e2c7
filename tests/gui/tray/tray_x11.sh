#!/usr/bin/env bash
# The tray icon on a real X server: Xvfb, the openbox window manager and the
# trayer notification area, all private to this run.
#   tray_x11.sh QUILLVANE QUILLVANE_DB
# With a tray: the icon is embedded; minimizing hides the window (unmapped,
# withdrawn); a press on the icon alone leaves it hidden and the release
# brings it back; a left click, then on a second round a right click, on the
# icon brings it back mapped and in the normal state. When the tray goes away
# while the window is hidden, the window comes back. Without a tray:
# minimizing leaves the window iconic, not hidden. With a notification service
# and a status-notifier host on the session bus (notification_host.py): the
# first minimize posts one notification, the balloon, and no minimize or
# restore after it posts another; activating the item brings the window back.
# Closing the window removes the icon and ends the program.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 QUILLVANE QUILLVANE_DB" >&2
  exit 2
fi
for tool in Xvfb openbox trayer xdotool xwininfo xprop dbus-run-session dbus-send /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (tools/deps.sh test)"
    exit 77
  fi
done
if ! /usr/bin/python3 -c 'import gi' 2>/dev/null; then
  echo "SKIP: python3-gi is not installed (tools/deps.sh test)"
  exit 77
fi
program=$1
db_tool=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../package/session.sh
source "$here/../../package/session.sh"
# A session bus of our own, gone when the run ends.
on_private_bus "$0" "$@"
begin_session

map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/^ *Map State: //p'; }
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/^.*window state: //p'; }
exists() { xwininfo -id "$1" >/dev/null 2>&1; }
is_unmapped() { [[ $(map_state "$1") == IsUnMapped ]]; }
is_iconic() { [[ $(wm_state "$1") == Iconic ]]; }
is_hidden() { is_unmapped "$1" && [[ $(wm_state "$1") != Iconic && $(wm_state "$1") != Normal ]]; }
shown_normal() {
  [[ $(map_state "$1") == IsViewable && $(wm_state "$1") == Normal ]] \
    && ! xprop -id "$1" _NET_WM_STATE | grep -Eq 'HIDDEN|MAXIMIZED|FULLSCREEN'
}
tray_ready() { [[ -n $(xdotool search --onlyvisible --class trayer 2>/dev/null) ]]; }

# Sets main_window: the program's managed top-level window.
find_main_window() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Quillvane$' 2>/dev/null); do
    if [[ $(wm_state "$w") == Normal ]]; then
      main_window=$w
      return 0
    fi
  done
  return 1
}

# Sets tray_icon: the program's 22x22 window, shown and embedded in the tray
# (its parent is not the root window).
find_tray_icon() {
  local w info root parent
  for w in $(xdotool search --onlyvisible --class quillvane 2>/dev/null); do
    info=$(xwininfo -id "$w" -tree 2>/dev/null) || continue
    root=$(sed -n 's/^ *Root window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    parent=$(sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    info=$(xwininfo -id "$w" 2>/dev/null) || continue
    if grep -q 'Width: 22$' <<<"$info" && grep -q 'Height: 22$' <<<"$info" \
      && [[ $parent != "$root" ]]; then
      tray_icon=$w
      return 0
    fi
  done
  return 1
}

start_program() {
  start "quillvane$1.log" env QT_QPA_PLATFORM=xcb "$work/app/quillvane"
  program_pid=$last_pid
  wait_until 20 find_main_window || fail "the main window did not appear"
}

close_program() {
  local status=0
  xdotool windowactivate --sync "$main_window" >/dev/null 2>&1 || true
  xdotool key alt+F4
  wait_until 10 has_ended "$program_pid" || fail "the program did not end when its window closed"
  reap "$program_pid" || status=$?
  [[ $status -eq 0 ]] || fail "the program ended with status $status"
}

mkdir -m 700 "$work/runtime"
mkdir -p "$work/home" "$work/app"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config \
  XDG_CACHE_HOME=$work/home/.cache
unset WAYLAND_DISPLAY
cp "$program" "$work/app/quillvane"
"$db_tool" init "$work/app/Journal.mdb" >/dev/null

start_xvfb 1024x768x24
start_openbox
start trayer.log trayer --edge bottom --align right --widthtype request --height 24
trayer_pid=$last_pid
wait_until 10 tray_ready || fail "trayer did not start"

echo "With a tray on display $DISPLAY"
start_program 1
wait_until 10 find_tray_icon || fail "no 22x22 icon embedded in the tray"
xdotool windowminimize "$main_window"
wait_until 10 is_hidden "$main_window" || fail "minimizing did not hide the window"
xdotool mousemove --window "$tray_icon" 11 16 mousedown 1
wait_until 1 shown_normal "$main_window" && fail "a press on the icon, not yet released, brought the window back"
xdotool mouseup 1
wait_until 10 shown_normal "$main_window" || fail "the release on the icon did not bring the window back"
echo "  press, then release: back on the release"
for button in 1 3; do
  xdotool windowminimize "$main_window"
  wait_until 10 is_hidden "$main_window" || fail "minimizing did not hide the window (button $button)"
  if xdotool search --onlyvisible --name '^Quillvane$' | grep -qx "$main_window"; then
    fail "the hidden window still counts as visible"
  fi
  find_tray_icon || fail "the tray icon went away while the window was hidden"
  # The lower half of the icon: the first balloon stands just above it.
  xdotool mousemove --window "$tray_icon" 11 16 click "$button"
  wait_until 10 shown_normal "$main_window" || fail "button $button on the icon did not bring the window back"
  echo "  button $button: hidden on minimize, back in the normal state"
done
icon=$tray_icon
close_program
exists "$icon" && fail "the tray icon outlived the program"
echo "  closed: icon removed, program ended"

echo "The tray goes away while the window is hidden"
start_program 2
wait_until 10 find_tray_icon || fail "no 22x22 icon embedded in the tray"
xdotool windowminimize "$main_window"
wait_until 10 is_hidden "$main_window" || fail "minimizing did not hide the window"
kill "$trayer_pid"
reap "$trayer_pid" || true
wait_until 10 shown_normal "$main_window" || fail "the window stayed hidden with no tray to bring it back"
echo "  back when the tray went away"
close_program

echo "Without a tray"
start_program 3
find_tray_icon && fail "an icon appeared with no tray running"
xdotool windowminimize "$main_window"
wait_until 10 is_iconic "$main_window" || fail "the window was not minimized"
sleep 1
is_iconic "$main_window" || fail "the minimized window did not stay on the taskbar (state '$(wm_state "$main_window")')"
echo "  minimized, not hidden"
close_program
echo "  closed"

echo "With a notification service"
notifications=$work/notifications
: >"$notifications"
start notification_host.log /usr/bin/python3 "$here/notification_host.py" "$notifications"
wait_until 10 grep -qx ready "$notifications" || fail "the notification service did not start"
start_program 4
wait_until 10 grep -q '^item ' "$notifications" || fail "no status-notifier item was registered"
read -r _ item_service item_path < <(grep -m 1 '^item ' "$notifications")
notifications_posted() { grep -c '^notify ' "$notifications" || true; }
some_posted() { [[ $(notifications_posted) -ge 1 ]]; }
activate_item() {
  dbus-send --session --type=method_call --dest="$item_service" "$item_path" \
    org.kde.StatusNotifierItem.Activate int32:0 int32:0
}
xdotool windowminimize "$main_window"
wait_until 10 is_hidden "$main_window" || fail "minimizing did not hide the window (notification service)"
wait_until 10 some_posted || fail "the first minimize posted no notification"
# The balloon's wait is 5 s; it ends with the balloon still up.
sleep 6
activate_item
wait_until 10 shown_normal "$main_window" || fail "activating the item did not bring the window back"
xdotool windowminimize "$main_window"
wait_until 10 is_hidden "$main_window" || fail "the second minimize did not hide the window"
activate_item
wait_until 10 shown_normal "$main_window" || fail "activating the item did not bring the window back again"
sleep 1
expected="notify 5000 Quillvane|has been minimized to the system tray.\\r\\nClick on the blue 'P' icon (P for Pellmark) to bring the software back."
if [[ $(grep '^notify ' "$notifications") != "$expected" ]]; then
  fail "expected exactly one notification, the balloon; posted: $(grep '^notify ' "$notifications")"
fi
echo "  one notification on the first minimize, none after"
close_program
echo "  closed"
echo "PASS"
