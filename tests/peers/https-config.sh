#!/bin/sh
# Starts and stops an HTTPS server on 127.0.0.1 that plays the service-configuration service in
# tests. Its certificate (for IP 127.0.0.1 and localhost) comes from the run's test authority in
# DIR/certs (made when missing; prosody of the same run may share it), so DIR/certs/ca.pem is the
# CA file a test trusts.
#
#   https-config.sh start DIR MODE [BODY]   Prints "PID PORT" once the server listens.
#     MODE serve      answers every GET with status 200 and the bytes of the file BODY
#                     (with a Content-Length)
#     MODE chunked    the same in chunked transfer encoding (no length known beforehand)
#     MODE truncate   announces the length of BODY but sends only its first half, then closes
#     MODE redirect   answers 302 with a Location on the same server
#     MODE raw        writes the bytes of BODY as the whole answer (status line and headers
#                     included), then closes
#     MODE stall      completes TLS, reads the request and never answers
#     MODE untrusted  like serve, with a certificate from an authority of its own (DIR/untrusted)
#   The path of every request is appended to DIR/requests.log.
#   https-config.sh stop PID                Stops that server by process id.
set -eu

. "$(dirname "$0")/lib.sh"

start() {
    dir=$1
    mode=$2
    body=${3:-/dev/null}
    case $mode in
    serve | chunked | truncate | redirect | stall | raw) certs=$dir/certs ;;
    untrusted) certs=$dir/untrusted ;;
    *) echo "unknown MODE $mode" >&2; exit 2 ;;
    esac
    name=config-$mode-$$
    make_server_cert "$certs" "$name" "IP:127.0.0.1,DNS:localhost"
    listen_on_free_port "the configuration server did not start; see $dir/$name.log" launch
    echo "$pid $port"
}

# Starts the server on PORT in the background.
launch() {
    setsid /usr/bin/python3 "$(dirname "$0")/https-config-server.py" "$mode" "$body" \
        "$certs/$name.crt" "$certs/$name.key" "$1" "$dir/requests.log" \
        >"$dir/$name.log" 2>&1 </dev/null &
}

case ${1:-} in
start) shift; start "$@" ;;
stop) shift; stop_tree "$1" ;;
*) echo "usage: $0 start DIR MODE [BODY] | stop PID" >&2; exit 2 ;;
esac
