#!/bin/sh
# Starts and stops FreeRDP's shadow server (Debian's freerdp2-shadow-x11) on 127.0.0.1 for tests:
# a second RDP server implementation, sharing a private Xvfb display, without authentication.
#
#   freerdp-shadow.sh start DIR SEC
#                              DIR: an empty folder for this run's files (its HOME, where the
#                              server keeps its certificate, and the logs).
#                              SEC: the one security the server allows: rdp, tls or nla.
#                              Prints "PID PORT" once the server listens; its log is
#                              DIR/shadow.out.
#   freerdp-shadow.sh stop PID Stops that server and its display by process id.
#
# The display is one Xvfb picks for itself (-displayfd), so runs side by side never share one. The
# server is started by the shell that started Xvfb (exec), so Xvfb is its child and stops with it;
# should the server end on its own, Xvfb ends 10 s after its last client left (-terminate 10: the
# server opens the display twice as it starts, so Xvfb must outlive a moment without clients).
set -eu

. "$(dirname "$0")/lib.sh"

start() {
    dir=$1
    sec=$2
    case $sec in rdp | tls | nla) ;; *) echo "SEC must be rdp, tls or nla" >&2; exit 2 ;; esac
    listen_on_free_port "the shadow server did not start; see $dir/shadow.out and $dir/xvfb.out" \
        launch
    echo "$pid $port"
}

# Starts the display and then, once it is up, the server on PORT, in the background.
launch() {
    rm -f "$dir/display"
    setsid sh -c '
        dir=$1 port=$2 sec=$3
        Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -terminate 10 3>"$dir/display" \
            >"$dir/xvfb.out" 2>&1 </dev/null &
        i=0
        until [ -s "$dir/display" ]; do
            i=$((i + 1))
            [ $i -le 300 ] || exit 1
            sleep 0.1
        done
        HOME=$dir DISPLAY=:$(cat "$dir/display") exec freerdp-shadow-cli /port:"$port" \
            /bind-address:127.0.0.1 /sec:"$sec" -auth' sh "$dir" "$1" "$sec" \
        >"$dir/shadow.out" 2>&1 </dev/null &
}

stop() {
    stop_tree "$1"
}

case ${1:-} in
start) shift; start "$@" ;;
stop) shift; stop "$1" ;;
*) echo "usage: $0 start DIR SEC | stop PID" >&2; exit 2 ;;
esac
