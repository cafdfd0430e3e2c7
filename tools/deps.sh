#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing.
#   tools/deps.sh build   compiler, Qt, SQLite, libsodium, zstd, QtKeychain and the
#                         Secret Service library it loads, fonts; yaml-cpp, libzip
#                         and OpenSSL's libcrypto for reading other journals' files;
#                         Hunspell and its US English dictionary for spelling
#   tools/deps.sh package build + what makes the Debian package
#   tools/deps.sh test    build + package + what the tests drive (X server, tray
#                         host, word processor, sqlite3 client, clang for fuzzing,
#                         LLVM's linker, the package checkers, two Syncthing instances and curl
#                         to drive them, a private keyring and session bus,
#                         Apache, rclone and openssl for WebDAV servers,
#                         RedNotebook to write its own data folders, pdftotext to
#                         read exported PDFs back)
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config qt6-base-dev libsqlite3-dev
  libsodium-dev libzstd-dev libsqlitecpp-dev qtkeychain-qt6-dev libsecret-1-0 fonts-liberation
  libyaml-cpp-dev libzip-dev libssl-dev libhunspell-dev hunspell-en-us)
package_packages=(dpkg-dev file)
test_packages=(sqlite3 xvfb xdotool openbox trayer dbus-x11 x11-utils python3-gi libreoffice-writer-nogui
  clang libclang-rt-14-dev lld util-linux procps lintian desktop-file-utils appstream
  syncthing curl python3 gnome-keyring dbus-daemon dbus-bin apache2-bin apache2-utils
  rclone openssl rednotebook poppler-utils)

packages=("${build_packages[@]}")
case "${1:-build}" in
  package) packages+=("${package_packages[@]}") ;;
  test) packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# apt-get, waiting while another program holds the package manager's lock (a
# fresh desktop's automatic updates hold it for minutes after boot) instead of
# failing at once; at most lock_wait seconds in all.
lock_wait=${QUILLVANE_APT_LOCK_WAIT:-1200}
apt_get() {
  local output status waited=0
  while true; do
    status=0
    output=$("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=10 "$@" 2>&1) || status=$?
    if ((status == 0)); then
      return 0
    fi
    if [[ $output != *"Could not get lock"* && $output != *"Unable to acquire"* &&
      $output != *"Unable to lock"* ]] || ((waited >= lock_wait)); then
      printf '%s\n' "$output" >&2
      return "$status"
    fi
    ((waited == 0)) && echo "Waiting for the package manager, which another program is using..." >&2
    sleep 5
    waited=$((waited + 15))
  done
}

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
