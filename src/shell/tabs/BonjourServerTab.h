// The "Discovered" tab: section 0 holds the saved local-network computers, section 1 ("Discovered
// Servers", present only while it has rows) the ones found and not yet saved. It follows the
// store's discovery notifications row by row instead of reloading, and browses the local network
// only while it is on screen.
#pragma once

#include "core/store/ServerManager.h"
#include "shell/tabs/ServerTab.h"

namespace pellam {

class BonjourServerTab : public ServerTab {
public:
    static constexpr const char* kDiscoveredHeader = "Discovered Servers";

    BonjourServerTab(ServerManager& sm, platform::NotificationCenter& center,
                     ShellServices& services);

    QString title() const override { return QStringLiteral("Discovered"); }
    QString tabImage() const override { return QStringLiteral(":/images/radar.svg"); }

    int numberOfSections() override;
    int numberOfRows(int section) const override;
    std::shared_ptr<ServerInfo> serverAtIndexPath(IndexPath path) const override;
    QString titleForHeader(int section) const override;
    // Why discovery finds nothing, where it cannot look (no Avahi daemon); else the usual text.
    QString emptyListText() const override;

    void viewDidAppear() override;
    void viewDidDisappear() override;

    bool hasDiscoveredServers() const { return m_hasDiscoveredServers; }
    bool isCurrentlyUpdating() const { return m_isCurrentlyUpdating; }

    void serverAdded(const platform::Notification& n) override;
    void serverUpdated(const platform::Notification& n) override;
    void serverRemoved(const platform::Notification& n) override;

private:
    const ServerList& listOfSection(int section) const;
    // Where a record is shown: section 0 when saved, 1 when not; its row, or -1 when the filter
    // hides it.
    IndexPath pathOf(const ServerInfo& server, int* row) const;

    void serverUpdateBegin(const platform::Notification& n);
    void serverUpdateEnd(const platform::Notification& n);

    bool m_hasDiscoveredServers = false;
    bool m_isCurrentlyUpdating = false;
    QString m_whyNotDiscovering;
};

}  // namespace pellam
