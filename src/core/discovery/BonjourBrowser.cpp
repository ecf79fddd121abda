/*
 * Browses for a service type made from an identifier and resolves each service the platform
 * browser reports. Each resolved service becomes a peer with a new ServerInfo record, kept in a
 * table under its service key. Each resolve is tagged with an attempt number kept in m_resolving.
 * An answer whose tag is no longer the current one for its key is dropped, so removals, repeated
 * finds and stopping all cancel resolves still under way. Every change to the table is reported to
 * the delegate, if one is set.
 */
#include "core/discovery/BonjourBrowser.h"

#include <netdb.h>

#include "core/discovery/ServiceAnnouncement.h"
#include "core/net/AddressHelpers.h"
#include "core/store/ServerInfo.h"

namespace pellam {

BonjourBrowser::BonjourBrowser() = default;

BonjourBrowser::~BonjourBrowser() {
    // With the delegate cleared first, stopping here sends no will-stop callback during
    // destruction.
    m_delegate = nullptr;
    stopDiscoveringServers();
}

bool BonjourBrowser::startDiscoveringServersWithIdentifier(const std::string& identifier) {
    if (m_discovering || identifier.empty())
        return false;
    // With no service type made from the identifier, start answers false and nothing is browsed.
    const std::optional<std::string> type = MakeServiceType(identifier, "tcp");
    if (!type)
        return false;
    platform::ServiceBrowser::Events events;
    events.serviceAdded = [this](const platform::ServiceKey& key) { serviceAdded(key); };
    events.serviceRemoved = [this](const platform::ServiceKey& key) { serviceRemoved(key); };
    if (!m_browser.start(*type, "", std::move(events)))
        return false;
    // Set only after the platform browser started, so after a failed start
    // stopDiscoveringServers() does nothing.
    m_discovering = true;
    if (m_delegate)
        m_delegate->gameClientDidStartDiscoveringServers(*this);
    return true;
}

void BonjourBrowser::stopDiscoveringServers() {
    if (!m_discovering)
        return;
    if (m_delegate)
        m_delegate->gameClientWillStopDiscoveringServers(*this);
    m_browser.stop();
    m_discovering = false;
    m_onlineServers.clear();
    // With these entries gone, a resolve that answers after the stop finds no attempt and is
    // ignored.
    m_resolving.clear();
}

std::vector<std::shared_ptr<GamePeer>> BonjourBrowser::onlineServers() const {
    // Discovered peers never connect, so every peer of the table is listed, also those that
    // share the unique id "random".
    std::vector<std::shared_ptr<GamePeer>> peers;
    for (const auto& [key, peer] : m_onlineServers) peers.push_back(peer);
    return peers;
}

std::shared_ptr<GamePeer> BonjourBrowser::peerForService(const std::string& serviceName,
                                                         const SocketAddress& address,
                                                         std::span<const uint8_t> txt) {
    std::shared_ptr<GamePeer> peer = GamePeer::withNameAndAddress(serviceName, address);
    if (!peer)
        return nullptr;
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    // Numeric flags keep getnameinfo from any name lookup. An address it cannot write as texts
    // yields no peer.
    if (::getnameinfo(address.data(), address.length(), host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return nullptr;

    const ServiceAnnouncement announced = readServiceAnnouncement(peer->name(), txt);
    auto record = std::make_shared<ServerInfo>();
    record->setServerType(announced.isCompanion ? ServerTypeCompanion : ServerTypeBonjour);
    // The port text from getnameinfo is read back as an int.
    record->setPort(announcedInt(port));
    record->setAddress(QString::fromUtf8(host));
    record->setName(QString::fromStdString(announced.name));
    if (announced.isCompanion) {
        record->setPortkey(QString::fromStdString(announced.portkey));
        record->setExternalPort(announced.externalPort);
        record->setExternalAddress(QString::fromStdString(announced.externalAddress));
        record->setSshEnabled(announced.sshEnabled);
        record->setSshUsername(QString::fromStdString(announced.sshUsername));
        record->setSshHost(QString::fromStdString(announced.sshHost));
    }
    // For a companion this is the name with its suffix already removed.
    record->setSoulname(record->name());
    record->setPassword({});
    record->setIsOnline(true);
    record->setComputerType(announced.isWindows ? ComputerTypeWindows : ComputerTypeMac);
    peer->setServerInfo(std::move(record));
    return peer;
}

void BonjourBrowser::serviceAdded(const platform::ServiceKey& key) {
    // Each find gets a new attempt number. If a key is found as attempt 3 and then again as 4, the
    // late answer for 3 meets 4 in m_resolving and is dropped.
    const uint64_t attempt = m_nextAttempt++;
    m_resolving[key] = attempt;
    m_browser.resolve(key, kResolveTimeout,
                      [this, key, attempt](std::optional<platform::ResolvedService> answer) {
                          serviceResolved(key, attempt, answer);
                      });
}

void BonjourBrowser::serviceResolved(const platform::ServiceKey& key, uint64_t attempt,
                                     const std::optional<platform::ResolvedService>& answer) {
    const auto waiting = m_resolving.find(key);
    if (waiting == m_resolving.end() || waiting->second != attempt)
        return;  // the service went away, or was found again, while it resolved
    m_resolving.erase(waiting);
    // A resolve that failed or timed out only leaves the waiting table; the delegate is not told.
    if (!answer)
        return;
    const SocketAddress address(reinterpret_cast<const sockaddr*>(&answer->address),
                                answer->addressLength);
    std::shared_ptr<GamePeer> peer = peerForService(key.name, address, answer->txt);
    if (!peer)
        return;
    // A later resolve of the same key replaces the earlier peer.
    m_onlineServers[key] = std::move(peer);
    reportUpdate();
}

void BonjourBrowser::serviceRemoved(const platform::ServiceKey& key) {
    m_resolving.erase(key);
    m_onlineServers.erase(key);
    // Reported even when the key had not resolved yet and the table did not change.
    reportUpdate();
}

void BonjourBrowser::reportUpdate() {
    if (m_delegate)
        m_delegate->gameClientDidUpdateOnlineServers(*this);
}

}  // namespace pellam
