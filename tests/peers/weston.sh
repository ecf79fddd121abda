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
#   weston.sh run WIDTH HEIGHT COMMAND...
#                                        Runs COMMAND as a client of a weston of its own, a desktop
#                                        with a seat (a pointer and a keyboard): weston's X11
#                                        backend drawing into an Xvfb of the run (Qt 6.4 crashes
#                                        when asked for its input panel on a compositor without a
#                                        seat). XDG_RUNTIME_DIR, WAYLAND_DISPLAY and
#                                        QT_QPA_PLATFORM=wayland are set, DISPLAY unset, and
#                                        PELLAM_SCREEN_SHOT_COMMAND is a command that takes a
#                                        picture into the file named after it. Stops weston and the
#                                        Xvfb after it, and exits with COMMAND's status (3 when
#                                        weston cannot start).
set -eu

. "$(dirname "$0")/lib.sh"

socket=wl-test

# start DIR [WIDTH HEIGHT [X_DISPLAY]]: with an X display, weston's X11 backend draws into it,
# with a desktop shell without its panel (which comes some time after the first windows, and a
# maximised window would then change size under the program).
start() {
    dir=$1
    command -v weston >/dev/null || { echo "weston is not installed" >&2; exit 3; }
    mkdir -p -m 700 "$dir/run"
    backend=headless-backend.so
    printf '[shell]\n' >"$dir/weston.ini"
    if [ -n "${4:-}" ]; then
        backend=x11-backend.so
        printf '[shell]\npanel-position=none\n' >"$dir/weston.ini"
    fi
    DISPLAY=${4:-} XDG_RUNTIME_DIR=$dir/run weston --backend=$backend --socket=$socket \
        --config="$dir/weston.ini" --width="${2:-480}" --height="${3:-854}" --use-pixman \
        --debug --idle-time=0 >"$dir/weston.log" 2>&1 &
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

run() {
    run_dir=$(mktemp -d)
    width=$1 height=$2
    shift 2
    x=$(sh "$(dirname "$0")/xdisplay.sh" start "$run_dir" "$width" "$height" nowm) ||
        { rm -rf "$run_dir"; exit 3; }
    xvfb_pid=${x%% *} x_display=${x##* }
    weston_pid=$(start "$run_dir" "$width" "$height" "$x_display") ||
        { stop_tree $xvfb_pid; rm -rf "$run_dir"; exit 3; }
    run_then 'stop_tree $weston_pid; stop_tree $xvfb_pid; rm -rf "$run_dir"' as_client "$@"
}

# Runs COMMAND as a client of the weston that run started.
as_client() (
    unset DISPLAY
    XDG_RUNTIME_DIR=$run_dir/run WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
    PELLAM_SCREEN_SHOT_COMMAND="sh '$(cd "$(dirname "$0")" && pwd)/weston.sh' shot '$run_dir'"
    export XDG_RUNTIME_DIR WAYLAND_DISPLAY QT_QPA_PLATFORM PELLAM_SCREEN_SHOT_COMMAND
    exec "$@"
)

case ${1:-} in
    start) start "$2" "${3:-}" "${4:-}" ;;
    shot) shot "$2" "$3" ;;
    stop) stop_tree "$2" ;;
    run)
        shift
        run "$@"
        ;;
    *) echo "usage: $0 start DIR [WIDTH HEIGHT] | shot DIR FILE | stop PID | run WIDTH HEIGHT COMMAND..." >&2; exit 2 ;;
esac
