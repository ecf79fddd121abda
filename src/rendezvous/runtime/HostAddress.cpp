/*
 * Classifies the host text as a literal loopback address and formats host and port for display,
 * without resolving names.
 */
#include "rendezvous/runtime/HostAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace pellam::rendezvous {

bool HostAddress::isLoopback() const
{
    in_addr v4{};
    if (inet_pton(AF_INET, m_host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, m_host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string HostAddress::toString() const
{
    // Any colon in the host marks it as IPv6, so "::1" with port 5222 prints as "[::1]:5222".
    const bool ipv6 = m_host.find(':') != std::string::npos;
    return (ipv6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

}  // namespace pellam::rendezvous
