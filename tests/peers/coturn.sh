#!/bin/sh
# Starts and stops a private coturn STUN and TURN server on 127.0.0.1 for tests. Relay credentials
# come from a shared secret (the TURN REST scheme an XMPP server hands out through external service
# discovery); loopback peers are allowed, for tests on 127.0.0.1 only.
#
#   coturn.sh start DIR [SECRET [PEERS]]
#                                  DIR: an empty folder for this run's files (log, pid file).
#                                  SECRET: the shared secret (default Turn-Test-Secret).
#                                  PEERS: "loopback" (default) relays to peers on 127.0.0.1; "none"
#                                  refuses them, as coturn does by default, so that the relay
#                                  reaches nothing on this machine.
#                                  Prints "PID PORT" once coturn listens on UDP and TCP; the log is
#                                  DIR/turn.log.
#   coturn.sh stop PID             Stops that coturn by process id and waits until it is gone
#                                  (it keeps its port with SO_REUSEPORT while it lives).
set -eu

. "$(dirname "$0")/lib.sh"

start() {
    dir=$(cd "$1" && pwd)
    secret=${2:-Turn-Test-Secret}
    case ${3:-loopback} in
    loopback) peers=--allow-loopback-peers ;;
    none) peers= ;;
    *) echo "PEERS must be loopback or none" >&2; return 2 ;;
    esac
    listen_on_free_port "coturn did not start; see $dir/turn.out and $dir/turn.log" launch
    echo "$pid $port"
}

# Starts coturn on PORT in the background. The port was free for TCP; coturn listens on UDP too,
# and fails loudly if that one is taken.
launch() {
    setsid turnserver -n --listening-ip=127.0.0.1 --relay-ip=127.0.0.1 --listening-port="$1" \
        --use-auth-secret --static-auth-secret="$secret" --realm=pellam.test $peers \
        --no-tls --no-dtls --no-cli --no-rfc5780 --pidfile="$dir/turnserver.pid" --log-file="$dir/turn.log" \
        --simple-log --no-stdout-log >"$dir/turn.out" 2>&1 </dev/null &
}

stop() {
    stop_tree "$1"
    i=0
    while kill -0 "$1" 2>/dev/null && [ $i -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
}

case ${1:-} in
start) shift; start "$@" ;;
stop) shift; stop "$1" ;;
*) echo "usage: $0 start DIR [SECRET [PEERS]] | stop PID" >&2; exit 2 ;;
esac
