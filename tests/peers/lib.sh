# Shared by the peer scripts (sourced): a free loopback port, and stopping a process tree by pid.

# A TCP port on 127.0.0.1 that was free a moment ago (small race window; fine for tests).
freeport() {
    /usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'
}

# Every descendant of a pid, found by parent pid (never by name).
descendants() {
    for c in $(ps -o pid= --ppid "$1"); do
        echo "$c"
        descendants "$c"
    done
}

# Stops a pid and its descendants: TERM, up to 3 s, then KILL for those still there.
stop_tree() {
    pids="$1 $(descendants "$1")"
    kill $pids 2>/dev/null || true
    i=0
    for p in $pids; do
        while kill -0 "$p" 2>/dev/null && [ $i -lt 30 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        kill -0 "$p" 2>/dev/null && kill -9 "$p" 2>/dev/null || true
    done
}

# Waits up to 10 s for PID to listen on 127.0.0.1:PORT; otherwise stops it, says WHAT, and fails.
#   wait_listening PID PORT WHAT
wait_listening() {
    i=0
    until ss -ltn "sport = :$2" | grep -q LISTEN; do
        i=$((i + 1))
        if [ $i -gt 100 ] || ! kill -0 "$1" 2>/dev/null; then
            echo "$3" >&2
            stop_tree "$1"
            return 1
        fi
        sleep 0.1
    done
}
