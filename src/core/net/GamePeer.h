// One remote endpoint of the program: a session's server, reached at a socket address over a
// TCPConnection that the peer opens on the calling thread's loop. The peer reports its opening,
// its data and its closing to its delegate (the GameClient that connected it).
//
// A peer belongs to the thread that connects it: connect, send, disconnect and every callback
// happen there, and its connection is destroyed there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/net/SocketAddress.h"
#include "core/net/TCPConnection.h"

namespace pellam {

class GamePeer;
class ServerInfo;

// Every callback is optional.
class GamePeerDelegate {
public:
    virtual ~GamePeerDelegate() = default;
    virtual void gamePeerDidConnect(GamePeer&) {}
    virtual void gamePeerDidFailConnecting(GamePeer&) {}
    virtual void gamePeerDidDisconnect(GamePeer&) {}
    virtual void gamePeerDidReceiveData(GamePeer&, std::span<const uint8_t> /*data*/,
                                        bool /*immediate*/) {}
};

class GamePeer : public std::enable_shared_from_this<GamePeer>, private TCPConnectionDelegate {
public:
    // A server peer at the address; none when the address is empty. A name "id:name" gives the
    // unique id before the first colon; a name without one keeps the unique id "random".
    static std::shared_ptr<GamePeer> withNameAndAddress(const std::string& name,
                                                        const SocketAddress& address);

    ~GamePeer() override;
    GamePeer(const GamePeer&) = delete;
    GamePeer& operator=(const GamePeer&) = delete;

    // Opens the connection on the current thread's loop; false when one exists or none can be made.
    bool connect();
    // Closes the connection; the delegate hears gamePeerDidDisconnect when one existed.
    void disconnect();
    bool sendData(std::span<const uint8_t> data, bool immediate);

    const std::string& name() const { return m_name; }
    const std::string& uniqueID() const { return m_uniqueID; }
    const std::shared_ptr<ServerInfo>& serverInfo() const { return m_serverInfo; }
    void setServerInfo(std::shared_ptr<ServerInfo> info) { m_serverInfo = std::move(info); }
    TCPConnection* connection() const { return m_connection.get(); }
    const std::optional<SocketAddress>& socketAddress() const { return m_address; }
    // Numeric host and port text of the address; none before the address is known.
    std::optional<std::string> address() const;
    // Host order; 0 when not IPv4.
    uint32_t IPv4Address() const;
    uint16_t port() const;
    bool isLocal() const { return m_local; }
    bool isService() const { return m_service; }
    bool isServer() const { return m_server; }
    // A connection exists (from connect until disconnect).
    bool isConnecting() const { return m_connection != nullptr; }
    GamePeerDelegate* delegate() const { return m_delegate; }
    void setDelegate(GamePeerDelegate* delegate) { m_delegate = delegate; }

    std::string description() const;

protected:
    GamePeer(const std::string& name, std::optional<SocketAddress> address);

private:
    void connectionDidFailOpening(TCPConnection&) override;
    void connectionDidOpen(TCPConnection&) override;
    void connectionDidReceiveData(TCPConnection&, std::span<const uint8_t> data) override;
    void connectionDidClose(TCPConnection&) override;

    bool m_service = false;
    bool m_server = false;
    bool m_local = false;
    std::string m_uniqueID = "random";
    std::string m_name;
    std::optional<SocketAddress> m_address;
    std::unique_ptr<TCPConnection> m_connection;
    GamePeerDelegate* m_delegate = nullptr;  // not owned
    bool m_disconnecting = false;
    std::shared_ptr<ServerInfo> m_serverInfo;
};

}  // namespace pellam
