#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those that are missing.
#   tools/deps.sh build   compiler, Qt, SQLite, libsodium, zstd, QtKeychain and the
#                         Secret Service library it loads, fonts; yaml-cpp, libzip
#                         and OpenSSL's libcrypto for reading other journals' files
#   tools/deps.sh package build + what makes the Debian package
#   tools/deps.sh test    build + package + what the tests drive (X server, tray
#                         host, word processor, sqlite3 client, clang for fuzzing,
#                         the package checkers, two Syncthing instances and curl
#                         to drive them, a private keyring and session bus,
#                         Apache, rclone and openssl for WebDAV servers,
#                         RedNotebook to write its own data folders, pdftotext to
#                         read exported PDFs back)
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config qt6-base-dev libqt6sql6-sqlite libsqlite3-dev
  libsodium-dev libzstd-dev libsqlitecpp-dev qtkeychain-qt6-dev libsecret-1-0 fonts-liberation
  libyaml-cpp-dev libzip-dev libssl-dev)
package_packages=(dpkg-dev file)
test_packages=(sqlite3 xvfb xdotool openbox trayer dbus-x11 x11-utils python3-gi libreoffice-writer-nogui
  clang libclang-rt-14-dev util-linux procps lintian desktop-file-utils appstream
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
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
