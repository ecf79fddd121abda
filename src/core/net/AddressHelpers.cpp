/*
 * Converts between text and socket addresses through HostResolver's bounded look-ups, tests an
 * IPv4 address against this machine's interface networks, builds service type names, and caches
 * the host name. IPAddressFromString splits the text into host and service and resolves both; when
 * the resolver knows no such service, it resolves the host alone and sets the port from the
 * service's leading number. IPAddressToString asks getnameinfo for names and retries numerically
 * when no host name arrives in time.
 */
#include "core/net/AddressHelpers.h"

#include <cctype>
#include <cstdlib>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>

#include "core/net/HostResolver.h"
#include "platform/system/Device.h"

namespace pellam {

namespace {

// The leading integer of a text, as the port fallback reads it: blanks, an optional sign, digits.
std::optional<long> leadingInteger(const std::string& text) {
    // strtol skips blanks itself; the index only marks where the number starts, so end == start
    // can tell the no-digits case: "8080x" gives 8080, "http" gives none.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const char* start = text.c_str() + i;
    char* end = nullptr;
    long value = std::strtol(start, &end, 10);
    if (end == start)
        return std::nullopt;
    return value;
}

// ok() holds only with at least one address, so front() always has an element.
std::optional<SocketAddress> firstAddress(const std::string& host, const std::string& service,
                                          std::chrono::milliseconds bound) {
    ResolveResult result = HostResolver::resolve(host, service, HostResolver::Kind::Any, bound);
    if (!result.ok())
        return std::nullopt;
    return result.addresses.front();
}

}  // namespace

std::optional<std::string> MakeServiceType(const std::string& protocol,
                                           const std::string& transport) {
    if (protocol.empty() || transport.empty())
        return std::nullopt;
    return "_" + protocol + "._" + transport + ".";
}

std::optional<SocketAddress> IPAddressFromString(const std::string& text,
                                                 std::chrono::milliseconds bound) {
    if (text.empty())
        return std::nullopt;
    std::string host = text;
    std::string service;
    // "[::1]:443" gives host "::1" and service "443", and "[::1]" gives no service; anything but
    // ":" after "]" is refused.
    if (text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':')
                return std::nullopt;
            service = text.substr(close + 2);
        }
    } else if (std::size_t colon = text.find(':');
               colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        // Exactly one colon: "example.org:80" splits into host and service; with two or more, the
        // whole text stays the host.
        host = text.substr(0, colon);
        service = text.substr(colon + 1);
    }
    // Several colons without brackets: an IPv6 literal with no port.
    if (service.empty())
        return firstAddress(host, {}, bound);
    // The resolver wraps a numeric port beyond 65535 around instead of refusing it.
    if (service.find_first_not_of("0123456789") == std::string::npos &&
        (service.size() > 5 || std::stol(service) > 65535))
        return std::nullopt;
    // The length test runs before stol, so stol never gets a number too long for long; "70000" was
    // refused above. A named service such as "http" is resolved here.
    if (auto address = firstAddress(host, service, bound))
        return address;
    // The service text is no name the resolver knows: read its leading number as the port.
    std::optional<long> port = leadingInteger(service);
    // Reached only when the resolver refused the service: "80x" gives port 80, while "x80", 0 and
    // negative values are refused.
    if (!port || *port <= 0 || *port > 65535)
        return std::nullopt;
    std::optional<SocketAddress> address = firstAddress(host, {}, bound);
    // setPort changes only IPv4 and IPv6 addresses, so any other family is refused rather than
    // kept at port 0.
    if (!address || (!address->isIPv4() && !address->isIPv6()))
        return std::nullopt;
    address->setPort(static_cast<uint16_t>(*port));
    return address;
}

std::optional<std::string> IPAddressToString(const SocketAddress& address, bool numericHost,
                                             bool numericService, std::chrono::milliseconds bound) {
    if (address.length() == 0)
        return std::nullopt;
    int flags =
        NI_NOFQDN | (numericHost ? NI_NUMERICHOST : 0) | (numericService ? NI_NUMERICSERV : 0);
    auto names = HostResolver::nameInfo(address, flags, bound);
    if (!names && !numericHost) {
        // The reverse look-up did not answer in time: a host without a name is written numerically,
        // as the resolver itself does for an address it finds no name for.
        flags |= NI_NUMERICHOST;
        names = HostResolver::nameInfo(address, flags, bound);
    }
    if (!names)
        return std::nullopt;
    auto [host, service] = *names;
    // No service name came back, so the numeric port is used instead.
    if (!numericService && service.empty()) {
        auto numeric = HostResolver::nameInfo(address, NI_NUMERICHOST | NI_NUMERICSERV, bound);
        if (numeric)
            service = numeric->second;
    }
    if (service == "0")
        return host;
    // A colon marks an IPv6 host, which is bracketed to keep the port's colon apart: "[::1]:22".
    if (host.find(':') != std::string::npos)
        return "[" + host + "]:" + service;
    return host + ":" + service;
}

bool IPAddressIsLocal(const SocketAddress& address) {
    if (!address.isIPv4())
        return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    // Interface addresses are in network order, so the host-order address is converted once to
    // match them.
    const uint32_t wanted = htonl(address.ipv4Address());
    bool local = false;
    for (ifaddrs* ifa = list; ifa && !local; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name || std::string_view(ifa->ifa_name).starts_with("lo"))
            continue;
        if (!ifa->ifa_addr || !ifa->ifa_netmask || ifa->ifa_addr->sa_family != AF_INET ||
            ifa->ifa_netmask->sa_family != AF_INET)
            continue;
        uint32_t mine = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr;
        uint32_t mask = reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr;
        local = (mine & mask) == (wanted & mask);
    }
    ::freeifaddrs(list);
    return local;
}

const std::string& HostGetName() {
    static const std::string name = [] {
        // The zeroed buffer and a size one short of it keep a truncated name terminated. On
        // failure the empty text is kept for the process's life.
        char buffer[256] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0)
            return std::string();
        return std::string(buffer);
    }();
    return name;
}

}  // namespace pellam
