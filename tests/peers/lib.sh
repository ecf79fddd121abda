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
# for the subject alternative names SANS, e.g. "DNS:xmpp.test" or "IP:127.0.0.1,DNS:localhost".
#   make_server_cert DIR FILE SANS
make_server_cert() {
    ensure_test_ca "$1"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$2" \
        -keyout "$1/$2.key" -out "$1/$2.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth,clientAuth\nsubjectAltName=%s\n' \
        "$3" >"$1/$2.ext"
    (
        flock 9
        openssl x509 -req -in "$1/$2.csr" -CA "$1/ca.pem" -CAkey "$1/ca.key" -CAcreateserial \
            -days 30 -extfile "$1/$2.ext" -out "$1/$2.crt" 2>/dev/null
    ) 9>"$1/ca.lock"
}

# The authority of DIR and a server certificate for NAME (subject and DNS name) signed by it:
# DIR/ca.pem, DIR/ca.key, DIR/server.crt, DIR/server.key.
#   make_test_ca DIR NAME
make_test_ca() {
    make_server_cert "$1" server "DNS:$2"
}
