// A host to connect to, by name or literal address, and a port. It never resolves by itself: the
// socket that connects to it resolves the name asynchronously on its worker thread.
#pragma once

#include <cstdint>
#include <string>

namespace pellam::rendezvous {

class HostAddress {
public:
    HostAddress() = default;
    HostAddress(std::string host, uint16_t port) : m_host(std::move(host)), m_port(port) {}

    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    void setPort(uint16_t port) { m_port = port; }
    bool isEmpty() const { return m_host.empty(); }
    // The host is a literal loopback address (127.0.0.0/8 or ::1); a name never is.
    bool isLoopback() const;
    // "host:port", an IPv6 literal in brackets.
    std::string toString() const;

    bool operator==(const HostAddress& other) const = default;

private:
    std::string m_host;
    uint16_t m_port = 0;
};

}  // namespace pellam::rendezvous
