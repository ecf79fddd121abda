/*
 * Holds a copy of a sockaddr and reads or writes its port and IPv4 address by family. It gives 0,
 * or does nothing, for other families and for copies too short for their family.
 */
#include "core/net/SocketAddress.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>

namespace pellam {

SocketAddress::SocketAddress(const sockaddr* address, socklen_t length) {
    if (!address)
        return;
    // A longer length is cut to the storage's size, so the copy never runs past it.
    m_length = std::min<socklen_t>(length, sizeof m_storage);
    std::memcpy(&m_storage, address, m_length);
}

SocketAddress SocketAddress::ipv4(uint32_t address, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(address);
    in.sin_port = htons(port);
    return SocketAddress(reinterpret_cast<const sockaddr*>(&in), sizeof in);
}

uint16_t SocketAddress::port() const {
    if (isIPv4() && m_length >= sizeof(sockaddr_in))
        return ntohs(reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_port);
    if (isIPv6() && m_length >= sizeof(sockaddr_in6))
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&m_storage)->sin6_port);
    return 0;
}

void SocketAddress::setPort(uint16_t port) {
    if (isIPv4() && m_length >= sizeof(sockaddr_in))
        reinterpret_cast<sockaddr_in*>(&m_storage)->sin_port = htons(port);
    else if (isIPv6() && m_length >= sizeof(sockaddr_in6))
        reinterpret_cast<sockaddr_in6*>(&m_storage)->sin6_port = htons(port);
}

uint32_t SocketAddress::ipv4Address() const {
    if (!isIPv4() || m_length < sizeof(sockaddr_in))
        return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(&m_storage)->sin_addr.s_addr);
}

}  // namespace pellam
