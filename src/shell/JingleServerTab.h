// The "Internet" tab: the computers the rendezvous service announced. Until the chat-account
// sign-in exists, it lists what the store holds.
#pragma once

#include "shell/ServerTab.h"

namespace pellam {

class JingleServerTab : public ServerTab {
public:
    JingleServerTab(ServerManager& sm, platform::NotificationCenter& center,
                    ShellServices& services);

    QString title() const override { return QStringLiteral("Internet"); }
    QString tabImage() const override { return QStringLiteral(":/images/cloud.svg"); }

    int numberOfRows(int section) const override;
    std::shared_ptr<ServerInfo> serverAtIndexPath(IndexPath path) const override;
};

}  // namespace pellam
