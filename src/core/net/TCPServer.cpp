/*
 * Accepts connections through the TCPService base and asks the delegate whether to keep each one.
 * Every accepted TCPServerConnection is held in a mutex-guarded set of shared pointers until
 * removeConnection drops it. The delegate hears of the start, of the stop, and of each connection
 * that opens or closes. After each delegate call that may destroy the server, the code checks
 * aliveFlag() before touching any member.
 */
#include "core/net/TCPServer.h"

#include <algorithm>

#include <unistd.h>

#include "core/net/TCPServerConnection.h"

namespace pellam {

TCPServer::TCPServer(uint16_t port, ListenAddress listenAddress)
    : TCPService(port, listenAddress) {}

TCPServer::~TCPServer() {
    // Cleared first, so no delegate callback runs from here on.
    m_delegate = nullptr;
    TCPService::stop();
    std::set<std::shared_ptr<TCPServerConnection>> connections;
    {
        std::lock_guard lock(m_connectionsMutex);
        // The set is swapped out under the lock and closed outside it, so the mutex is not held
        // while connections close.
        connections.swap(m_connections);
    }
    for (const auto& connection : connections) {
        // Each connection is detached from the server before it is closed.
        connection->m_server = nullptr;
        connection->invalidate();
    }
}

bool TCPServer::startUsingRunLoop() {
    if (!TCPService::startUsingRunLoop())
        return false;
    if (m_delegate)
        m_delegate->serverDidStart(*this);
    return true;
}

void TCPServer::stop() {
    auto alive = aliveFlag();
    if (isRunning() && m_delegate) {
        m_delegate->serverWillStop(*this);
        // serverWillStop may destroy the server; if it did, nothing further is touched.
        if (!alive->load())
            return;
    }
    TCPService::stop();
    // Iterates a copy, so the set can change while each connection closes.
    for (const auto& connection : allConnections()) {
        connection->invalidate();
        if (!alive->load())
            return;
    }
}

std::vector<std::shared_ptr<TCPServerConnection>> TCPServer::allConnections() const {
    std::lock_guard lock(m_connectionsMutex);
    return {m_connections.begin(), m_connections.end()};
}

void TCPServer::handleNewConnectionWithSocket(int socket,
                                              const std::optional<SocketAddress>& remote) {
    auto alive = aliveFlag();
    // The socket of a refused connection is closed here and never wrapped.
    if (m_delegate && !m_delegate->serverShouldAcceptConnectionFromAddress(*this, remote)) {
        ::close(socket);
        return;
    }
    if (!alive->load()) {
        ::close(socket);
        return;
    }
    std::shared_ptr<TCPServerConnection> connection =
        TCPServerConnection::withSocketHandle(socket, *this);
    if (!connection)
        return;
    {
        std::lock_guard lock(m_connectionsMutex);
        m_connections.insert(connection);
    }
    if (m_delegate)
        m_delegate->serverDidOpenConnection(*this, connection);
}

void TCPServer::removeConnection(TCPServerConnection& connection) {
    auto alive = aliveFlag();
    if (m_delegate)
        m_delegate->serverDidCloseConnection(*this, connection);
    if (!alive->load())
        return;
    // Declared before the lock guard, so it is destroyed after the mutex is released. The last
    // reference to the connection is thus let go without the lock held.
    std::shared_ptr<TCPServerConnection> removed;  // released after the mutex
    std::lock_guard lock(m_connectionsMutex);
    // Matched by address, because the caller passes a reference rather than the shared pointer. A
    // connection not in the set is ignored.
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [&](const auto& held) { return held.get() == &connection; });
    if (it != m_connections.end()) {
        removed = *it;
        m_connections.erase(it);
    }
}

}  // namespace pellam
