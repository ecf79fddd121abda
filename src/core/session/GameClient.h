// Opens the session's stream: makes a peer for a record's connecting address and port, connects
// it on the calling thread's loop, keeps it in its connecting and then its connected set (which
// keep it alive), and reports the opening, data and closing to its delegate. Service discovery
// (browsing for computers on the local network) builds on the same client and peers.
//
// The sets are guarded by a lock; each peer and its callbacks stay on the thread that connected
// it, and no delegate call is made under the lock.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/net/GamePeer.h"

namespace pellam {

class GameClient;
class ServerInfo;

// Every callback is optional; the session callbacks come on the peer's thread.
class GameClientDelegate {
public:
    virtual ~GameClientDelegate() = default;
    virtual void gameClientDidFailConnectingToServer(GameClient&, GamePeer&) {}
    virtual void gameClientDidConnectToServer(GameClient&, GamePeer&) {}
    virtual void gameClientDidReceiveData(GameClient&, std::span<const uint8_t> /*data*/, GamePeer&,
                                          bool /*immediate*/) {}
    virtual void gameClientDidDisconnectFromServer(GameClient&, GamePeer&) {}
};

class GameClient : private GamePeerDelegate {
public:
    // Without a name the client takes the device's name.
    explicit GameClient(std::string name = {});
    ~GameClient() override;
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    // A peer named after the record at its connecting address and port, with the record attached;
    // none when the address does not resolve. Resolving blocks the calling thread (bounded).
    static std::shared_ptr<GamePeer> serverWithInfo(const std::shared_ptr<ServerInfo>& info);

    // False for no peer, one that is connecting or connected already, or one that cannot open.
    bool connectToServer(const std::shared_ptr<GamePeer>& peer);
    void disconnectFromServer(GamePeer& peer);
    // Sends only to a connected peer.
    bool sendData(std::span<const uint8_t> data, GamePeer& peer, bool immediate);
    std::vector<std::shared_ptr<GamePeer>> connectedServers() const;

    const std::string& name() const { return m_name; }
    GameClientDelegate* delegate() const { return m_delegate; }
    void setDelegate(GameClientDelegate* delegate) { m_delegate = delegate; }

private:
    void gamePeerDidConnect(GamePeer& peer) override;
    void gamePeerDidFailConnecting(GamePeer& peer) override;
    void gamePeerDidDisconnect(GamePeer& peer) override;
    void gamePeerDidReceiveData(GamePeer& peer, std::span<const uint8_t> data,
                                bool immediate) override;

    // Takes the peer out of the set; the peer, or none when it was not there.
    std::shared_ptr<GamePeer> take(std::vector<std::shared_ptr<GamePeer>>& set,
                                   const GamePeer& peer);
    bool contains(const std::vector<std::shared_ptr<GamePeer>>& set, const GamePeer& peer) const;

    std::string m_name;
    GameClientDelegate* m_delegate = nullptr;  // not owned
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<GamePeer>> m_connectingServers;
    std::vector<std::shared_ptr<GamePeer>> m_connectedServers;
};

}  // namespace pellam
