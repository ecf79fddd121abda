// A connection accepted by a TCPServer. When it closes it leaves its server's set, after the
// server's delegate has been told.
#pragma once

#include <memory>

#include "core/net/TCPConnection.h"

namespace pellam {

class TCPServer;

class TCPServerConnection : public TCPConnection {
public:
    // Over an accepted socket, which it then owns (closed at once on failure).
    static std::shared_ptr<TCPServerConnection> withSocketHandle(int socket, TCPServer& server);

    // None once the server has gone.
    TCPServer* server() const { return m_server; }

protected:
    void didInvalidate() override;

private:
    friend class TCPServer;
    explicit TCPServerConnection(TCPServer& server);

    TCPServer* m_server;  // not owned; cleared by the server when it goes first
};

}  // namespace pellam
