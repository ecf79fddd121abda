#!/bin/sh
# Starts and stops a private xrdp (Debian's 0.9.21) with its session manager on 127.0.0.1 for
# tests that need a whole desktop: a client that signs in as the test user rdptest (made here when
# missing) gets an Xvnc session at once (autorun, no login screen), with the clipboard channel
# (xrdp-chansrv) up. The session runs DIR/startwm.sh, which paints the root window green, writes
# the session's X display to DIR/session/display and waits.
#
#   xrdp-desktop.sh start DIR [SECURITY]
#                                DIR: an empty folder for this run's files (configuration, keys,
#                                logs). Prints "PID PORT" once xrdp and sesman listen; the logs are
#                                DIR/xrdp.log and DIR/sesman.log. SECURITY: rdp (the default),
#                                standard RDP security only; negotiate, which also offers TLS with
#                                the system's certificate (/etc/xrdp/cert.pem) to a client that
#                                asks for it, and standard security to one that asks for that.
#   xrdp-desktop.sh stop PID     Stops that xrdp, its session manager and every session by pid.
#
# xrdp, sesman and chansrv read fixed files (/etc/xrdp/rsakeys.ini, /etc/xrdp/sesman.ini) and keep
# their pid files and sockets under /run/xrdp. Each run therefore gets a private mount namespace,
# shared by xrdp, sesman and the sessions: its own key and sesman.ini bind-mounted over the fixed
# paths and a tmpfs over /run. Outside DIR the script only makes the test user.
set -eu

. "$(dirname "$0")/lib.sh"

start() {
    dir=$1
    security_layer=${2:-rdp}
    case $security_layer in
    rdp | negotiate) ;;
    *) echo "unknown security layer: $security_layer" >&2; exit 2 ;;
    esac
    ensure_test_user
    # The test user runs DIR/startwm.sh and writes DIR/session/display.
    chmod 755 "$dir"
    mkdir -m 1777 "$dir/session"
    cat >"$dir/startwm.sh" <<EOF
#!/bin/sh
xsetroot -solid '#2e8b57'
echo "\$DISPLAY" >"$dir/session/display"
exec sleep 100000
EOF
    chmod 755 "$dir/startwm.sh"
    # sesman starts Xvnc at the client's colour depth, and TigerVNC's Xvnc has no 15-bit screen
    # (the program asks for 15 bits): such a screen is made 16 bits deep, and xrdp's VNC module
    # still gets the 15-bit pixels it asks Xvnc for.
    cat >"$dir/Xvnc" <<'SCRIPT'
#!/bin/sh
n=$#
after_depth=false
for a in "$@"; do
    if $after_depth && [ "$a" = 15 ]; then a=16; fi
    after_depth=false
    [ "$a" = -depth ] && after_depth=true
    set -- "$@" "$a"
done
shift "$n"
exec Xvnc "$@"
SCRIPT
    chmod 755 "$dir/Xvnc"
    xrdp-keygen xrdp "$dir/rsakeys.ini" 512 >"$dir/keygen.log" 2>&1
    sesman_port=$(freeport)
    write_sesman_ini 127.0.0.1 >"$dir/sesman.ini"
    # The mapped form makes sesman itself listen on IPv4 127.0.0.1 (the plain form gives [::1]),
    # while chansrv keeps its unix socket only when the fixed file says exactly 127.0.0.1.
    write_sesman_ini ::ffff:127.0.0.1 >"$dir/sesman-listen.ini"
    listen_on_free_port "xrdp did not start; see $dir/xrdp.out and $dir/xrdp.log" launch
    if ! wait_for 600 sesman_listens; then
        stop_tree "$pid"
        echo "sesman did not start; see $dir/sesman.out and $dir/sesman.log" >&2
        exit 1
    fi
    echo "$pid $port"
}

sesman_listens() {
    [ -n "$(ss -ltnH "sport = :$sesman_port")" ]
}

# The first X display from 50 on with neither a socket nor a lock file; sesman itself skips any
# that is taken by the time a session starts.
first_free_display() {
    n=50
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
        n=$((n + 1))
    done
    echo "$n"
}

# sesman.ini for this run, with ListenAddress=$1.
write_sesman_ini() {
    cat <<EOF
[Globals]
ListenAddress=$1
ListenPort=$sesman_port
EnableUserWindowManager=false
UserWindowManager=startwm.sh
DefaultWindowManager=$dir/startwm.sh
ReconnectScript=reconnectwm.sh
[Security]
AllowRootLogin=false
MaxLoginRetry=4
AlwaysGroupCheck=false
[Sessions]
X11DisplayOffset=$(first_free_display)
MaxSessions=5
KillDisconnected=false
DisconnectedTimeLimit=0
IdleTimeLimit=0
Policy=Default
[Logging]
LogFile=$dir/sesman.log
LogLevel=DEBUG
EnableSyslog=false
[Xvnc]
param=$dir/Xvnc
param=-bs
param=-nolisten
param=tcp
param=-localhost
param=-UseIPv6=0
param=-SendCutText=0
param=-AcceptCutText=0
param=-SendPrimary=0
param=-SetPrimary=0
param=-dpi
param=96
[Chansrv]
FuseMountName=thinclient_drives
[ChansrvLogging]
LogLevel=DEBUG
EnableSyslog=false
EOF
}

# Writes xrdp's configuration for PORT and starts sesman and xrdp in one private mount namespace,
# in the background; xrdp keeps the pid of the namespace's first process, sesman is its child.
launch() {
    cat >"$dir/xrdp.ini" <<EOF
[Globals]
ini_version=1
fork=false
port=tcp://.:$1
tcp_nodelay=true
security_layer=$security_layer
crypt_level=high
certificate=
key_file=
autorun=Xvnc
allow_channels=true
allow_multimon=false
bitmap_cache=true
bitmap_compression=true
bulk_compression=true
max_bpp=24
new_cursors=true
use_fastpath=none
[Logging]
LogFile=$dir/xrdp.log
LogLevel=DEBUG
EnableSyslog=false
[Channels]
rdpdr=false
rdpsnd=false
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
        mount --bind "$1/sesman.ini" /etc/xrdp/sesman.ini &&
        mount -t tmpfs -o mode=755 tmpfs /run && mkdir -p /run/xrdp/sockdir &&
        chmod 1777 /run/xrdp/sockdir || exit 1
        xrdp-sesman --nodaemon --config "$1/sesman-listen.ini" >"$1/sesman.out" 2>&1 &
        exec xrdp --nodaemon --config "$1/xrdp.ini"' sh "$dir" >"$dir/xrdp.out" 2>&1 </dev/null &
}

stop() {
    stop_tree "$1"
}

case ${1:-} in
start) shift; start "$@" ;;
stop) shift; stop "$1" ;;
*) echo "usage: $0 start DIR [rdp|negotiate] | stop PID" >&2; exit 2 ;;
esac
