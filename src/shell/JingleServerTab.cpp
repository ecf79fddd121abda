/*
 * "Internet" tab: a single section listing the server manager's jingle server list. Three
 * notifications are routed to ServerTab's removed, updated and added handlers.
 */
#include "shell/JingleServerTab.h"

#include "core/ServerManager.h"

namespace pellam {

JingleServerTab::JingleServerTab(ServerManager& sm, platform::NotificationCenter& center,
                                 ShellServices& services)
    : ServerTab(sm, center, services) {
    observe(kJingleServerRemoved, &ServerTab::serverRemoved);
    observe(kJingleServerUpdated, &ServerTab::serverUpdated);
    observe(kJingleServerAdded, &ServerTab::serverAdded);
}

int JingleServerTab::numberOfRows(int section) const {
    // Sections other than 0 are empty. The count uses the same onlyReachable filter as
    // serverAtIndexPath, so row indices line up.
    return section == 0 ? m_sm.serverCount(m_sm.jingleServerList(), onlyReachable()) : 0;
}

std::shared_ptr<ServerInfo> JingleServerTab::serverAtIndexPath(IndexPath path) const {
    if (path.section != 0)
        return nullptr;
    return m_sm.serverAtIndex(path.row, m_sm.jingleServerList(), onlyReachable());
}

}  // namespace pellam
