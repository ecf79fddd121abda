/*
 * Lists Bonjour servers in two sections: known records in section 0 and, only when at least one
 * passes the reachability filter, discovered ones in section 1. It reacts to the store's Bonjour
 * notifications by inserting, updating or deleting rows on its display, adding or removing section
 * 1 as the discovered list becomes non-empty or empty. Begin and end notifications bracket a
 * batch, and inserts inside a batch are applied one at a time. Discovery starts when the tab
 * appears and stops when it disappears.
 */
#include "shell/tabs/BonjourServerTab.h"

#include <utility>

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "shell/tabs/ServerTabDisplay.h"

namespace pellam {

BonjourServerTab::BonjourServerTab(ServerManager& sm, platform::NotificationCenter& center,
                                   ShellServices& services)
    : ServerTab(sm, center, services) {
    observe(kBonjourServerAdded, &ServerTab::serverAdded);
    observe(kBonjourServerRemoved, &ServerTab::serverRemoved);
    observe(kBonjourServerUpdated, &ServerTab::serverUpdated);
    observe(kBonjourServerUpdateBegin, static_cast<Handler>(&BonjourServerTab::serverUpdateBegin));
    observe(kBonjourServerUpdateEnd, static_cast<Handler>(&BonjourServerTab::serverUpdateEnd));
}

const ServerList& BonjourServerTab::listOfSection(int section) const {
    return section == 0 ? m_sm.bonjourServerList() : m_sm.discoveredBonjourServerList();
}

int BonjourServerTab::numberOfSections() {
    // Refreshed each time the display counts sections, so the add and remove handlers compare
    // against what the table last showed.
    m_hasDiscoveredServers =
        m_sm.serverCount(m_sm.discoveredBonjourServerList(), onlyReachable()) > 0;
    return m_hasDiscoveredServers ? 2 : 1;
}

int BonjourServerTab::numberOfRows(int section) const {
    if (section < 0 || section > 1)
        return 0;
    return m_sm.serverCount(listOfSection(section), onlyReachable());
}

std::shared_ptr<ServerInfo> BonjourServerTab::serverAtIndexPath(IndexPath path) const {
    if (path.section < 0 || path.section > 1)
        return nullptr;
    return m_sm.serverAtIndex(path.row, listOfSection(path.section), onlyReachable());
}

QString BonjourServerTab::titleForHeader(int section) const {
    return section == 1 ? QString::fromLatin1(kDiscoveredHeader) : QString();
}

ServerTab::IndexPath BonjourServerTab::pathOf(const ServerInfo& server, int* row) const {
    // A record the store knows goes in section 0 and any other in section 1. *row is -1 when the
    // filter hides the record, while the returned path clamps it to 0.
    const int section = m_sm.knowsAboutServer(server) ? 0 : 1;
    *row = m_sm.indexOfServer(server, listOfSection(section), onlyReachable());
    return {section, *row < 0 ? 0 : *row};
}

void BonjourServerTab::serverAdded(const platform::Notification& n) {
    const auto* server = std::any_cast<std::shared_ptr<ServerInfo>>(&n.object);
    if (!server || !*server || !m_display)
        return;
    int row = -1;
    const IndexPath path = pathOf(**server, &row);
    // A record that the filter hides has no row to insert.
    if (row < 0)
        return;
    // The first discovered server inserts the whole section 1, which brings its row with it,
    // instead of inserting a row.
    if (path.section == 1 && !m_hasDiscoveredServers) {
        m_hasDiscoveredServers = true;
        m_display->insertSection(1);
    } else {
        m_display->insertRow(path);
    }
    if (m_isCurrentlyUpdating) {
        // Applies this insertion before the next notification counts rows.
        m_display->endUpdates();
        m_display->beginUpdates();
    }
}

void BonjourServerTab::serverUpdated(const platform::Notification& n) {
    const auto* server = std::any_cast<std::shared_ptr<ServerInfo>>(&n.object);
    if (!server || !*server || !m_display)
        return;
    int row = -1;
    const IndexPath path = pathOf(**server, &row);
    if (row >= 0)
        m_display->updateRow(path);
}

void BonjourServerTab::serverRemoved(const platform::Notification& n) {
    const auto* removal = std::any_cast<BonjourServerRemoval>(&n.object);
    if (!removal || !m_display)
        return;
    // Removing the last shown discovered server deletes section 1 instead of its row.
    if (removal->isDiscoveredList && m_hasDiscoveredServers &&
        m_sm.serverCount(m_sm.discoveredBonjourServerList(), onlyReachable()) == 0) {
        m_hasDiscoveredServers = false;
        m_display->deleteSection(1);
        return;
    }
    // A record that the filter hid had no row.
    if (removal->index < 0)
        return;
    // Uses the list and index carried by the notification rather than looking the record up.
    m_display->deleteRow({removal->isDiscoveredList ? 1 : 0, removal->index});
}

void BonjourServerTab::serverUpdateBegin(const platform::Notification&) {
    if (m_display)
        m_display->beginUpdates();
    m_isCurrentlyUpdating = true;
}

void BonjourServerTab::serverUpdateEnd(const platform::Notification&) {
    if (m_display)
        m_display->endUpdates();
    m_isCurrentlyUpdating = false;
}

void BonjourServerTab::viewDidAppear() {
    // Discovery starts only when the store has it enabled; with it disabled, the reason text is
    // cleared.
    if (m_sm.doBonjourDiscovery() && m_services.startLookingForBonjourServers)
        m_services.startLookingForBonjourServers();
    const QString why = m_sm.doBonjourDiscovery() && m_services.whyNotDiscovering
                            ? m_services.whyNotDiscovering()
                            : QString();
    // std::exchange stores the new reason and returns the old one, so the list reloads only when
    // the reason changed, for example from empty to a message.
    if (why != std::exchange(m_whyNotDiscovering, why) && m_display)
        m_display->reloadData();
}

QString BonjourServerTab::emptyListText() const {
    // An empty reason means none is known, so the base class's text is shown.
    return m_whyNotDiscovering.isEmpty() ? ServerTab::emptyListText() : m_whyNotDiscovering;
}

void BonjourServerTab::viewDidDisappear() {
    // Stops unconditionally, even if discovery was never started.
    if (m_services.stopLookingForBonjourServers)
        m_services.stopLookingForBonjourServers();
}

}  // namespace pellam
