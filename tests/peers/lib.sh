# Shared by the peer scripts (sourced): a free loopback port, waiting for a condition, a private
# D-Bus configuration, stopping a process tree by pid, and the test user.

# The user the tests sign in as, to sshd and to xrdp's sessions.
TEST_USER=rdptest
TEST_PASSWORD=Rdp-Test-Pw1

# Makes the test user when missing. Runs of several tests at once make it under one lock, once.
ensure_test_user() {
    (
        flock 9
        if ! id "$TEST_USER" >/dev/null 2>&1; then
            useradd -m -s /bin/bash "$TEST_USER"
            echo "$TEST_USER:$TEST_PASSWORD" | chpasswd
        fi
    ) 9>/run/lock/pellam-sshd-user.lock
}

# A TCP port on 127.0.0.1 that was free a moment ago (small race window; fine for tests).
freeport() {
    /usr/bin/python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])'
}

# True once COMMAND succeeds, tried every 0.1 s up to TENTHS times.
#   wait_for TENTHS COMMAND...
wait_for() {
    n=$1
    shift
    while [ "$n" -gt 0 ]; do
        if "$@"; then return 0; fi
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}

# A D-Bus configuration for a private bus of TYPE (system or session) listening at SOCKET: open to
# every local client, and starting no service on demand.
#   bus_config TYPE SOCKET >FILE
bus_config() {
    cat <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/> <allow own="*"/> <allow send_destination="*"/> <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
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

# Runs COMMAND, then CLEANUP (shell code that stops what was started for it) however the script
# ends, interrupted too, and exits with COMMAND's status.
#   run_then CLEANUP COMMAND...
run_then() {
    trap "$1" EXIT
    trap 'exit 143' INT TERM
    shift
    status=0
    "$@" || status=$?
    exit $status
}

# True while PID runs (a process that ended but was not yet reaped does not count).
running() {
    case $(ps -o stat= -p "$1") in
    '' | Z*) return 1 ;;
    esac
}

# Waits for PID itself to listen on 127.0.0.1:PORT (another program's listener on that port does
# not count), up to 60 s as a guard against a hang. Otherwise fails: 2 when the port was taken
# meanwhile (PID ended first, or another program listens there: then PID is stopped), 1 on the
# time-out, after stopping PID.
#   wait_listening PID PORT
wait_listening() {
    i=0
    while :; do
        # One look at the listeners, so that PID starting to listen between two looks is not
        # taken for another program.
        listeners=$(ss -ltnpH "sport = :$2")
        case $listeners in *"pid=$1,"*) return 0 ;; esac
        running "$1" || return 2
        if [ -n "$listeners" ]; then
            stop_tree "$1"
            return 2
        fi
        i=$((i + 1))
        if [ $i -gt 600 ]; then
            stop_tree "$1"
            return 1
        fi
        sleep 0.1
    done
}

# Starts a server on a free port of 127.0.0.1 and waits for it to listen: LAUNCH [ARG...] PORT
# must start it in the background, so that $! is its pid. A port that was free a moment ago may
# be taken before the server binds it; then the server is started again on another port, up to
# five times. Sets pid and port; otherwise fails, saying WHAT on stderr.
#   listen_on_free_port WHAT LAUNCH [ARG...]
listen_on_free_port() {
    what=$1
    shift
    for attempt in 1 2 3 4 5; do
        port=$(freeport)
        "$@" "$port"
        pid=$!
        status=0
        wait_listening "$pid" "$port" || status=$?
        [ $status -ne 0 ] || return 0
        [ $status -eq 2 ] || break
    done
    echo "$what" >&2
    return 1
}

# The certificate authority of one test run: DIR/ca.pem and DIR/ca.key, made once per DIR. The
# peers of a run take their certificates from it, so a test trusts them all through DIR/ca.pem.
#   ensure_test_ca DIR
ensure_test_ca() {
    mkdir -p "$1"
    (
        flock 9
        [ -f "$1/ca.pem" ] && exit 0
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
            -subj "/CN=Pellam Test CA" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
            -keyout "$1/ca.key" -out "$1/ca.pem" 2>/dev/null
    ) 9>"$1/ca.lock"
}

# A server certificate from the authority of DIR (made when missing): DIR/FILE.crt and DIR/FILE.key,
# for the subject alternative names SANS, e.g. "DNS:xmpp.test" or "IP:127.0.0.1,DNS:localhost",
# valid for DAYS days from now (30 by default; -1: it expired a day before it became valid, so
# that it has expired whatever the clock says).
#   make_server_cert DIR FILE SANS [DAYS]
make_server_cert() {
    ensure_test_ca "$1"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$2" \
        -keyout "$1/$2.key" -out "$1/$2.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth,clientAuth\nsubjectAltName=%s\n' \
        "$3" >"$1/$2.ext"
    (
        flock 9
        openssl x509 -req -in "$1/$2.csr" -CA "$1/ca.pem" -CAkey "$1/ca.key" -CAcreateserial \
            -days "${4:-30}" -extfile "$1/$2.ext" -out "$1/$2.crt" 2>/dev/null
    ) 9>"$1/ca.lock"
}

# The authority of DIR and a server certificate for NAME (subject and DNS name) signed by it:
# DIR/ca.pem, DIR/ca.key, DIR/server.crt, DIR/server.key.
#   make_test_ca DIR NAME
make_test_ca() {
    make_server_cert "$1" server "DNS:$2"
}
