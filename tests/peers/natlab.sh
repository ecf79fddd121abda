#!/bin/sh
# Two hosts behind two NATs, in network namespaces of this run, with a STUN server between them:
#
#   NAME-a (100.100.1.2) -- NAME-ra (masquerade) -- NAME-w (STUN 100.64.0.1) -- NAME-rb (masquerade) -- NAME-b (100.100.2.2)
#
# The routers masquerade what leaves for the middle network, so each host is seen there only at
# its router's address; the two hosts' own addresses are not routed to each other. UDP that
# arrives at a router unasked goes on to its host at the same port (an endpoint-independent NAT, as
# a port-preserving home router behaves): without that, a peer's check that arrives before the
# host's own first packet leaves a connection-tracking entry that gives the host's flow another
# port, which makes the NAT symmetric. Nothing is joined to the machine's own network.
#
#   natlab.sh start DIR NAME   Makes the namespaces and starts coturn (STUN only) in NAME-w.
#                              Prints "PID STUN_IP STUN_PORT" (the namespaces of the hosts are
#                              NAME-a and NAME-b). Fails, saying why, where namespaces or
#                              iptables cannot be used.
#   natlab.sh stop PID NAME    Stops that coturn by process id and removes the namespaces.
set -eu

. "$(dirname "$0")/lib.sh"

STUN_PORT=3478

link() {  # link NS1 IF1 ADDR1 NS2 IF2 ADDR2
    ip link add "$2" netns "$1" type veth peer name "$5" netns "$4"
    ip -n "$1" addr add "$3" dev "$2"
    ip -n "$4" addr add "$6" dev "$5"
    ip -n "$1" link set "$2" up
    ip -n "$4" link set "$5" up
}

start() {
    dir=$(cd "$1" && pwd)
    name=$2
    for ns in a ra w rb b; do
        ip netns add "$name-$ns"
        ip -n "$name-$ns" link set lo up
    done
    link "$name-a" eth0 100.100.1.2/24 "$name-ra" lan0 100.100.1.1/24
    link "$name-ra" wan0 100.64.0.2/24 "$name-w" ra0 100.64.0.1/24
    link "$name-w" rb0 100.64.1.1/24 "$name-rb" wan0 100.64.1.2/24
    link "$name-rb" lan0 100.100.2.1/24 "$name-b" eth0 100.100.2.2/24
    ip -n "$name-a" route add default via 100.100.1.1
    ip -n "$name-b" route add default via 100.100.2.1
    ip -n "$name-ra" route add default via 100.64.0.1
    ip -n "$name-rb" route add default via 100.64.1.1
    for ns in ra w rb; do
        ip netns exec "$name-$ns" sysctl -q -w net.ipv4.ip_forward=1
    done
    ip netns exec "$name-ra" iptables -t nat -A POSTROUTING -o wan0 -j MASQUERADE
    ip netns exec "$name-rb" iptables -t nat -A POSTROUTING -o wan0 -j MASQUERADE
    ip netns exec "$name-ra" iptables -t nat -A PREROUTING -i wan0 -p udp -j DNAT --to-destination 100.100.1.2
    ip netns exec "$name-rb" iptables -t nat -A PREROUTING -i wan0 -p udp -j DNAT --to-destination 100.100.2.2
    ip netns exec "$name-w" setsid turnserver -n --stun-only --listening-ip=100.64.0.1 \
        --listening-port=$STUN_PORT --no-tls --no-dtls --no-cli --no-rfc5780 \
        --pidfile="$dir/turnserver.pid" --log-file="$dir/turn.log" --simple-log --no-stdout-log \
        >"$dir/turn.out" 2>&1 </dev/null &
    pid=$!
    i=0
    until ip netns exec "$name-w" ss -lun "sport = :$STUN_PORT" | grep -q 100.64.0.1; do
        i=$((i + 1))
        if [ $i -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
            echo "coturn did not start; see $dir/turn.out" >&2
            stop "$pid" "$name"
            return 1
        fi
        sleep 0.1
    done
    echo "$pid 100.64.0.1 $STUN_PORT"
}

stop() {
    if [ "$1" != 0 ]; then
        stop_tree "$1"
    fi
    for ns in a ra w rb b; do
        ip netns del "$2-$ns" 2>/dev/null || true
    done
}

case ${1:-} in
start)
    shift
    # Half-made namespaces go again when a step fails (a separate shell, so that set -e holds).
    sh "$0" setup "$@" || { stop 0 "$2"; exit 1; }
    ;;
setup) shift; start "$@" ;;
stop) shift; stop "$1" "$2" ;;
*) echo "usage: $0 start DIR NAME | stop PID NAME" >&2; exit 2 ;;
esac
