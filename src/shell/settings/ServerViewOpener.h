// Opens the settings screens: for the server tabs (a record's root screen), for the session
// controller (the credentials, SSH or address screen of its current record after a failed check
// or a wrong password, pushed on the tab on screen), and for the session toolbar (the Advanced
// screen of the live record, shown over the session).
#pragma once

#include <functional>
#include <memory>

#include "core/session/SessionScreens.h"
#include "shell/base/ServerViewFactory.h"
#include "shell/settings/ServerViewServices.h"

namespace pellam {

class ServerViewOpener : public ServerViewFactory, public SettingsScreens {
public:
    using NavigationFinder = std::function<platform::NavigationStack*()>;
    using RecordFinder = std::function<std::shared_ptr<ServerInfo>()>;

    // services: the one services object of every screen this opener makes, owned by the caller
    // and living as long as the opener and its screens; a change to it (a new store) reaches the
    // screens already open. currentNav: the navigation stack of the tab on screen;
    // currentRecord: the session controller's record. Either may answer nothing, and then no
    // screen opens.
    ServerViewOpener(ServerViewServices& services, NavigationFinder currentNav,
                     RecordFinder currentRecord);

    // ServerViewFactory: the root settings screen of the request's record.
    QWidget* createServerView(const ServerViewRequest& request,
                              platform::NavigationStack& nav) override;
    bool showsUnsavedServer(const QWidget* screen) const override;
    bool hasUserEdits(const QWidget* screen) const override;
    // SettingsScreens: pushes the screen (animated) on the tab on screen.
    void showServerSettingsView(SettingsScreen screen) override;

    // The Advanced screen for the record of a running session (the toolbar's options button):
    // made with the in-session layout when the session is connected; it pushes nothing.
    QWidget* createSessionOptionsView(const std::shared_ptr<ServerInfo>& record,
                                      QWidget* parent = nullptr);

private:
    ServerViewServices& m_services;
    NavigationFinder m_currentNav;
    RecordFinder m_currentRecord;
};

}  // namespace pellam
