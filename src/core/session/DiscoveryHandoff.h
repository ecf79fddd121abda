// The session controller's share of local-network discovery: starts and stops browsing for the
// Discovered tab, and hands what the browser finds to the server store in batches. The first
// change of a batch arms a 0.1 s timer; changes within that time join it; when it fires, the
// records of the browser's current peers go to the store in one call, unless a session's peer
// exists at that moment: changes that arrive during a session are dropped, not deferred (browsing
// itself goes on across sessions).
//
// Main thread only; start and stop take the object's lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>

#include "core/discovery/BonjourBrowser.h"
#include "platform/system/RunLoop.h"

namespace pellam {

class ServerInfo;

class DiscoveryHandoff : private BonjourBrowserDelegate {
public:
    static constexpr std::chrono::milliseconds kCoalesceInterval{100};
    static constexpr const char* kServiceIdentifier = "rdp";

    using Records = std::vector<std::shared_ptr<ServerInfo>>;
    // sessionPeerExists: whether a session's peer exists now. handOff: the store's merge.
    DiscoveryHandoff(std::function<bool()> sessionPeerExists,
                     std::function<void(const Records&)> handOff);
    // The program's own: hands its batches to the shared server store, and holds them back while
    // the shared session controller has a session connecting or connected. Made on first use.
    static DiscoveryHandoff& shared();
    ~DiscoveryHandoff() override;
    DiscoveryHandoff(const DiscoveryHandoff&) = delete;
    DiscoveryHandoff& operator=(const DiscoveryHandoff&) = delete;

    void startLookingForBonjourServers();
    void stopLookingForBonjourServers();
    bool isLookingForServers() const;
    // Why the last start found no discovery service to browse with, in the words the Discovered
    // tab shows (what to start or install); empty when it browses.
    QString whyNotDiscovering() const;

    // The browser's report of a service found or lost (public so that a batch can be driven
    // without a network).
    void gameClientDidUpdateOnlineServers(BonjourBrowser&) override;
    // The timer's end of a batch.
    void updateOnlineServers();
    bool hasPendingUpdate() const { return m_bonjourUpdateTimer != nullptr; }

    BonjourBrowser& client() { return m_client; }

private:
    std::function<bool()> m_sessionPeerExists;
    std::function<void(const Records&)> m_handOff;
    mutable std::mutex m_mutex;
    bool m_isLookingForServers = false;
    BonjourBrowser m_client;
    std::unique_ptr<platform::Timer> m_bonjourUpdateTimer;
};

}  // namespace pellam
