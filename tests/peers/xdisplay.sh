#!/bin/sh
# A private X display for tests, as a phone shows a program: Xvfb on a display of its own (no
# TCP), and matchbox-window-manager without title bars, which maximises each window and passes a
# close request (wmctrl -c) to the program as WM_DELETE_WINDOW, as a phone shell's close gesture or
# a desktop's close button does. Xvfb keeps its screen in DIR/Xvfb_screen0 (an X window dump that
# it draws into), so a reader sees the screen without being an X client.
#
#   xdisplay.sh start DIR [WIDTH HEIGHT]   DIR: an empty folder for this run's logs. Prints
#                                          "XVFB_PID WM_PID :N" once the window manager runs;
#                                          exits 3 when the display cannot start here, saying why.
#   xdisplay.sh stop PID...                Stops those processes and their descendants, by id.
set -eu

. "$(dirname "$0")/lib.sh"

# Starts Xvfb on a display it picks itself (-displayfd: the first number whose lock and sockets,
# abstract ones of other mount namespaces included, it can take), so runs side by side never share
# one and the display that answers is this Xvfb's.
start_xvfb() {
    rm -f "$dir/display"
    Xvfb -displayfd 3 -screen 0 "$width"x"$height"x24 -nolisten tcp -fbdir "$dir" \
        3>"$dir/display" >"$dir/xvfb.log" 2>&1 </dev/null &
    xvfb=$!
    i=0
    until [ -s "$dir/display" ]; do
        i=$((i + 1))
        if [ $i -gt 300 ] || ! running $xvfb; then
            stop_tree $xvfb
            echo "Xvfb did not start: $(tail -3 "$dir/xvfb.log")" >&2
            exit 3
        fi
        sleep 0.1
    done
    display=:$(cat "$dir/display")
}

start() {
    dir=$1
    width=${2:-480}
    height=${3:-854}
    for tool in Xvfb matchbox-window-manager wmctrl; do
        command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 3; }
    done
    start_xvfb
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

case ${1:-} in
    start) start "$2" "${3:-}" "${4:-}" ;;
    stop)
        shift
        for pid in "$@"; do stop_tree "$pid"; done
        ;;
    *) echo "usage: $0 start DIR [WIDTH HEIGHT] | stop PID..." >&2; exit 2 ;;
esac
