/*
 * Builds server peers from a name and an address, opens and closes their TCPConnection, and relays
 * the connection's callbacks to the peer's delegate. connect creates the connection and makes the
 * peer its delegate. The open, data, failure and close callbacks forward to the delegate, and the
 * last two end in disconnect. disconnect detaches and invalidates the connection and hands its
 * last reference to an empty task on the current thread, so it is destroyed after the running
 * callback returns; then it tells the delegate.
 */
#include "core/net/GamePeer.h"

#include <sstream>
#include <utility>

#include "core/net/AddressHelpers.h"
#include "platform/system/RunLoop.h"

namespace pellam {

std::shared_ptr<GamePeer> GamePeer::withNameAndAddress(const std::string& name,
                                                       const SocketAddress& address) {
    if (address.length() == 0)
        return nullptr;
    // The constructor is protected, so make_shared cannot reach it; the peer must live in a
    // shared_ptr for weak_from_this in disconnect to work.
    return std::shared_ptr<GamePeer>(new GamePeer(name, address));
}

GamePeer::GamePeer(const std::string& name, std::optional<SocketAddress> address)
    : m_address(std::move(address)) {
    m_server = true;
    if (m_address)
        m_local = IPAddressIsLocal(*m_address);
    // Splits at the first colon: "abc:Desk:2" gives unique id "abc" and name "Desk:2".
    if (const auto colon = name.find(':'); colon != std::string::npos) {
        m_uniqueID = name.substr(0, colon);
        m_name = name.substr(colon + 1);
    } else {
        m_name = name;
    }
}

GamePeer::~GamePeer() {
    // Cleared first so the disconnect below reports nothing to the delegate about a peer being
    // destroyed.
    m_delegate = nullptr;
    disconnect();
}

bool GamePeer::connect() {
    if (m_connection || !m_address)
        return false;
    m_connection = TCPConnection::withRemoteAddress(*m_address);
    if (!m_connection)
        return false;
    m_connection->setDelegate(this);
    return true;
}

void GamePeer::disconnect() {
    // Stops re-entry when the delegate's gamePeerDidDisconnect calls disconnect again.
    if (m_disconnecting)
        return;
    m_disconnecting = true;
    // The delegate may drop the last reference to this peer while it hears of the end.
    std::shared_ptr<GamePeer> self = weak_from_this().lock();
    std::unique_ptr<TCPConnection> connection = std::move(m_connection);
    if (connection) {
        connection->setDelegate(nullptr);
        connection->invalidate();
        // This may run inside one of the connection's own callbacks: it goes away once the
        // thread's loop is back, never under its own feet.
        std::shared_ptr<TCPConnection> closing(std::move(connection));
        platform::performOnThread(platform::currentThread(), [closing] {});
        if (m_delegate)
            m_delegate->gamePeerDidDisconnect(*this);
    }
    m_disconnecting = false;
}

// immediate is unused; the result is false when there is no connection.
bool GamePeer::sendData(std::span<const uint8_t> data, bool) {
    return m_connection && m_connection->sendData(data);
}

std::optional<std::string> GamePeer::address() const {
    if (!m_address)
        return std::nullopt;
    return IPAddressToString(*m_address, true, true);
}

uint32_t GamePeer::IPv4Address() const {
    return m_address ? m_address->ipv4Address() : 0;
}

uint16_t GamePeer::port() const {
    return m_address ? m_address->port() : 0;
}

std::string GamePeer::description() const {
    std::ostringstream text;
    text << "<GamePeer = " << static_cast<const void*>(this) << " | uniqueID = " << m_uniqueID
         << " | address = " << address().value_or("none") << " | local = " << m_local
         << " | name = " << m_name << " | connected = " << (m_connection != nullptr) << ">";
    return text.str();
}

void GamePeer::connectionDidFailOpening(TCPConnection&) {
    // The delegate may drop the last reference to this peer while it hears of the failure.
    const std::shared_ptr<GamePeer> self = weak_from_this().lock();
    // The delegate hears of the failure first; disconnect then also reports gamePeerDidDisconnect
    // if the connection still exists.
    if (m_delegate)
        m_delegate->gamePeerDidFailConnecting(*this);
    disconnect();
}

void GamePeer::connectionDidOpen(TCPConnection&) {
    if (m_delegate)
        m_delegate->gamePeerDidConnect(*this);
}

void GamePeer::connectionDidReceiveData(TCPConnection&, std::span<const uint8_t> data) {
    if (m_delegate)
        m_delegate->gamePeerDidReceiveData(*this, data, false);
}

void GamePeer::connectionDidClose(TCPConnection&) {
    disconnect();
}

}  // namespace pellam
