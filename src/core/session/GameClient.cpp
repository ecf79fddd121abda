/*
 * Keeps each peer it connects in a connecting set, moves it to the connected set when it opens,
 * and drops it from both when it fails or closes, relaying each step to the delegate. The sets
 * hold the shared pointers that keep peers alive. Every lookup compares object addresses, so a
 * peer is known only if that very object is in a set. The lock guards only the sets: peer calls
 * and delegate calls run after it is released. Each report takes the peer out of its set before
 * reporting and clears the peer's delegate afterwards.
 */
#include "core/session/GameClient.h"

#include <algorithm>

#include "core/net/AddressHelpers.h"
#include "core/store/ServerInfo.h"

namespace pellam {

// An empty name is replaced by the result of HostGetName().
GameClient::GameClient(std::string name) : m_name(name.empty() ? HostGetName() : std::move(name)) {}

GameClient::~GameClient() {
    std::vector<std::shared_ptr<GamePeer>> peers;
    {
        std::lock_guard lock(m_mutex);
        // Peers are gathered under the lock and their delegates cleared outside it, so later
        // reports from them find no delegate.
        peers = std::move(m_connectingServers);
        peers.insert(peers.end(), m_connectedServers.begin(), m_connectedServers.end());
        m_connectedServers.clear();
    }
    for (const auto& peer : peers) peer->setDelegate(nullptr);
}

std::shared_ptr<GamePeer> GameClient::serverWithInfo(const std::shared_ptr<ServerInfo>& info) {
    if (!info)
        return nullptr;
    const std::string text =
        ServerInfo::addressWithPort(info->connectingAddress(), info->connectingPort())
            .toStdString();
    // The record's address and port are joined into one text and parsed; a text that does not
    // parse gives no peer.
    const std::optional<SocketAddress> address = IPAddressFromString(text);
    if (!address)
        return nullptr;
    auto peer = GamePeer::withNameAndAddress(info->name().toStdString(), *address);
    if (peer)
        peer->setServerInfo(info);
    return peer;
}

bool GameClient::connectToServer(const std::shared_ptr<GamePeer>& peer) {
    // A peer that reports itself connecting is refused before the lock is taken; one found in
    // either set is refused under the lock.
    if (!peer || peer->isConnecting())
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (contains(m_connectedServers, *peer) || contains(m_connectingServers, *peer))
            return false;
    }
    // The delegate is set before connect() so that reports from the open reach this client. If
    // connect() fails, the delegate is cleared and the peer never enters a set.
    peer->setDelegate(this);
    if (!peer->connect()) {
        peer->setDelegate(nullptr);
        return false;
    }
    std::lock_guard lock(m_mutex);
    // The peer is added only after connect() succeeds, so a failed open leaves both sets
    // unchanged.
    m_connectingServers.push_back(peer);
    return true;
}

void GameClient::disconnectFromServer(GamePeer& peer) {
    bool known;
    {
        std::lock_guard lock(m_mutex);
        known = contains(m_connectingServers, peer) || contains(m_connectedServers, peer);
    }
    // An unknown peer is left alone. A known one is closed, and its closing report takes it out of
    // the sets.
    if (known)
        peer.disconnect();
}

bool GameClient::sendData(std::span<const uint8_t> data, GamePeer& peer, bool immediate) {
    {
        std::lock_guard lock(m_mutex);
        if (!contains(m_connectedServers, peer))
            return false;
    }
    // The lock is released before sending, so a send does not hold up changes to the sets.
    return peer.sendData(data, immediate);
}

std::vector<std::shared_ptr<GamePeer>> GameClient::connectedServers() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers can iterate while peers come and go.
    return m_connectedServers;
}

void GameClient::gamePeerDidConnect(GamePeer& peer) {
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<GamePeer> kept = take(m_connectingServers, peer);
        // A peer missing from the connecting set is ignored, so a duplicate open report moves
        // nothing and reports nothing.
        if (!kept)
            return;
        m_connectedServers.push_back(std::move(kept));
    }
    if (m_delegate)
        m_delegate->gameClientDidConnectToServer(*this, peer);
}

void GameClient::gamePeerDidFailConnecting(GamePeer& peer) {
    std::shared_ptr<GamePeer> kept;  // alive until the report is done
    {
        std::lock_guard lock(m_mutex);
        kept = take(m_connectingServers, peer);
    }
    if (kept && m_delegate)
        m_delegate->gameClientDidFailConnectingToServer(*this, peer);
    // The delegate is cleared even for a peer this client did not hold.
    peer.setDelegate(nullptr);
}

void GameClient::gamePeerDidDisconnect(GamePeer& peer) {
    std::shared_ptr<GamePeer> connected;
    std::shared_ptr<GamePeer> connecting;  // a peer closed before it opened leaves unreported
    {
        std::lock_guard lock(m_mutex);
        connected = take(m_connectedServers, peer);
        // Both sets are searched, and the peer is taken out of whichever holds it.
        connecting = take(m_connectingServers, peer);
    }
    if (connected && m_delegate)
        m_delegate->gameClientDidDisconnectFromServer(*this, peer);
    peer.setDelegate(nullptr);
}

void GameClient::gamePeerDidReceiveData(GamePeer& peer, std::span<const uint8_t> data,
                                        bool immediate) {
    if (m_delegate)
        m_delegate->gameClientDidReceiveData(*this, data, peer, immediate);
}

std::shared_ptr<GamePeer> GameClient::take(std::vector<std::shared_ptr<GamePeer>>& set,
                                           const GamePeer& peer) {
    // Matches by object identity, not by value.
    auto it = std::find_if(set.begin(), set.end(), [&](const auto& p) { return p.get() == &peer; });
    if (it == set.end())
        return nullptr;
    std::shared_ptr<GamePeer> found = std::move(*it);
    set.erase(it);
    return found;
}

bool GameClient::contains(const std::vector<std::shared_ptr<GamePeer>>& set,
                          const GamePeer& peer) const {
    return std::any_of(set.begin(), set.end(), [&](const auto& p) { return p.get() == &peer; });
}

}  // namespace pellam
