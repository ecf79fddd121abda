/*
 * Builds server-side connections over accepted sockets and unlinks each from its server when it is
 * invalidated, clearing the back pointer first so that a second invalidation does nothing.
 */
#include "core/net/TCPServerConnection.h"

#include <utility>

#include "core/net/TCPServer.h"

namespace pellam {

TCPServerConnection::TCPServerConnection(TCPServer& server)
    : TCPConnection(Millis(0)), m_server(&server) {}

std::shared_ptr<TCPServerConnection> TCPServerConnection::withSocketHandle(int socket,
                                                                           TCPServer& server) {
    // Plain new is used because std::make_shared cannot reach the private constructor.
    std::shared_ptr<TCPServerConnection> connection(new TCPServerConnection(server));
    if (!connection->adoptSocket(socket))
        return nullptr;
    return connection;
}

void TCPServerConnection::didInvalidate() {
    // Clearing m_server before the call makes server() already null during removal.
    if (TCPServer* server = std::exchange(m_server, nullptr))
        server->removeConnection(*this);  // may drop the last reference to this connection
}

}  // namespace pellam
