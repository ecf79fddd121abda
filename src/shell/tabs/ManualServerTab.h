// The "Manual" tab: the computers typed in by hand, with the "+" button that opens the settings of
// a new record. Manual computers are always reachable, so the tab has no All/Online control.
#pragma once

#include "shell/tabs/ServerTab.h"

namespace pellam {

class ManualServerTab : public ServerTab {
public:
    static constexpr const char* kNewServerTitle = "New Server";

    ManualServerTab(ServerManager& sm, platform::NotificationCenter& center,
                    ShellServices& services);

    QString title() const override { return QStringLiteral("Manual"); }
    QString tabImage() const override { return QStringLiteral(":/images/gear.svg"); }
    bool showsSegment() const override { return false; }
    bool hasAddButton() const override { return true; }

    int numberOfRows(int section) const override;
    std::shared_ptr<ServerInfo> serverAtIndexPath(IndexPath path) const override;

    // The "+" button: the settings of a new record, which reaches the store only when the user
    // saves it there.
    void newServerOption();
    const std::shared_ptr<ServerInfo>& newServer() const { return m_newServer; }

private:
    std::shared_ptr<ServerInfo> m_newServer;
};

}  // namespace pellam
