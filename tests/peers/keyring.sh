#!/bin/sh
# A private Secret Service for tests: a session D-Bus of the run's own, whose socket lies in DIR
# and which starts nothing on demand (a test sees only what it started), and, unless bus-only,
# gnome-keyring-daemon on it with a fresh login keyring in DIR, unlocked with a test password.
# Clients reach it through DBUS_SESSION_BUS_ADDRESS=unix:path=DIR/bus.
#
#   keyring.sh start DIR [bus-only]   DIR: an empty folder for this run's files. Prints the bus
#                                     address once the Secret Service answers on it (bus-only:
#                                     once the bus runs).
#   keyring.sh stop DIR               Stops what the run started, by process id.
set -eu

. "$(dirname "$0")/lib.sh"

UNLOCK_PASSWORD=test-unlock

start() {
    dir=$1
    for tool in dbus-daemon dbus-send gnome-keyring-daemon; do
        command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 1; }
    done
    bus_config session "$dir/bus" >"$dir/bus.conf"
    dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >"$dir/dbus.log" 2>&1 &
    echo $! >"$dir/dbus.pid"
    wait_for 600 test -S "$dir/bus" || { echo "the private bus did not start" >&2; exit 1; }
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
    if [ "${2:-}" != bus-only ]; then
        mkdir -p "$dir/home" "$dir/run"
        chmod 700 "$dir/run"
        printf %s "$UNLOCK_PASSWORD" | HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" \
            XDG_RUNTIME_DIR="$dir/run" \
            gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/keyring.log" 2>&1 &
        echo $! >"$dir/keyring.pid"
        if ! wait_for 600 secrets_answer; then
            echo "gnome-keyring-daemon did not start: $(cat "$dir/keyring.log")" >&2
            exit 1
        fi
    fi
    echo "$DBUS_SESSION_BUS_ADDRESS"
}

secrets_answer() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"
}

stop() {
    for f in "$1/keyring.pid" "$1/dbus.pid"; do
        if [ -f "$f" ]; then
            stop_tree "$(cat "$f")"
            rm -f "$f"
        fi
    done
}

case ${1:-} in
start) shift; start "$@" ;;
stop) stop "$2" ;;
*) echo "usage: keyring.sh start DIR [bus-only] | stop DIR" >&2; exit 2 ;;
esac
