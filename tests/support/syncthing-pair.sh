#!/usr/bin/env bash
# Two Syncthing instances on 127.0.0.1 that share one folder (id "quillvane"),
# for tests that write into one side and wait for the files on the other.
#   syncthing-pair.sh start DIR         make and start the pair under DIR
#   syncthing-pair.sh rescan DIR        scan the folder on both instances
#   syncthing-pair.sh wait DIR [SECS]   scan both, then wait until each has
#                                       everything the other had at the scan
#   syncthing-pair.sh stop DIR          stop both (nothing to do when stopped)
# start makes DIR/a and DIR/b afresh, removing what they held.
# Layout: DIR/a/share and DIR/b/share are the shared folders; DIR/a/home holds
# instance A's keys, config and index; DIR/a/{pid,id,address,apikey,log} its
# process id, device id, REST address, API key and output. Likewise for b.
# With SYNCTHING_PAIR_OWNER=PID, start leaves a watchdog that stops the pair
# once that process is gone, whatever way it ended.
# Nothing is printed but errors; a failure exits non-zero.
set -euo pipefail

folder=quillvane
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
# Debian's own interpreter: it starts in a tenth of the time of a wrapper that
# may come first on PATH, and the waits below start it often.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
# shellcheck source=tests/support/processes.sh
source "$(dirname "$script")/processes.sh"

usage() {
  echo "usage: $0 start|rescan|stop DIR, or $0 wait DIR [SECONDS]" >&2
  exit 2
}

die() {
  echo "syncthing-pair: $*" >&2
  exit 1
}

[[ $# -ge 2 ]] || usage
command=$1
dir=$2

# alive SIDE [launching]: whether the instance whose PID is in DIR/SIDE/pid
# still runs. A zombie, or another program that got the number since, does not
# count; while launching, the shell that is about to become Syncthing does.
alive() {
  local pid
  pid=$(cat "$dir/$1/pid" 2>/dev/null) || return 1
  if [[ -n ${2:-} ]]; then
    runs "$pid" syncthing bash setsid
  else
    runs "$pid" syncthing
  fi
}

# api SIDE METHOD PATH [MAX_SECONDS]: the REST answer's body on stdout.
api() {
  local side=$1 method=$2 path=$3 max=${4:-10}
  curl --silent --show-error --fail --max-time "$max" --noproxy '*' -X "$method" \
    -H "X-API-Key: $(cat "$dir/$side/apikey")" "http://$(cat "$dir/$side/address")$path"
}

other() { if [[ $1 == a ]]; then echo b; else echo a; fi; }

log_tails() {
  local side
  for side in a b; do
    if [[ -s $dir/$side/log ]]; then
      echo "--- last lines of $dir/$side/log" >&2
      tail -n 15 "$dir/$side/log" >&2
    fi
  done
}

# configure SIDE GUI_PORT LISTEN_PORT PEER_ID PEER_PORT: rewrites the generated
# config: loopback only, nothing announced, reported or upgraded, the peer at
# its fixed address and the folder shared with it.
configure() {
  local side=$1
  "$python" - "$dir/$side/home/config.xml" "$side" "$2" "$3" "$(cat "$dir/$side/id")" "$4" "$5" \
    "$dir/$side/share" <<'EOF'
import copy, sys
import xml.etree.ElementTree as ET

path, name, gui_port, listen_port, my_id, peer_id, peer_port, share = sys.argv[1:]
tree = ET.parse(path)
root = tree.getroot()

def set_text(parent, tag, text):
    element = parent.find(tag)
    if element is None:
        element = ET.SubElement(parent, tag)
    element.text = text

gui = root.find("gui")
gui.set("enabled", "true")
gui.set("tls", "false")
set_text(gui, "address", "127.0.0.1:" + gui_port)

options = root.find("options")
for tag in options.findall("listenAddress"):
    options.remove(tag)
for tag, text in [
        ("listenAddress", "tcp://127.0.0.1:" + listen_port),
        ("globalAnnounceEnabled", "false"),
        ("localAnnounceEnabled", "false"),
        ("relaysEnabled", "false"),
        ("natEnabled", "false"),
        ("urAccepted", "-1"),
        ("urSeen", "3"),
        ("crashReportingEnabled", "false"),
        ("autoUpgradeIntervalH", "0"),
        ("startBrowser", "false"),
        ("announceLANAddresses", "false"),
        ("reconnectionIntervalS", "20"),
        ("unackedNotificationID", "")]:
    set_text(options, tag, text)

defaults = root.find("defaults")
me = [d for d in root.findall("device") if d.get("id") == my_id][0]
me.set("name", name)
for device in root.findall("device"):
    if device.get("id") != my_id:
        root.remove(device)
for old in root.findall("folder"):
    root.remove(old)

peer = copy.deepcopy(defaults.find("device"))
peer.set("id", peer_id)
peer.set("name", "b" if name == "a" else "a")
for address in peer.findall("address"):
    peer.remove(address)
address = ET.Element("address")
address.text = "tcp://127.0.0.1:" + peer_port
peer.insert(0, address)
root.insert(list(root).index(me) + 1, peer)

folder = copy.deepcopy(defaults.find("folder"))
folder.attrib.update({
    "id": "quillvane", "label": "quillvane", "path": share, "type": "sendreceive",
    "rescanIntervalS": "10", "fsWatcherEnabled": "true", "fsWatcherDelayS": "1",
    "ignorePerms": "false", "autoNormalize": "true"})
for device in folder.findall("device"):
    folder.remove(device)
for number, device_id in enumerate(sorted([my_id, peer_id])):
    device = ET.Element("device", {"id": device_id, "introducedBy": ""})
    ET.SubElement(device, "encryptionPassword")
    folder.insert(number, device)
root.insert(list(root).index(gui), folder)

tree.write(path, encoding="unicode")
print(gui.find("apikey").text)
EOF
}

# launch SIDE: starts the instance in the background, its output in its log.
# STMONITORED makes it one process (else a monitor process runs it as its
# child, even with --no-restart); a session of its own keeps it from a hangup
# or Ctrl-C meant for whatever started the pair. STHASHING skips a benchmark
# of about a second. GOMAXPROCS keeps it to one core.
launch() {
  local side=$1
  (
    cd "$dir/$side"
    export GOMAXPROCS=1 STHASHING=minio STMONITORED=yes STNORESTART=1 STNOUPGRADE=1 \
      STNODEFAULTFOLDER=1
    exec setsid syncthing serve --home="$dir/$side/home" --no-browser --no-restart --no-upgrade \
      --logflags=7 >"$dir/$side/log" 2>&1 </dev/null
  ) &
  echo "$!" >"$dir/$side/pid"
}

# connected SIDE: whether SIDE reports the other device as connected.
connected() {
  local side=$1 peer body
  peer=$(cat "$dir/$(other "$side")/id")
  body=$(api "$side" GET /rest/system/connections 2>/dev/null) || return 1
  "$python" -c '
import json, sys
sys.exit(0 if json.loads(sys.argv[1])["connections"].get(sys.argv[2], {}).get("connected") else 1)
' "$body" "$peer"
}

# listening SIDE: whether SIDE answers on its REST address with its listener
# running.
listening() {
  local body
  body=$(api "$1" GET /rest/system/status 2>/dev/null) || return 1
  "$python" -c '
import json, sys
status = json.loads(sys.argv[1]).get("connectionServiceStatus") or {}
sys.exit(0 if status and not any(s.get("error") for s in status.values()) else 1)
' "$body"
}

# watch OWNER: stops the pair once the process OWNER is gone.
watch() {
  await_end "$1"
  stop
}

# await SECONDS CHECK...: true once every CHECK (a function and its side)
# passes within the time; false at once when an instance has exited.
await() {
  local deadline=$((SECONDS + $1)) side
  shift
  while ((SECONDS < deadline)); do
    for side in a b; do
      if [[ -e $dir/$side/pid ]] && ! alive "$side" launching; then
        echo "syncthing-pair: instance $side exited while starting" >&2
        return 1
      fi
    done
    "$@" && return 0
    sleep 0.2
  done
  return 2
}

both_connected() { connected a && connected b; }

# attempt: chooses ports, configures and starts both instances and waits for
# them to connect. Returns 1 when worth another try with other ports, 2 when
# not. B starts once A listens, so that B's first dial reaches A while A's
# next one is still far off: when both dial at once, Syncthing 1.19 may keep
# neither connection, and the handshakes hang for 20 s.
attempt() {
  local ports gui_a listen_a gui_b listen_b status=0
  ports=$(free_ports "$python" 4) || return 2
  read -r gui_a listen_a gui_b listen_b <<<"$ports"
  configure a "$gui_a" "$listen_a" "$(cat "$dir/b/id")" "$listen_b" >"$dir/a/apikey" || return 2
  configure b "$gui_b" "$listen_b" "$(cat "$dir/a/id")" "$listen_a" >"$dir/b/apikey" || return 2
  echo "127.0.0.1:$gui_a" >"$dir/a/address"
  echo "127.0.0.1:$gui_b" >"$dir/b/address"
  launch a
  await 30 listening a || status=$?
  if [[ $status -ne 0 ]]; then
    [[ $status -eq 1 ]] || echo "syncthing-pair: instance a did not answer within 30 s" >&2
    return "$status"
  fi
  launch b
  await 60 both_connected || status=$?
  if [[ $status -eq 2 ]]; then
    echo "syncthing-pair: the instances did not connect to each other within 60 s" >&2
  fi
  return "$status"
}

start() {
  command -v syncthing >/dev/null || die "syncthing is not installed (tools/deps.sh test)"
  command -v curl >/dev/null || die "curl is not installed (tools/deps.sh test)"
  command -v "$python" >/dev/null || die "python3 is not installed (tools/deps.sh test)"
  if alive a || alive b; then
    die "a pair is already running in $dir; stop it first"
  fi
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local side try status
  for side in a b; do
    rm -rf "${dir:?}/$side"
    mkdir -p "$dir/$side/share/.stfolder"
    syncthing generate --home="$dir/$side/home" --no-default-folder --skip-port-probing \
      >"$dir/$side/log" 2>&1 || { log_tails; die "syncthing generate failed for instance $side"; }
    syncthing serve --home="$dir/$side/home" --device-id >"$dir/$side/id" 2>>"$dir/$side/log" \
      || { log_tails; die "could not read the device id of instance $side"; }
  done
  # Watched from before the first launch: a test process that ends while
  # the pair starts leaves nothing running either.
  if [[ -n ${SYNCTHING_PAIR_OWNER:-} ]]; then
    start_watchdog "$script" "$dir" "$SYNCTHING_PAIR_OWNER"
  fi
  for try in 1 2 3; do
    status=0
    attempt || status=$?
    [[ $status -eq 0 ]] && return 0
    log_tails
    stop_instances
    [[ $status -eq 1 && $try -lt 3 ]] || break
    echo "syncthing-pair: trying again with other ports" >&2
  done
  stop
  die "the pair did not start"
}

# end_instance SIDE ASKED: makes sure the instance ends: waits for it when it
# was asked to shut down, then sends SIGTERM, then SIGKILL.
end_instance() {
  local side=$1 asked=$2 pid deadline signal
  alive "$side" launching || { rm -f "$dir/$side/pid"; return 0; }
  pid=$(cat "$dir/$side/pid")
  for signal in '' TERM KILL; do
    if [[ -n $signal ]]; then
      kill "-$signal" "$pid" 2>/dev/null || true
      kill -CONT "$pid" 2>/dev/null || true
    elif [[ $asked != yes ]]; then
      continue
    fi
    deadline=$((SECONDS + 5))
    while alive "$side" launching && ((SECONDS < deadline)); do sleep 0.1; done
    alive "$side" launching || break
  done
  if alive "$side" launching; then
    echo "syncthing-pair: instance $side (PID $pid) does not end" >&2
    return 1
  fi
  rm -f "$dir/$side/pid"
}

# Asks both to shut down through REST, then makes sure they have.
stop_instances() {
  local side status=0 asked_a=no asked_b=no
  if alive a && api a POST /rest/system/shutdown 5 >/dev/null 2>&1; then asked_a=yes; fi
  if alive b && api b POST /rest/system/shutdown 5 >/dev/null 2>&1; then asked_b=yes; fi
  end_instance a "$asked_a" || status=1
  end_instance b "$asked_b" || status=1
  return "$status"
}

stop() {
  [[ -d $dir ]] || return 0
  # The watchdog goes first, unless it is the one stopping the pair.
  stop_watchdog "$script" "$dir"
  stop_instances
}

require_running() {
  local side
  for side in a b; do
    alive "$side" || die "instance $side is not running ($dir)"
  done
}

# scan SIDE SECONDS: a full scan of the folder; the answer comes when it is done.
scan() {
  api "$1" POST "/rest/db/scan?folder=$folder" "$2" >/dev/null \
    || die "instance $1 could not scan the folder"
}

rescan() {
  require_running
  scan a 30
  scan b 30
}

# status SIDE: the folder's state on SIDE, as JSON.
status() { api "$1" GET "/rest/db/status?folder=$folder"; }
# completion SIDE: what SIDE knows of the folder on the other device, as JSON.
completion() {
  api "$1" GET "/rest/db/completion?folder=$folder&device=$(cat "$dir/$(other "$1")/id")"
}

wait_synced() {
  local seconds=${1:-30} deadline mark_a mark_b verdict
  [[ $seconds =~ ^[0-9]+$ ]] || usage
  require_running
  deadline=$((SECONDS + seconds))
  # Each instance's own sequence after its scan: every change it has seen
  # has a number up to that. The scan request answers once the scan is done.
  scan a "$seconds"
  mark_a=$(status a) || die "instance a does not answer"
  scan b "$((deadline - SECONDS > 1 ? deadline - SECONDS : 1))"
  mark_b=$(status b) || die "instance b does not answer"
  while :; do
    verdict=$("$python" -c '
import json, sys
marks = [json.loads(sys.argv[1]), json.loads(sys.argv[2])]
seen = [json.loads(sys.argv[3]), json.loads(sys.argv[4])]  # a of b, b of a
status = [json.loads(sys.argv[5]), json.loads(sys.argv[6])]
names = "ab"
problems = []
for me in range(2):
    peer = 1 - me
    own, view = status[me], seen[me]
    if own.get("state") != "idle":
        problems.append("%s is %s" % (names[me], own.get("state")))
    if own.get("needTotalItems", 0) or own.get("needBytes", 0) or own.get("needDeletes", 0):
        problems.append("%s needs %d items" % (names[me], own.get("needTotalItems", 0)))
    if own.get("pullErrors", 0):
        problems.append("%s has %d pull errors" % (names[me], own["pullErrors"]))
    # What this instance knows of the peer must reach the peer own sequence
    # after its scan, and its sequence now, for the completion to count. The
    # views are read before the states, so that a need of 0 is one counted
    # with the peer index seen.
    if view.get("sequence", -1) < marks[peer]["sequence"]:
        problems.append("%s has the index of %s up to %d of %d"
                        % (names[me], names[peer], view.get("sequence", -1), marks[peer]["sequence"]))
    elif view.get("sequence") != status[peer].get("sequence"):
        problems.append("%s has the index of %s up to %d of %d"
                        % (names[me], names[peer], view.get("sequence"), status[peer].get("sequence")))
    if view.get("remoteState", "valid") != "valid":
        problems.append("%s sees the folder on %s as %s" % (names[me], names[peer], view["remoteState"]))
    if view.get("completion") != 100:
        problems.append("%s sees %s at %s%%" % (names[me], names[peer], view.get("completion")))
print("; ".join(problems))
' "$mark_a" "$mark_b" "$(completion a)" "$(completion b)" "$(status a)" "$(status b)") \
      || die "the instances do not answer"
    [[ -z $verdict ]] && return 0
    ((SECONDS < deadline)) || die "not in sync after $seconds s: $verdict"
    sleep 0.2
  done
}

case "$command" in
  start) [[ $# -eq 2 ]] || usage; start ;;
  rescan) [[ $# -eq 2 ]] || usage; rescan ;;
  wait) [[ $# -le 3 ]] || usage; wait_synced "${3:-30}" ;;
  stop) [[ $# -eq 2 ]] || usage; stop ;;
  watch) [[ $# -eq 3 && $3 =~ ^[0-9]+$ ]] || usage; watch "$3" ;;
  *) usage ;;
esac
