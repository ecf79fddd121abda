// A socket address of any family, copied by value: what the resolver answers, what a connection
// reports for its two ends, and what a listener reports for a peer.
#pragma once

#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>

namespace pellam {

class SocketAddress {
public:
    SocketAddress() = default;
    // Copies the address; a length beyond the storage is cut to it.
    SocketAddress(const sockaddr* address, socklen_t length);
    // An IPv4 address and port, both in host order.
    static SocketAddress ipv4(uint32_t address, uint16_t port);

    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&m_storage); }
    socklen_t length() const { return m_length; }
    int family() const { return m_length > 0 ? m_storage.ss_family : AF_UNSPEC; }
    bool isIPv4() const { return family() == AF_INET; }
    bool isIPv6() const { return family() == AF_INET6; }

    // The port in host order; 0 for a family without ports.
    uint16_t port() const;
    void setPort(uint16_t port);
    // The IPv4 address in host order; 0 for any other family.
    uint32_t ipv4Address() const;

private:
    sockaddr_storage m_storage{};
    socklen_t m_length = 0;
};

}  // namespace pellam
