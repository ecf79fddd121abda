#!/bin/sh
# A private X display for tests, as a phone shows a program: Xvfb on a free display number (no
# TCP), and matchbox-window-manager without title bars, which maximises each window and passes a
# close request (wmctrl -c) to the program as WM_DELETE_WINDOW, as a phone shell's close gesture or
# a desktop's close button does. Xvfb keeps its screen in DIR/Xvfb_screen0 (an X window dump that
# it draws into), so a reader sees the screen without being an X client. With "nowm" the display
# has no window manager: each window keeps the size and place it asks for. Xvfb runs with
# -noreset: by default an X server resets when its last client leaves and drops every connection
# still being set up, so a client started right after the readiness probe (xset q) could be turned
# away when a busy machine let the server read the probe's close late.
#
#   xdisplay.sh start DIR [WIDTH HEIGHT [nowm]]  DIR: an empty folder for this run's logs. Prints
#                                          "XVFB_PID WM_PID :N" once the window manager runs
#                                          (WM_PID 0 without one); exits 3 when the display cannot
#                                          start here, saying why.
#   xdisplay.sh stop PID...                Stops those processes and their descendants, by id.
#   xdisplay.sh run WIDTH HEIGHT wm|nowm COMMAND...
#                                          Runs COMMAND on a display of its own (DISPLAY set),
#                                          stops the display after it, and exits with COMMAND's
#                                          status (3 when the display cannot start).
set -eu

. "$(dirname "$0")/lib.sh"

# True when display N is taken: by a lock file, a socket file, or an abstract socket. X servers
# of other runs in private mount namespaces leave no file here, but their abstract socket is seen
# (and X clients try it first).
taken() {
    [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] ||
        grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix
}

# True when PID holds display N's lock file (an X server writes its process id there).
owns_display() {
    [ "$(tr -d ' \n' <"/tmp/.X$1-lock" 2>/dev/null)" = "$2" ] && running "$2"
}

# Starts Xvfb on display N; true once it answers as the display's owner, false (and stopped) when
# it did not. Another run may start its X server on N at the same moment: then the one that holds
# the lock file answers, and ours, which lost, is not taken for it.
start_xvfb() {
    Xvfb ":$1" -screen 0 "$width"x"$height"x24 -nolisten tcp -noreset -fbdir "$dir" \
        >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    i=0
    until DISPLAY=:$1 timeout 5 xset q >/dev/null 2>&1 && owns_display $1 $xvfb; do
        i=$((i + 1))
        if [ $i -gt 100 ] || ! running $xvfb; then
            stop_tree $xvfb
            return 1
        fi
        sleep 0.1
    done
}

start() {
    dir=$1
    width=${2:-480}
    height=${3:-854}
    for tool in Xvfb matchbox-window-manager wmctrl xset; do
        command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 3; }
    done
    # A display that is free now; another run may take it first, and then the next one is tried.
    n=100
    until ! taken $n && start_xvfb $n; do
        n=$((n + 1))
        if [ $n -gt 400 ]; then
            echo "Xvfb did not start: $(tail -3 "$dir/xvfb.log")" >&2
            exit 3
        fi
    done
    display=:$n
    if [ "${4:-}" = nowm ]; then
        echo "$xvfb 0 $display"
        return
    fi
    DISPLAY=$display matchbox-window-manager -use_titlebar no >"$dir/wm.log" 2>&1 &
    wm=$!
    i=0
    until DISPLAY=$display timeout 5 wmctrl -m >/dev/null 2>&1; do
        i=$((i + 1))
        if [ $i -gt 100 ] || ! running $wm; then
            stop_tree $wm
            stop_tree $xvfb
            echo "the window manager did not start: $(tail -3 "$dir/wm.log")" >&2
            exit 3
        fi
        sleep 0.1
    done
    echo "$xvfb $wm $display"
}

stop() {
    for pid in "$@"; do
        if [ "$pid" -gt 0 ]; then stop_tree "$pid"; fi
    done
}

run() {
    run_dir=$(mktemp -d)
    out=$(start "$run_dir" "$1" "$2" "$3") || { rm -rf "$run_dir"; exit 3; }
    shift 3
    set -- $out "$@"
    xvfb_pid=$1 wm_pid=$2 run_display=$3
    shift 3
    run_then 'stop $wm_pid $xvfb_pid; rm -rf "$run_dir"' env DISPLAY=$run_display "$@"
}

case ${1:-} in
    start) start "$2" "${3:-}" "${4:-}" "${5:-}" ;;
    stop)
        shift
        stop "$@"
        ;;
    run)
        shift
        run "$@"
        ;;
    *) echo "usage: $0 start DIR [WIDTH HEIGHT [nowm]] | stop PID... | run WIDTH HEIGHT wm|nowm COMMAND..." >&2; exit 2 ;;
esac
