// Reachability checks without sending anything: a host or address is reachable when it resolves
// and the kernel has a route to one of its addresses (a UDP socket's connect() picks the route and
// sends no packet); the internet when a route to a public address exists; the local network when
// a non-loopback interface is up with an address (getifaddrs).
#pragma once

#include <QString>

struct sockaddr;

namespace pellam::platform {

// 0 is "not reachable", so callers may test a status as a number.
enum class NetworkStatus { NotReachable = 0, Reachable = 1 };

class Reachability {
public:
    // A host name or a numeric address. Resolves the name (which may take the resolver's time, so
    // call it off the main thread); the empty text is not reachable.
    static NetworkStatus hostStatus(const QString& hostOrAddress);
    // Whether the kernel has a route to this address.
    static NetworkStatus addressStatus(const sockaddr* address, unsigned addressLength);
    // A route to the public internet exists (a default route for IPv4 or IPv6).
    static NetworkStatus internetStatus();
    // Some interface other than loopback is up and running with an IPv4 or IPv6 address.
    static NetworkStatus localNetworkStatus();
};

}  // namespace pellam::platform
