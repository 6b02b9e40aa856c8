#!/usr/bin/env bash
# The desktop program announces its OSCQuery service by mDNS/DNS-SD:
#
# 1. Without an Avahi daemon it runs all the same, says so in one line on
#    standard error (with the service's URL), and the service answers there.
# 2. With a message bus, it waits for a daemon; once one starts, avahi-browse
#    finds "_oscjson._tcp" and "_osc._udp" under the name "Dendrix" with the
#    program's ports, and a second program under "Dendrix #2".
#
# The daemons of the second part (a D-Bus system bus of its own and
# avahi-daemon, on the loopback interface only) run in a network namespace
# of the test's own, so that nothing reaches any network, and end with the
# test whatever happens. Making the namespace and running the daemons needs
# root: without it, the first part runs and the test reports itself skipped.
#
#   mdns-test.sh DENDRIX RUN_ON_XVFB
set -euo pipefail
readonly skipped=77
dendrix=$1
run_on_xvfb=$2

if [[ -z ${DENDRIX_MDNS_NAMESPACE:-} ]]; then
  why=
  [[ $(id -u) -eq 0 ]] || why="not root"
  for tool in unshare ip dbus-daemon avahi-daemon avahi-browse; do
    command -v "$tool" > /dev/null || why="no $tool"
  done
  if [[ -z $why ]] && unshare --net --mount true 2> /dev/null; then
    exec env DENDRIX_MDNS_NAMESPACE=1 unshare --net --mount bash "$0" "$@"
  fi
  export DENDRIX_MDNS_NAMESPACE="no: ${why:-no network namespace can be made}"
fi

trap 'echo "mdns-test: failed at line $LINENO" >&2' ERR
if [[ $DENDRIX_MDNS_NAMESPACE == 1 ]]; then
  # The namespace's own loopback, which multicast may use.
  ip link set lo up
  ip link set lo multicast on
fi

work=$(mktemp -d)
pids=()
stop() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT

# Waits until the command given succeeds.
await() { until "$@" > /dev/null 2>&1; do sleep 0.1; done; }

# Starts the program as NAME on UDP and TCP port PORT under an X server of
# its own, and waits until it takes input.
start_program() {
  local name=$1 port=$2
  DENDRIX_ANNOUNCE_READY=1 "$run_on_xvfb" "$dendrix" --osc-port "$port" \
    > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  await grep -q '^dendrix: ready$' "$work/$name.out"
}

# A port on 127.0.0.1 that is free for both UDP and TCP now.
free_port() {
  python3 -c '
import socket
while True:
    t = socket.socket(); t.bind(("127.0.0.1", 0)); port = t.getsockname()[1]
    u = socket.socket(type=socket.SOCK_DGRAM)
    try:
        u.bind(("127.0.0.1", port)); print(port); break
    except OSError:
        pass'
}

echo "1. no Avahi daemon"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus"
start_program alone "$(free_port)"
await grep -q '^dendrix: OSCQuery service http://.* not announced' "$work/alone.err"
grep '^dendrix: OSCQuery service' "$work/alone.err"
url=$(sed -n 's|^dendrix: OSCQuery service \(http://[^ ]*\) not announced.*|\1|p' "$work/alone.err" | head -n 1)
curl --silent --fail "${url}?HOST_INFO" | grep -q '"NAME":"Dendrix"'
echo "   the program runs, says so, and answers at $url"

if [[ $DENDRIX_MDNS_NAMESPACE != 1 ]]; then
  echo "2. skipped: the daemons cannot run here ($DENDRIX_MDNS_NAMESPACE)"
  exit $skipped
fi

echo "2. a message bus, then an Avahi daemon, on the loopback of a network namespace of the test's own"
# The daemon's pid file and socket go where it looks for them, in a /run of
# this namespace's own.
mount -t tmpfs tmpfs /run
mkdir -p /run/avahi-daemon /run/dbus
cat > "$work/bus.conf" << EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
cat > "$work/avahi.conf" << EOF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
EOF
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus"
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile 2> "$work/dbus.err" &
pids+=($!)
await test -S "$work/bus"
start_program first 9000
await grep -q '^dendrix: OSCQuery service http://127.0.0.1:9000/ not announced yet: no Avahi daemon' "$work/first.err"
grep '^dendrix: OSCQuery service' "$work/first.err"
avahi-daemon --file="$work/avahi.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
  > "$work/avahi.out" 2>&1 &
pids+=($!)
await grep -q 'Server startup complete' "$work/avahi.out"

# What avahi-browse resolves of a service type now, one line a service:
# NAME PORT.
browse() {
  avahi-browse --resolve --parsable --terminate "$1" 2> /dev/null | awk -F';' '$1 == "=" {print $4, $9}' | sort -u
}

await sh -c "avahi-browse -rpt _oscjson._tcp | grep -q '^=.*;Dendrix;.*;9000;'"
start_program second 9100
# avahi-browse writes a space as \032 and a # as \035.
expected=$'Dendrix 9000\nDendrix\\032\\0352 9100'
until [[ $(browse _oscjson._tcp) == "$expected" && $(browse _osc._udp) == "$expected" ]]; do
  sleep 0.1
done
browse _oscjson._tcp
browse _osc._udp
curl --silent --fail "http://127.0.0.1:9100/?HOST_INFO" | grep -q '"NAME":"Dendrix #2"'
if grep -q 'not announced' "$work/second.err"; then
  echo "the second program said it was not announced:" >&2
  cat "$work/second.err" >&2
  exit 1
fi
echo "   the first program, announced once the daemon started, and the second as \"Dendrix #2\""
