#!/bin/sh
# Starts and stops a private prosody XMPP server on 127.0.0.1 for tests: a test CA made per run,
# the server certificate signed by it, STARTTLS required on c2s, no s2s, HTTP or component ports,
# and the accounts alice and bob (password Xmpp-Test-Pw1) on the domain xmpp.test.
#
#   prosody.sh start DIR [CERT]           DIR: an empty folder for this run's files (config, CA,
#                                         certificates, data, log).
#                                         CERT: good (default); wrong-name: the server's
#                                         certificate, from the same CA, names other.test;
#                                         expired: it names xmpp.test but has expired.
#                                         Prints "PID PORT DOMAIN CAFILE" once prosody listens;
#                                         the log is DIR/prosody.log.
#                                         With PROSODY_TURN="PORT SECRET" in the environment, the
#                                         server also issues TURN credentials for a coturn on
#                                         127.0.0.1:PORT sharing SECRET (external service
#                                         discovery, mod_turn_external).
#   prosody.sh register DIR USER PASSWORD Makes one more account (also while prosody runs).
#   prosody.sh stop PID                   Stops that prosody by process id.
set -eu

DOMAIN=xmpp.test
PASSWORD=Xmpp-Test-Pw1

. "$(dirname "$0")/lib.sh"

register() {
    prosodyctl --config "$1/prosody.cfg.lua" register "$2" "$DOMAIN" "$3" >/dev/null
}

start() {
    dir=$(cd "$1" && pwd)
    days=30
    case ${2:-good} in
    good) name=$DOMAIN ;;
    wrong-name) name=other.test ;;
    expired) name=$DOMAIN days=-1 ;;
    *) echo "CERT must be good, wrong-name or expired" >&2; exit 2 ;;
    esac
    certs=$dir/certs
    mkdir -p "$dir/data" "$certs"
    make_server_cert "$certs" server "DNS:$name" "$days"
    modules='"roster"; "saslauth"; "tls"; "disco"; "ping"; "posix"'
    turn=''
    if [ -n "${PROSODY_TURN:-}" ]; then
        set -- $PROSODY_TURN
        modules="$modules; \"turn_external\""
        turn="turn_external_secret = \"$2\"
turn_external_host = \"127.0.0.1\"
turn_external_port = $1"
    fi
    listen_on_free_port "prosody did not start; see $dir/prosody.out and $dir/prosody.log" launch
    register "$dir" alice "$PASSWORD"
    register "$dir" bob "$PASSWORD"
    echo "$pid $port $DOMAIN $certs/ca.pem"
}

# Writes the configuration for PORT and starts prosody on it in the background.
launch() {
    cat >"$dir/prosody.cfg.lua" <<CONF
run_as_root = true
daemonize = false
pidfile = "$dir/prosody.pid"
data_path = "$dir/data"
log = { debug = "$dir/prosody.log" }
interfaces = { "127.0.0.1" }
c2s_ports = { $1 }
c2s_direct_tls_ports = { }
s2s_ports = { }
component_ports = { }
http_ports = { }
https_ports = { }
modules_enabled = { $modules }
$turn
modules_disabled = { "s2s" }
c2s_require_encryption = true
allow_unencrypted_plain_auth = false
authentication = "internal_hashed"
certificates = "$certs"
VirtualHost "$DOMAIN"
  ssl = { certificate = "$certs/server.crt"; key = "$certs/server.key" }
CONF
    setsid prosody --config "$dir/prosody.cfg.lua" -F >"$dir/prosody.out" 2>&1 </dev/null &
}

stop() {
    stop_tree "$1"
}

case ${1:-} in
start) shift; start "$@" ;;
register) shift; register "$@" ;;
stop) shift; stop "$1" ;;
*) echo "usage: $0 start DIR [CERT] | register DIR USER PASSWORD | stop PID" >&2; exit 2 ;;
esac
