#!/bin/sh
# Starts and stops a private OpenSSH sshd on 127.0.0.1 for tests: a fresh ed25519 host key and
# configuration per run, the test user rdptest (made here when missing) signing in with a password
# or keyboard-interactive (PAM), and direct TCP/IP forwarding to any port.
#
#   sshd.sh start DIR [METHODS]   DIR: an empty folder for this run's files (config, host key, log).
#                                 METHODS: all (default: password and keyboard-interactive),
#                                 keyboard-interactive (no password method), or publickey (no
#                                 method the test user can pass).
#                                 Prints "PID PORT" once sshd listens; the log is DIR/sshd.log and
#                                 the host key DIR/host_ed25519.
#   sshd.sh stop PID              Stops that sshd and its per-connection processes by process id.
#
# Outside DIR the script only makes the test user and /run/sshd, which sshd needs.
set -eu

. "$(dirname "$0")/lib.sh"

start() {
    dir=$1
    password=yes
    kbd=yes
    case ${2:-all} in
    all) ;;
    keyboard-interactive) password=no ;;
    publickey) password=no; kbd=no ;;
    *) echo "METHODS must be all, keyboard-interactive or publickey" >&2; exit 2 ;;
    esac
    ensure_test_user
    mkdir -p /run/sshd
    ssh-keygen -q -t ed25519 -N '' -C pellam-test-host -f "$dir/host_ed25519"
    listen_on_free_port "sshd did not start; see $dir/sshd.log" launch
    echo "$pid $port"
}

# Writes the configuration for PORT and starts sshd on it in the background.
launch() {
    cat >"$dir/sshd_config" <<CONF
Port $1
ListenAddress 127.0.0.1
AddressFamily inet
HostKey $dir/host_ed25519
PidFile $dir/sshd.pid
UsePAM yes
PasswordAuthentication $password
KbdInteractiveAuthentication $kbd
PubkeyAuthentication yes
PermitRootLogin no
AllowUsers $TEST_USER
AllowTcpForwarding yes
PermitOpen any
X11Forwarding no
PrintMotd no
LogLevel VERBOSE
CONF
    /usr/sbin/sshd -t -f "$dir/sshd_config"
    setsid /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" </dev/null >/dev/null &
}

stop() {
    stop_tree "$1"
}

case ${1:-} in
start) shift; start "$@" ;;
stop) shift; stop "$1" ;;
*) echo "usage: $0 start DIR [METHODS] | stop PID" >&2; exit 2 ;;
esac
