#!/bin/sh
# A private avahi-daemon for discovery tests: a network namespace of the run's own with a veth pair
# (both ends inside it, so nothing on the host changes), a private system D-Bus whose socket lives
# in DIR, and the daemon on that bus. Clients outside the namespace reach it through
# DBUS_SYSTEM_BUS_ADDRESS=unix:path=DIR/system_bus_socket.
#
#   avahi.sh start DIR                       DIR: an empty folder for this run's files. Prints the
#                                            bus address once the daemon runs; on failure prints
#                                            why on stderr and exits 3 when the machine cannot run
#                                            it (not root, no namespaces, no veth), else 1.
#   avahi.sh publish DIR NAME TYPE PORT [TXT...]
#                                            Publishes a service; prints the publisher's pid once
#                                            the daemon has registered it.
#   avahi.sh unpublish PID                   Withdraws one service (stops that publisher).
#   avahi.sh kill-daemon DIR                 Stops the daemon alone, as if it had crashed.
#   avahi.sh stop DIR                        Stops everything the run started, by process id, and
#                                            removes the namespace.
set -eu

. "$(dirname "$0")/lib.sh"

cannot() {
    echo "$1" >&2
    exit 3
}

namespace_of() {
    echo "mdns-$(basename "$1" | tr -dc 'a-zA-Z0-9' | tail -c 10)"
}

start() {
    dir=$1
    ns=$(namespace_of "$dir")
    [ "$(id -u)" = 0 ] || cannot "not root: network namespaces need root"
    for tool in ip dbus-daemon avahi-daemon avahi-publish-service unshare; do
        command -v "$tool" >/dev/null 2>&1 || cannot "$tool is not installed"
    done
    ip netns add "$ns" 2>"$dir/netns.err" || cannot "cannot make a network namespace: $(cat "$dir/netns.err")"
    echo "$ns" >"$dir/netns"
    ip -n "$ns" link set lo up
    # avahi ignores loopback: it needs a multicast interface with an IPv4 address.
    if ! ip -n "$ns" link add mdns0 type veth peer name mdns1 2>"$dir/veth.err"; then
        ip netns del "$ns"
        rm -f "$dir/netns"
        cannot "cannot make a veth pair: $(cat "$dir/veth.err")"
    fi
    ip -n "$ns" addr add 169.254.77.1/24 dev mdns0
    ip -n "$ns" link set mdns1 up
    ip -n "$ns" link set mdns0 multicast on up

    bus_config system "$dir/system_bus_socket" >"$dir/bus.conf"
    cat >"$dir/avahi-daemon.conf" <<CONF
[server]
host-name=mdns-test
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=mdns0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
[rlimits]
CONF
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system_bus_socket"
    ip netns exec "$ns" dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile \
        >"$dir/dbus.log" 2>&1 &
    echo $! >"$dir/dbus.pid"
    wait_for 100 test -S "$dir/system_bus_socket" || { echo "the private bus did not start" >&2; exit 1; }
    # avahi keeps its pid file and socket under the fixed /run/avahi-daemon: a private /run.
    mkdir -p "$dir/run"
    ip netns exec "$ns" unshare --mount --propagation private sh -c \
        'mount --bind "$1" /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title --debug -f "$2"' \
        sh "$dir/run" "$dir/avahi-daemon.conf" >"$dir/avahi.log" 2>&1 &
    echo $! >"$dir/avahi.pid"
    # The log appears only once the background shell has opened it: grep stays silent until then,
    # since the caller reads this script's output.
    if ! wait_for 150 grep -qs "Server startup complete" "$dir/avahi.log"; then
        echo "avahi-daemon did not start: $(tail -5 "$dir/avahi.log")" >&2
        exit 1
    fi
    echo "unix:path=$dir/system_bus_socket"
}

publish() {
    dir=$1
    name=$2
    type=$3
    port=$4
    shift 4
    ns=$(cat "$dir/netns")
    n=$(ls "$dir" | grep -c '^publish-.*\.log$' || true)
    log="$dir/publish-$n.log"
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system_bus_socket" \
        ip netns exec "$ns" avahi-publish-service "$name" "$type" "$port" "$@" >"$log" 2>&1 &
    pid=$!
    echo "$pid" >>"$dir/publish.pids"
    if ! wait_for 300 grep -qs "Established under name" "$log"; then
        echo "avahi-publish-service did not register: $(cat "$log")" >&2
        exit 1
    fi
    echo "$pid"
}

stop() {
    dir=$1
    pids=""
    for f in "$dir/publish.pids" "$dir/avahi.pid" "$dir/dbus.pid"; do
        [ -f "$f" ] && pids="$pids $(cat "$f")"
    done
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    for p in $pids; do
        wait_for 30 sh -c "! kill -0 $p 2>/dev/null" || kill -9 "$p" 2>/dev/null || true
    done
    if [ -f "$dir/netns" ]; then
        ip netns del "$(cat "$dir/netns")" 2>/dev/null || true
        rm -f "$dir/netns"
    fi
    rm -f "$dir/publish.pids" "$dir/avahi.pid" "$dir/dbus.pid"
}

case ${1:-} in
start) start "$2" ;;
publish) shift; publish "$@" ;;
unpublish) kill "$2" ;;
kill-daemon) kill -9 "$(cat "$2/avahi.pid")" ;;
stop) stop "$2" ;;
*) echo "usage: avahi.sh start DIR | publish DIR NAME TYPE PORT [TXT...] | unpublish PID | kill-daemon DIR | stop DIR" >&2; exit 2 ;;
esac
