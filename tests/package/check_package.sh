#!/usr/bin/env bash
# The Debian package as a user gets it, checked without installing it.
#   check_package.sh PACKAGE.deb
# Unpacks the package into a temporary root and checks its fields and files,
# the menu entry (desktop-file-validate), the metainfo (appstreamcli) and
# lintian's verdict. Then starts the unpacked program under a private X server
# with a fresh home folder: the first start creates
# ~/.local/share/quillvane/Journal.mdb, empty with the schema, and shows the
# main window; a second start uses that same file. A home folder where the
# file cannot be made gets a message box and exit status 1.
set -euo pipefail

if [[ $# -ne 1 || ! -f $1 ]]; then
  echo "usage: $0 PACKAGE.deb" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=session.sh
source "$here/session.sh"
require_tools dpkg-deb lintian desktop-file-validate appstreamcli file Xvfb xdotool xwininfo \
  dbus-run-session sqlite3
on_private_bus "$0" "$@"
begin_session
deb=$(realpath "$1")
root=$work/root

# expect WHAT EXPECTED ACTUAL
expect() {
  [[ $3 == "$2" ]] || fail "$1: expected
$2
got
$3"
}

# --- The package's fields and files.
dpkg-deb -x "$deb" "$root"
field() { dpkg-deb -f "$deb" "$1"; }
expect "Package" quillvane "$(field Package)"
expect "Version" 1.0.0 "$(field Version)"
expect "Architecture" "$(dpkg --print-architecture)" "$(field Architecture)"
expect "Maintainer" "Quillvane developers <support@quillvane.org>" "$(field Maintainer)"
expect "Section" utils "$(field Section)"
expect "Priority" optional "$(field Priority)"
expect "Recommends" "ca-certificates, hunspell-en-us | hunspell-dictionary" "$(field Recommends)"
depends=$(field Depends)
[[ $depends != *libqt6sql* ]] || fail "Depends names Qt's SQL driver, which nothing uses: $depends"
for library in libc6 libqt6core6 libqt6gui6 libqt6network6 libqt6widgets6 libsodium23 libzstd1 libstdc++6 \
  libqt6keychain1 libsecret-1-0 libyaml-cpp0.7 libzip4 libssl3 libhunspell-1.7-0 libqt6dbus6; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends lacks $library: $depends"
done
expect "files" "$(cat "$here/expected-files.txt")" \
  "$(dpkg-deb -c "$deb" | awk '{print $6}' | sort)"
for program in quillvane quillvane-db; do
  [[ $(file -b "$root/usr/bin/$program") == *", stripped" ]] || fail "$program is not stripped"
done
for size in 16 22 24 32 48 64 128 256; do
  expect "icon ${size}" "PNG image data, $size x $size, 8-bit/color RGBA, non-interlaced" \
    "$(file -b "$root/usr/share/icons/hicolor/${size}x$size/apps/org.quillvane.Quillvane.png")"
done
expect "man page quillvane" '.TH QUILLVANE 1 "December 2026" "Quillvane 1.0.0" "User Commands"' \
  "$(zcat "$root/usr/share/man/man1/quillvane.1.gz" | head -n 1)"
expect "changelog" "quillvane (1.0.0) stable; urgency=medium" \
  "$(zcat "$root/usr/share/doc/quillvane/changelog.gz" | head -n 1)"

# --- Validators.
desktop=$root/usr/share/applications/org.quillvane.Quillvane.desktop
expect "desktop-file-validate" "" "$(desktop-file-validate "$desktop" 2>&1)"
expect "desktop entry Icon" "Icon=org.quillvane.Quillvane" "$(grep '^Icon=' "$desktop")"
expect "desktop entry Exec" "Exec=quillvane" "$(grep '^Exec=' "$desktop")"
expect "desktop entry StartupWMClass (the windows' WM_CLASS)" "StartupWMClass=quillvane" \
  "$(grep '^StartupWMClass=' "$desktop")"
appstreamcli validate --no-net --strict "$root/usr/share/metainfo/org.quillvane.Quillvane.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstream.log")"
lintian_output=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges is not recommended!$' || true)
echo "lintian: ${lintian_output:-no errors, no warnings}"
expect "lintian errors and warnings" "" "$(grep -E '^[EW]: ' <<<"$lintian_output" || true)"

# --- Help and version work without a display and name the journal file.
home=$work/home
mkdir "$home"
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u QT_QPA_PLATFORM HOME="$home" "$@"; }
program=$root/usr/bin/quillvane
database=$home/.local/share/quillvane/Journal.mdb
expect "quillvane --version" "quillvane 1.0.0
Journal file: $database" "$(bare "$program" --version)"
expect "quillvane --help" "Usage: $program [options]
Quillvane keeps private journals: each journal has its own password and holds dated, timed entries.

Journal file: $database

Options:
  -h, --help     Shows this help and exits.
  -v, --version  Shows the version and exits." "$(bare "$program" --help)"
expect "files made by --help and --version" "" "$(find "$home" -mindepth 1)"
# A copy that is not installed keeps its journal file beside it.
mkdir "$work/copied"
cp "$program" "$work/copied/"
expect "copied quillvane --version" "quillvane 1.0.0
Journal file: $work/copied/Journal.mdb" "$(bare "$work/copied/quillvane" --version)"

# --- The unpacked program on a private X server.
start_xvfb
mkdir -m 700 "$work/runtime"

# start_program HOME LOG: starts the unpacked program as a user whose home is
# HOME (no XDG_DATA_HOME), sets program_pid.
start_program() {
  start "$2" env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u WAYLAND_DISPLAY \
    HOME="$1" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$program"
  program_pid=$last_pid
}

# Sets window: a shown window of the program titled Quillvane, as tall as the
# main window (at least 600 pixels; message boxes are smaller) or, with
# "box", smaller.
find_window() {
  local w height tall
  for w in $(xdotool search --all --onlyvisible --pid "$program_pid" --name '^Quillvane$' \
    2>/dev/null); do
    height=$(xwininfo -id "$w" 2>/dev/null | sed -n 's/^ *Height: //p')
    [[ -n $height ]] || continue
    tall=main
    ((height >= 600)) || tall=box
    if [[ $tall == "${1:-main}" ]]; then
      window=$w
      return 0
    fi
  done
  return 1
}

stop_program() {
  kill "$program_pid"
  reap "$program_pid" || true
}

start_program "$home" first.log
wait_until 30 find_window || fail "the main window did not appear on the first start"
expect "journal folder mode" 700 "$(stat -c %a "$home/.local/share/quillvane")"
expect "quillvane-db check" "$database is a usable journal database." \
  "$("$root/usr/bin/quillvane-db" check "$database" 2>&1)"
expect "journal files made" "$database" "$(find "$home" "$root" -name Journal.mdb)"
stop_program
inode=$(stat -c %i "$database")
sqlite3 "$database" "INSERT INTO Journals (name) VALUES ('Kept between starts');"

start_program "$home" second.log
wait_until 30 find_window || fail "the main window did not appear on the second start"
stop_program
expect "journal file inode after the second start" "$inode" "$(stat -c %i "$database")"
expect "journals after the second start" "Kept between starts" \
  "$(sqlite3 "$database" 'SELECT name FROM Journals;')"
expect "journal files made" "$database" "$(find "$home" "$root" -name Journal.mdb)"

# A home where the journal folder cannot be made: a message box, then status 1.
blocked=$work/blocked
mkdir -p "$blocked/.local"
echo "a file where the data folder should be" >"$blocked/.local/share"
start_program "$blocked" blocked.log
wait_until 30 find_window box || fail "no message box when the journal file cannot be made"
# Typed keys go to the focused window; there is no window manager to give focus.
xdotool windowfocus --sync "$window"
xdotool key Return
wait_until 10 has_ended "$program_pid" || fail "the program did not end after its message box"
status=0
reap "$program_pid" || status=$?
expect "exit status when the journal file cannot be made" 1 "$status"
expect "journal files made in a blocked home" "" "$(find "$blocked" -name Journal.mdb)"
echo "package checks passed: $(basename "$deb")"
