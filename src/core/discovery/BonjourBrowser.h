// Finding computers on the local network: browses for the RDP service type in the default domain,
// resolves each service found, reads the companion program's text record beside it and keeps a
// table of peers, one per service, each carrying the record it stands for. Removing a service
// takes its peer out of the table. Every change is reported to the delegate.
//
// Main thread only (the browser's loop). A resolve never holds the loop: it answers later, and a
// service that has not resolved within kResolveTimeout is left out without any message.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/net/GamePeer.h"
#include "platform/network/ServiceBrowser.h"

namespace pellam {

class BonjourBrowser;
class ServerInfo;

// Every callback is optional.
class BonjourBrowserDelegate {
public:
    virtual ~BonjourBrowserDelegate() = default;
    virtual void gameClientDidStartDiscoveringServers(BonjourBrowser&) {}
    virtual void gameClientDidUpdateOnlineServers(BonjourBrowser&) {}
    virtual void gameClientWillStopDiscoveringServers(BonjourBrowser&) {}
};

class BonjourBrowser {
public:
    static constexpr std::chrono::milliseconds kResolveTimeout{5000};

    BonjourBrowser();
    ~BonjourBrowser();
    BonjourBrowser(const BonjourBrowser&) = delete;
    BonjourBrowser& operator=(const BonjourBrowser&) = delete;

    // Browses for "_<identifier>._tcp." in the default domain. False when already discovering,
    // for an empty identifier, or when the system's discovery service cannot be reached.
    bool startDiscoveringServersWithIdentifier(const std::string& identifier);
    void stopDiscoveringServers();
    bool isDiscoveringServers() const { return m_discovering; }
    // Why the last start could not reach the system's discovery service; nothing once it did.
    const std::optional<platform::ServiceBrowser::StartFailure>& startFailure() const {
        return m_browser.startFailure();
    }
    // The peers of the services found and resolved; empty when not discovering.
    std::vector<std::shared_ptr<GamePeer>> onlineServers() const;
    // The services found and still waiting for their resolve.
    std::size_t resolvingServices() const { return m_resolving.size(); }

    BonjourBrowserDelegate* delegate() const { return m_delegate; }
    void setDelegate(BonjourBrowserDelegate* delegate) { m_delegate = delegate; }

    // The peer for a resolved service: named after the service, at its address, with a new record
    // built from its announcement attached; none when the address cannot be written as numeric
    // host and port texts.
    static std::shared_ptr<GamePeer> peerForService(const std::string& serviceName,
                                                    const SocketAddress& address,
                                                    std::span<const uint8_t> txt);

private:
    void serviceAdded(const platform::ServiceKey& key);
    void serviceRemoved(const platform::ServiceKey& key);
    void serviceResolved(const platform::ServiceKey& key, uint64_t attempt,
                         const std::optional<platform::ResolvedService>& answer);
    void reportUpdate();

    BonjourBrowserDelegate* m_delegate = nullptr;  // not owned
    platform::ServiceBrowser m_browser;
    bool m_discovering = false;
    std::map<platform::ServiceKey, std::shared_ptr<GamePeer>> m_onlineServers;
    // The resolve each service waits for; a service removed or found again drops the old one.
    std::map<platform::ServiceKey, uint64_t> m_resolving;
    uint64_t m_nextAttempt = 1;
};

}  // namespace pellam
