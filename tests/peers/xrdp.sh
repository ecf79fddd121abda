#!/bin/sh
# Starts and stops a private xrdp (Debian's 0.9.21) on 127.0.0.1 for tests: standard RDP security
# (crypt_level high), slow path only, 24 bits at most, bitmap compression on. Without a session
# manager xrdp serves its login screen, which is all the core's tests need.
#
#   xrdp.sh start DIR [BULK] [CRYPT]
#                              DIR: an empty folder for this run's files (config, key, log).
#                              BULK: true (default) or false, xrdp's bulk_compression.
#                              CRYPT: high (default) or low, xrdp's crypt_level; at low only
#                              what the client sends is encrypted.
#                              Prints "PID PORT" once xrdp listens; the log is DIR/xrdp.log.
#   xrdp.sh stop PID           Stops that xrdp (and anything it started) by process id.
#
# xrdp reads its RSA key from the fixed /etc/xrdp/rsakeys.ini and refuses to start while
# /run/xrdp/xrdp.pid exists (a system instance). Each run therefore gets a private mount
# namespace: a fresh key bind-mounted over /etc/xrdp/rsakeys.ini and a tmpfs over /run. Nothing
# outside DIR changes on the host.
set -eu

. "$(dirname "$0")/lib.sh"

start() {
    dir=$1
    bulk=${2:-true}
    crypt=${3:-high}
    case $bulk in true | false) ;; *) echo "BULK must be true or false" >&2; exit 2 ;; esac
    case $crypt in high | low) ;; *) echo "CRYPT must be high or low" >&2; exit 2 ;; esac
    xrdp-keygen xrdp "$dir/rsakeys.ini" 512 >"$dir/keygen.log" 2>&1
    listen_on_free_port "xrdp did not start; see $dir/xrdp.out and $dir/xrdp.log" launch
    echo "$pid $port"
}

# Writes the configuration for PORT and starts xrdp on it in the background.
launch() {
    cat >"$dir/xrdp.ini" <<EOF
[Globals]
ini_version=1
fork=false
port=tcp://.:$1
tcp_nodelay=true
security_layer=rdp
crypt_level=$crypt
certificate=
key_file=
autorun=
allow_channels=true
allow_multimon=false
bitmap_cache=true
bitmap_compression=true
bulk_compression=$bulk
max_bpp=24
new_cursors=true
use_fastpath=none
[Logging]
LogFile=$dir/xrdp.log
LogLevel=DEBUG
EnableSyslog=false
[Channels]
rdpdr=true
rdpsnd=true
drdynvc=false
cliprdr=true
rail=false
xrdpvr=false
tcutils=false
[Xvnc]
name=Xvnc
lib=libvnc.so
username=ask
password=ask
ip=127.0.0.1
port=-1
EOF
    setsid unshare --mount --propagation private sh -c '
        mount --bind "$1/rsakeys.ini" /etc/xrdp/rsakeys.ini &&
        mount -t tmpfs -o mode=755 tmpfs /run && mkdir /run/xrdp &&
        exec xrdp --nodaemon --config "$1/xrdp.ini"' sh "$dir" >"$dir/xrdp.out" 2>&1 </dev/null &
}

stop() {
    stop_tree "$1"
}

case ${1:-} in
start) shift; start "$@" ;;
stop) shift; stop "$1" ;;
*) echo "usage: $0 start DIR [BULK] [CRYPT] | stop PID" >&2; exit 2 ;;
esac
