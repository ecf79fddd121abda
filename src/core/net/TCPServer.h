// A listener that keeps the connections it accepts. Each accepted connection lives on the
// listener's loop, is kept in a set guarded by a mutex (so that allConnections() may be asked from
// any thread), and leaves the set when it closes. Destroying the server stops it and closes every
// connection (their own delegates are told); its own delegate is not told.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/net/TCPService.h"

namespace pellam {

class TCPServer;
class TCPServerConnection;

// Every callback is optional; a delegate that does not answer accepts every peer.
class TCPServerDelegate {
public:
    virtual ~TCPServerDelegate() = default;
    virtual void serverDidStart(TCPServer&) {}
    virtual bool serverShouldAcceptConnectionFromAddress(TCPServer&,
                                                         const std::optional<SocketAddress>&) {
        return true;
    }
    // The delegate gives the new connection its own delegate here, before it opens.
    virtual void serverDidOpenConnection(TCPServer&, const std::shared_ptr<TCPServerConnection>&) {}
    virtual void serverDidCloseConnection(TCPServer&, TCPServerConnection&) {}
    virtual void serverWillStop(TCPServer&) {}
};

class TCPServer : public TCPService {
public:
    TCPServer(uint16_t port, ListenAddress listenAddress);
    ~TCPServer() override;

    bool startUsingRunLoop() override;
    // Stops listening, then closes every accepted connection.
    void stop() override;

    std::vector<std::shared_ptr<TCPServerConnection>> allConnections() const;
    void setDelegate(TCPServerDelegate* delegate) { m_delegate = delegate; }
    TCPServerDelegate* delegate() const { return m_delegate; }

protected:
    void handleNewConnectionWithSocket(int socket,
                                       const std::optional<SocketAddress>& remote) override;

private:
    friend class TCPServerConnection;
    // Called by a connection once it has closed.
    void removeConnection(TCPServerConnection& connection);

    mutable std::mutex m_connectionsMutex;
    std::set<std::shared_ptr<TCPServerConnection>> m_connections;
    TCPServerDelegate* m_delegate = nullptr;  // not owned
};

}  // namespace pellam
