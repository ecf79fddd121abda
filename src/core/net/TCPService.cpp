/*
 * Opens an IPv4 listening socket on the calling thread's loop, watches it for readability, and
 * hands each pending connection to handleNewConnectionWithSocket. startUsingRunLoop creates the
 * socket, sets its options, binds, listens and reads back the bound address. Any failing step runs
 * stop(), the same teardown used for shutdown, which resets the watcher, closes the socket and
 * clears the address. A shared alive flag lets the accept loop notice that a subclass callback
 * destroyed the service, so it does not touch freed members.
 */
#include "core/net/TCPService.h"

#include <cerrno>

#include <arpa/inet.h>
#include <unistd.h>

#include "core/net/AddressHelpers.h"

namespace pellam {

TCPService::TCPService(uint16_t port, ListenAddress listenAddress)
    : m_port(port), m_listenAddress(listenAddress) {}

TCPService::~TCPService() {
    // The flag is cleared first, so that an accept loop still on the stack returns instead of
    // reading members of a destroyed object.
    m_alive->store(false);
    TCPService::stop();
}

bool TCPService::startUsingRunLoop() {
    // A socket that is already open means the service has started, so it returns false without
    // touching that socket.
    if (m_socket >= 0)
        return false;
    m_thread = platform::currentThread();
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_socket < 0)
        return false;
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr =
        htonl(m_listenAddress == ListenAddress::LoopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    // Any failure stops the service. getsockname reads back what was bound, so a service built
    // with port 0 learns which free port the system picked.
    if (::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_socket, SOMAXCONN) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        stop();
        return false;
    }
    m_localAddress = SocketAddress(reinterpret_cast<sockaddr*>(&bound), boundLength);
    m_watcher = std::make_unique<platform::SocketWatcher>(
        m_socket, platform::SocketWatcher::Kind::Read, [this] { acceptPending(); });
    m_running = true;
    return true;
}

void TCPService::stop() {
    m_running = false;
    m_watcher.reset();
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_localAddress = SocketAddress();
}

std::optional<std::string> TCPService::localAddress() const {
    if (m_localAddress.length() == 0)
        return std::nullopt;
    return IPAddressToString(m_localAddress, true, true);
}

void TCPService::acceptPending() {
    // A local copy of the shared flag stays valid even if a callback destroys the service.
    auto alive = m_alive;
    // Accepts until accept4 fails, so one readiness event drains every connection that is waiting.
    while (m_socket >= 0) {
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        int socket = ::accept4(m_socket, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;  // nothing more waiting, or out of descriptors until one is closed
        }
        std::optional<SocketAddress> remote;
        // A shorter address leaves remote empty rather than holding a partial IPv4 address.
        if (peerLength >= sizeof(sockaddr_in))
            remote = SocketAddress(reinterpret_cast<sockaddr*>(&peer), peerLength);
        handleNewConnectionWithSocket(socket, remote);
        if (!alive->load())
            return;
    }
}

}  // namespace pellam
