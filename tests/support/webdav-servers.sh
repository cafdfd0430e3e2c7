#!/usr/bin/env bash
# WebDAV servers on 127.0.0.1 for the tests, each on a free port, each with
# basic authentication (user "quill", password $WEBDAV_SERVERS_PASSWORD or
# "quill-test-pass"):
#   apache-http    Apache 2.4 (mod_dav_fs) over http://
#   apache-https   Apache 2.4 over https:// with a self-signed certificate made
#                  by openssl at start
#   rclone         rclone serve webdav over http://
#
#   webdav-servers.sh start DIR [NAME...]   make DIR/NAME afresh and start the
#                                           servers (all three by default);
#                                           prints "NAME URL DATA" per server
#   webdav-servers.sh renew DIR             a new certificate for apache-https,
#                                           restarted on its port; prints the
#                                           same line for it
#   webdav-servers.sh stop DIR              stop all (nothing to do when stopped)
#
# DATA is the folder the server keeps the files in. DIR/NAME/cert.pem is the
# certificate of apache-https. Run as root, Apache serves as www-data, and the
# data folders belong to www-data (Apache refuses to serve as root); DIR is
# then made searchable by others, and its parents must be too (a folder of its
# own in /tmp, as QTemporaryDir makes, is).
# With WEBDAV_SERVERS_OWNER=PID, start leaves a watchdog that stops the
# servers once that process is gone, whatever way it ended.
set -euo pipefail

user=quill
password=${WEBDAV_SERVERS_PASSWORD:-quill-test-pass}
modules=/usr/lib/apache2/modules
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
python=/usr/bin/python3
[[ -x $python ]] || python=python3
# shellcheck source=tests/support/processes.sh
source "$(dirname "$script")/processes.sh"

usage() {
  echo "usage: $0 start DIR [apache-http|apache-https|rclone...], $0 renew|stop DIR" >&2
  exit 2
}

die() {
  echo "webdav-servers: $*" >&2
  exit 1
}

[[ $# -ge 2 ]] || usage
command=$1
dir=$2
shift 2

# alive NAME: whether the server whose PID is in DIR/NAME/pid still runs (a
# zombie or another program that got the number since does not count).
alive() {
  local pid
  pid=$(cat "$dir/$1/pid" 2>/dev/null) || return 1
  runs "$pid" apache2 rclone setsid
}

scheme_of() { if [[ $1 == apache-https ]]; then echo https; else echo http; fi; }
path_of() { if [[ $1 == rclone ]]; then echo /; else echo /dav/; fi; }
data_of() { if [[ $1 == rclone ]]; then echo "$dir/$1/data"; else echo "$dir/$1/www/dav"; fi; }
url_of() {
  echo "$(scheme_of "$1")://$user@127.0.0.1:$(cat "$dir/$1/port")$(path_of "$1")"
}

certificate() {
  local name=$1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$dir/$name/key.pem" -out "$dir/$name/cert.pem" >/dev/null 2>&1 \
    || die "openssl could not make a certificate"
}

apache_config() {
  local name=$1 port=$2 root=$dir/$1
  cat <<EOF
ServerRoot $root
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile $root/run/apache2.pid
DefaultRuntimeDir $root/run
ErrorLog $root/error.log
LogLevel warn
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
StartServers 1
ServerLimit 1
ThreadsPerChild 8
MinSpareThreads 1
MaxSpareThreads 8
MaxRequestWorkers 8
DavLockDB $root/locks/lockdb
DocumentRoot $root/www
<Directory />
  AllowOverride None
</Directory>
<Directory $root/www/dav>
  Dav On
  AuthType Basic
  AuthName "quillvane test"
  AuthUserFile $root/htpasswd
  Require valid-user
</Directory>
EOF
  if [[ $(id -u) -eq 0 ]]; then
    echo "User www-data"
    echo "Group www-data"
  fi
  if [[ $name == apache-https ]]; then
    cat <<EOF
LoadModule ssl_module $modules/mod_ssl.so
SSLSessionCache none
SSLEngine on
SSLCertificateFile $root/cert.pem
SSLCertificateKeyFile $root/key.pem
EOF
  fi
}

prepare() {
  local name=$1 root=$dir/$1
  rm -rf "${root:?}"
  mkdir -p "$(data_of "$name")" "$root/run" "$root/locks"
  [[ $name == apache-https ]] && certificate "$name"
  if [[ $name != rclone ]]; then
    htpasswd -bc "$root/htpasswd" "$user" "$password" >/dev/null 2>&1 || die "htpasswd failed"
    if [[ $(id -u) -eq 0 ]]; then
      chmod 0711 "$dir" "$root"
      chmod 0755 "$root/www"
      chmod 0644 "$root/htpasswd"
      chown www-data:www-data "$(data_of "$name")" "$root/locks"
    fi
  fi
}

launch() {
  local name=$1 root=$dir/$1 port
  port=$(free_ports "$python" 1) || die "no free port"
  echo "$port" >"$root/port"
  if [[ $name == rclone ]]; then
    : >"$root/rclone.conf"
    (exec setsid rclone serve webdav "$(data_of rclone)" --addr "127.0.0.1:$port" \
      --user "$user" --pass "$password" --config "$root/rclone.conf" --dir-cache-time 0s \
      >"$root/log" 2>&1 </dev/null) &
  else
    apache_config "$name" "$port" >"$root/httpd.conf"
    (exec setsid /usr/sbin/apache2 -f "$root/httpd.conf" -DFOREGROUND \
      >"$root/log" 2>&1 </dev/null) &
  fi
  echo "$!" >"$root/pid"
}

# ready NAME: 0 when the server answers an authenticated PROPFIND of its root,
# 1 when it does not answer yet, 2 when it answers anything else.
ready() {
  local code
  code=$(curl --silent --insecure --noproxy '*' --max-time 5 --output /dev/null \
    --write-out '%{http_code}' --user "$user:$password" -X PROPFIND -H 'Depth: 0' \
    "$(url_of "$1")" 2>/dev/null) || return 1
  [[ $code == 207 ]] && return 0
  [[ $code == 000 ]] && return 1
  echo "webdav-servers: $1 answers $code" >&2
  return 2
}

# await NAME: waits for the server, at most 45 s; 1 at once when it ended, 2
# when it answers wrongly (another port does not help).
await() {
  local name=$1 deadline=$((SECONDS + 45)) status
  while ((SECONDS < deadline)); do
    alive "$name" || return 1
    status=0
    ready "$name" || status=$?
    [[ $status -ne 1 ]] && return "$status"
    sleep 0.2
  done
  return 1
}

say_failure() {
  local name=$1 file
  for file in "$dir/$name/log" "$dir/$name/error.log"; do
    [[ -s $file ]] && { echo "--- last lines of $file" >&2; tail -n 15 "$file" >&2; }
  done
  return 0
}

# start_one NAME: up to three tries, a new port each (another program may take
# the port between the choice and the start).
start_one() {
  local name=$1 try status
  for try in 1 2 3; do
    launch "$name"
    status=0
    await "$name" || status=$?
    if [[ $status -eq 0 ]]; then
      echo "$name $(url_of "$name") $(data_of "$name")"
      return 0
    fi
    say_failure "$name"
    stop_one "$name"
    [[ $status -eq 2 ]] && break
  done
  echo "webdav-servers: $name did not start" >&2
  return 1
}

stop_one() {
  local name=$1 pid signal deadline
  alive "$name" || { rm -f "$dir/$name/pid"; return 0; }
  pid=$(cat "$dir/$name/pid")
  for signal in TERM KILL; do
    kill "-$signal" "$pid" 2>/dev/null || true
    deadline=$((SECONDS + 10))
    while alive "$name" && ((SECONDS < deadline)); do sleep 0.1; done
    alive "$name" || break
  done
  alive "$name" && { echo "webdav-servers: $name (PID $pid) does not end" >&2; return 1; }
  # Apache's workers follow their parent within a moment.
  deadline=$((SECONDS + 10))
  while pgrep -g "$pid" --runstates RSDT >/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  rm -f "$dir/$name/pid"
}

stop_all() {
  local name status=0
  [[ -d $dir ]] || return 0
  stop_watchdog "$script" "$dir"
  for name in apache-http apache-https rclone; do
    stop_one "$name" || status=1
  done
  return "$status"
}

watch() {
  await_end "$1"
  stop_all
}

start() {
  local names=("$@") name program
  [[ ${#names[@]} -gt 0 ]] || names=(apache-http apache-https rclone)
  for program in /usr/sbin/apache2 htpasswd rclone openssl curl; do
    command -v "$program" >/dev/null || die "$program is not installed (tools/deps.sh test)"
  done
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [[ $(id -u) -eq 0 ]]; then
    chmod 0711 "$dir"
    runuser -u www-data -- test -x "$dir" \
      || die "www-data cannot reach $dir: its parent folders must be searchable by others"
  fi
  for name in "${names[@]}"; do
    case $name in apache-http | apache-https | rclone) ;; *) usage ;; esac
    alive "$name" && die "$name is already running in $dir; stop it first"
  done
  if [[ -n ${WEBDAV_SERVERS_OWNER:-} && ! -e $dir/watchdog.pid ]]; then
    start_watchdog "$script" "$dir" "$WEBDAV_SERVERS_OWNER"
  fi
  for name in "${names[@]}"; do
    prepare "$name"
    start_one "$name" || { stop_all; exit 1; }
  done
}

renew() {
  local name=apache-https
  [[ -e $dir/$name/httpd.conf ]] || die "$name was not started in $dir"
  stop_one "$name"
  certificate "$name"
  (exec setsid /usr/sbin/apache2 -f "$dir/$name/httpd.conf" -DFOREGROUND \
    >"$dir/$name/log" 2>&1 </dev/null) &
  echo "$!" >"$dir/$name/pid"
  await "$name" || { say_failure "$name"; die "$name did not start again"; }
  echo "$name $(url_of "$name") $(data_of "$name")"
}

case "$command" in
  start) start "$@" ;;
  renew) [[ $# -eq 0 ]] || usage; renew ;;
  stop) [[ $# -eq 0 ]] || usage; stop_all ;;
  watch) [[ $# -eq 1 && $1 =~ ^[0-9]+$ ]] || usage; watch "$1" ;;
  *) usage ;;
esac
