#!/bin/sh
# A private sway (Debian's sway 1.7, on wlroots) for tests: a desktop compositor that offers
# Wayland's idle-inhibit protocol (zwp_idle_inhibit_manager_v1) and tells on its IPC, for each
# window, whether an idle inhibitor on its surface holds the compositor awake ("inhibit_idle" of
# the view in `swaymsg -t get_tree`). The headless backend (one screen, no input devices), pixman
# rendering, no Xwayland, and a configuration of the run's own, so that no user's config applies.
#
# sway refuses to run as root: it runs as the test user, with DIR/run (that user's, mode 700) as
# its runtime folder, where its Wayland socket and its IPC socket are. Clients (root) reach the
# Wayland socket by its path, WAYLAND_DISPLAY=DIR/run/wayland-1, and keep a runtime folder of their
# own, DIR/client, so that what they put in theirs stays theirs.
#
#   sway.sh start DIR       DIR: an empty folder for this run's files (the log DIR/sway.log), in
#                           folders that let the test user through (as /tmp does).
#                           Prints sway's pid once its IPC answers; exits 3 when sway is not
#                           installed, 1 when it did not start, saying why.
#   sway.sh stop PID        Stops that sway and what it started, by process id.
#   sway.sh run COMMAND...  Runs COMMAND as a Wayland client of a sway of its own: XDG_RUNTIME_DIR,
#                           WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland set, DISPLAY unset, and
#                           SWAYSOCK the path of sway's IPC socket (swaymsg finds it there). Stops
#                           sway after it, and exits with COMMAND's status (3 when sway is not
#                           installed).
set -eu

. "$(dirname "$0")/lib.sh"

start() {
    dir=$(cd "$1" && pwd)
    for tool in sway swaymsg; do
        command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 3; }
    done
    ensure_test_user
    # The test user reaches its runtime folder and the configuration through DIR.
    chmod 755 "$dir"
    mkdir -p -m 700 "$dir/run" "$dir/client"
    mkdir -p "$dir/home"
    chown "$TEST_USER:" "$dir/run" "$dir/home"
    printf 'xwayland disable\n' >"$dir/sway.conf"
    env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" SWAYSOCK="$dir/run/sway-ipc.sock" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        setpriv --reuid="$TEST_USER" --regid="$TEST_USER" --init-groups \
        sway --config "$dir/sway.conf" >"$dir/sway.log" 2>&1 &
    pid=$!
    if ! wait_for 600 started "$dir" $pid || ! running $pid; then
        echo "sway did not start: $(tail -n 5 "$dir/sway.log")" >&2
        stop_tree $pid
        exit 1
    fi
    echo $pid
}

# True once sway (DIR PID) has ended, or its Wayland socket is there and its IPC answers.
started() {
    ! running "$2" || {
        [ -S "$1/run/wayland-1" ] &&
            SWAYSOCK="$1/run/sway-ipc.sock" swaymsg -t get_version >/dev/null 2>&1
    }
}

run() {
    run_dir=$(mktemp -d)
    status=0
    sway_pid=$(start "$run_dir") || status=$?
    if [ $status -ne 0 ]; then
        rm -rf "$run_dir"
        exit $status
    fi
    run_then 'stop_tree $sway_pid; rm -rf "$run_dir"' as_client "$@"
}

# Runs COMMAND as a client of the sway that run started.
as_client() (
    unset DISPLAY
    XDG_RUNTIME_DIR=$run_dir/client WAYLAND_DISPLAY=$run_dir/run/wayland-1
    SWAYSOCK=$run_dir/run/sway-ipc.sock QT_QPA_PLATFORM=wayland
    export XDG_RUNTIME_DIR WAYLAND_DISPLAY SWAYSOCK QT_QPA_PLATFORM
    exec "$@"
)

case ${1:-} in
    start) start "$2" ;;
    stop) stop_tree "$2" ;;
    run)
        shift
        run "$@"
        ;;
    *) echo "usage: $0 start DIR | stop PID | run COMMAND..." >&2; exit 2 ;;
esac
