/*
 * Answers reachability from the kernel's routing table and interface list, without sending
 * anything. hostStatus resolves a name and hands each address to addressStatus, which asks for a
 * route by connecting a UDP socket. internetStatus builds numeric probe addresses through
 * numericStatus and takes the same path, while localNetworkStatus reads the interface list
 * instead. Every failure along the way counts as NotReachable, from text that does not parse to a
 * socket that cannot be made.
 */
#include "platform/network/Reachability.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pellam::platform {

namespace {

// Addresses reserved for documentation (RFC 5737, RFC 3849): routing towards them shows whether a
// default route exists, and connect() on a UDP socket sends nothing to them.
constexpr const char* kProbeIPv4 = "192.0.2.1";
constexpr const char* kProbeIPv6 = "2001:db8::1";

// Builds a socket address from numeric text; every family other than AF_INET is taken as IPv6.
// Text that does not parse gives NotReachable before any socket is made.
NetworkStatus numericStatus(int family, const char* text)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(9);
        if (::inet_pton(AF_INET, text, &in->sin_addr) != 1)
            return NetworkStatus::NotReachable;
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(9);
        if (::inet_pton(AF_INET6, text, &in6->sin6_addr) != 1)
            return NetworkStatus::NotReachable;
        length = sizeof(sockaddr_in6);
    }
    return Reachability::addressStatus(reinterpret_cast<sockaddr*>(&storage), length);
}

}  // namespace

NetworkStatus Reachability::addressStatus(const sockaddr* address, unsigned addressLength)
{
    // A null address, or a family other than IPv4 and IPv6, is NotReachable without opening a
    // socket.
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6))
        return NetworkStatus::NotReachable;
    int fd = ::socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return NetworkStatus::NotReachable;
    // A UDP connect() only chooses the route and the source address; no packet leaves.
    bool routed = ::connect(fd, address, addressLength) == 0;
    ::close(fd);
    return routed ? NetworkStatus::Reachable : NetworkStatus::NotReachable;
}

NetworkStatus Reachability::hostStatus(const QString& hostOrAddress)
{
    QByteArray host = hostOrAddress.trimmed().toUtf8();
    if (host.isEmpty())
        return NetworkStatus::NotReachable;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    // The numeric service only fills in a port for the UDP connect. Any resolver error, a name
    // that does not exist included, is NotReachable.
    if (::getaddrinfo(host.constData(), "9", &hints, &results) != 0)
        return NetworkStatus::NotReachable;
    NetworkStatus status = NetworkStatus::NotReachable;
    // Stops at the first address with a route. A host whose IPv6 address has no route but whose
    // IPv4 address has one is Reachable.
    for (addrinfo* ai = results; ai && status == NetworkStatus::NotReachable; ai = ai->ai_next)
        status = addressStatus(ai->ai_addr, ai->ai_addrlen);
    ::freeaddrinfo(results);
    return status;
}

NetworkStatus Reachability::internetStatus()
{
    // IPv6 is asked only when IPv4 has no route.
    if (numericStatus(AF_INET, kProbeIPv4) == NetworkStatus::Reachable)
        return NetworkStatus::Reachable;
    return numericStatus(AF_INET6, kProbeIPv6);
}

NetworkStatus Reachability::localNetworkStatus()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return NetworkStatus::NotReachable;
    NetworkStatus status = NetworkStatus::NotReachable;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // Skips entries without an address, loopback, and interfaces that are down or not running.
        // Among the rest, only an IPv4 or IPv6 address counts, so entries of other families never
        // do.
        if (!ifa->ifa_addr || (ifa->ifa_flags & IFF_LOOPBACK) || !(ifa->ifa_flags & IFF_UP) ||
            !(ifa->ifa_flags & IFF_RUNNING))
            continue;
        if (ifa->ifa_addr->sa_family == AF_INET || ifa->ifa_addr->sa_family == AF_INET6) {
            status = NetworkStatus::Reachable;
            break;
        }
    }
    ::freeifaddrs(list);
    return status;
}

}  // namespace pellam::platform
