#!/bin/sh
# A private weston (Debian's weston 10) for tests: the headless backend (no screen, no input
# devices), pixman rendering, and the debug protocols on so that pictures of its screen can be
# taken. Clients reach it with XDG_RUNTIME_DIR=DIR/run and WAYLAND_DISPLAY=wl-test.
#
#   weston.sh start DIR [WIDTH HEIGHT]   DIR: an empty folder for this run's files (the runtime
#                                        folder DIR/run, the log DIR/weston.log). Prints weston's
#                                        pid once it listens; exits 3 when weston cannot start on
#                                        this machine (not installed, or it gave up), saying why.
#   weston.sh shot DIR FILE              Takes a picture of the whole screen into FILE (PNG).
#   weston.sh stop PID                   Stops that weston and its helper programs, by process id.
set -eu

. "$(dirname "$0")/lib.sh"

socket=wl-test

start() {
    dir=$1
    command -v weston >/dev/null || { echo "weston is not installed" >&2; exit 3; }
    mkdir -p -m 700 "$dir/run"
    XDG_RUNTIME_DIR=$dir/run weston --backend=headless-backend.so --socket=$socket \
        --width="${2:-480}" --height="${3:-854}" --use-pixman --debug --idle-time=0 \
        >"$dir/weston.log" 2>&1 &
    pid=$!
    i=0
    until [ -S "$dir/run/$socket" ]; do
        i=$((i + 1))
        if [ $i -gt 100 ] || ! kill -0 $pid 2>/dev/null; then
            stop_tree $pid
            echo "weston did not start: $(tail -3 "$dir/weston.log")" >&2
            exit 3
        fi
        sleep 0.1
    done
    echo $pid
}

shot() {
    folder=$(mktemp -d "$1/shot.XXXXXX")
    # weston-screenshooter writes into the folder it runs in, under a name of its own.
    (cd "$folder" && XDG_RUNTIME_DIR=$1/run WAYLAND_DISPLAY=$socket weston-screenshooter)
    mv "$folder"/*.png "$2"
    rmdir "$folder"
}

case ${1:-} in
    start) start "$2" "${3:-}" "${4:-}" ;;
    shot) shot "$2" "$3" ;;
    stop) stop_tree "$2" ;;
    *) echo "usage: $0 start DIR [WIDTH HEIGHT] | shot DIR FILE | stop PID" >&2; exit 2 ;;
esac
