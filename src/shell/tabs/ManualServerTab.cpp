/*
 * Lists the hand-entered computers from the store's manual list in one section under the shared
 * All/Online filter, and starts a new record when the "+" button is pressed.
 */
#include "shell/tabs/ManualServerTab.h"

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "shell/tabs/ServerTabDisplay.h"

namespace pellam {

ManualServerTab::ManualServerTab(ServerManager& sm, platform::NotificationCenter& center,
                                 ShellServices& services)
    : ServerTab(sm, center, services) {
    // A removal from the manual list reloads the table through the base handler.
    observe(kManualServerRemoved, &ServerTab::serverRemoved);
}

int ManualServerTab::numberOfRows(int section) const {
    return section == 0 ? m_sm.serverCount(m_sm.manualServerList(), onlyReachable()) : 0;
}

std::shared_ptr<ServerInfo> ManualServerTab::serverAtIndexPath(IndexPath path) const {
    if (path.section != 0)
        return nullptr;
    return m_sm.serverAtIndex(path.row, m_sm.manualServerList(), onlyReachable());
}

void ManualServerTab::newServerOption() {
    // The record stays in m_newServer and is not added to the store here, so newServer() can hand
    // it out later.
    m_newServer = std::make_shared<ServerInfo>();
    if (m_display)
        m_display->openServerView(
            {m_newServer, QString::fromLatin1(kNewServerTitle), QString::fromLatin1(kCancelTitle)});
}

}  // namespace pellam
