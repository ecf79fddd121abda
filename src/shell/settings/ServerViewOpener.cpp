/*
 * Builds settings logic objects, hands each one a record through setServer, and wraps it in a
 * ServerViewScreen. The caller pushes the tab's root screen on the stack it passes in. The session
 * controller's screens are pushed here, on whichever stack currentNav answers. The session options
 * screen gets no stack at all. Both queries about a widget first check that it is a
 * ServerViewScreen.
 */
#include "shell/settings/ServerViewOpener.h"

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/widgets/NavigationStack.h"
#include "shell/settings/ServerViewAddress.h"
#include "shell/settings/ServerViewAdvancedController.h"
#include "shell/settings/ServerViewController.h"
#include "shell/settings/ServerViewEncryption.h"
#include "shell/settings/ServerViewPassword.h"
#include "shell/settings/ServerViewScreen.h"

namespace pellam {

ServerViewOpener::ServerViewOpener(ServerViewServices& services, NavigationFinder currentNav,
                                   RecordFinder currentRecord)
    : m_services(services),
      m_currentNav(std::move(currentNav)),
      m_currentRecord(std::move(currentRecord)) {}

QWidget* ServerViewOpener::createServerView(const ServerViewRequest& request,
                                            platform::NavigationStack& nav) {
    // A request without a record yields no widget.
    if (!request.server)
        return nullptr;
    auto root = std::make_shared<ServerViewController>(m_services);
    root->setServer(request.server);
    return new ServerViewScreen(root, m_services, &nav);
}

bool ServerViewOpener::showsUnsavedServer(const QWidget* screen) const {
    const auto* settings = dynamic_cast<const ServerViewScreen*>(screen);
    if (!settings || !settings->logic().server())
        return false;
    // Without a store, every record counts as unsaved.
    return !m_services.store || !m_services.store->knowsAboutServer(*settings->logic().server());
}

bool ServerViewOpener::hasUserEdits(const QWidget* screen) const {
    const auto* settings = dynamic_cast<const ServerViewScreen*>(screen);
    return settings && settings->hasUserEdits();
}

void ServerViewOpener::showServerSettingsView(SettingsScreen screen) {
    platform::NavigationStack* nav = m_currentNav ? m_currentNav() : nullptr;
    std::shared_ptr<ServerInfo> record = m_currentRecord ? m_currentRecord() : nullptr;
    // If either finder is missing or answers nothing, no screen opens.
    if (!nav || !record)
        return;
    std::shared_ptr<ServerViewGenericDetailController> logic;
    switch (screen) {
        case SettingsScreen::Credentials:
            logic = std::make_shared<ServerViewPassword>(m_services);
            break;
        case SettingsScreen::Encryption:
            logic = std::make_shared<ServerViewEncryption>(m_services);
            break;
        case SettingsScreen::Address:
            logic = std::make_shared<ServerViewAddress>(m_services);
            break;
    }
    logic->setServer(record);
    // The title is taken before logic is moved into the screen's constructor call.
    const QString title = logic->title();
    nav->push(new ServerViewScreen(std::move(logic), m_services, nav), title);
}

QWidget* ServerViewOpener::createSessionOptionsView(const std::shared_ptr<ServerInfo>& record,
                                                    QWidget* parent) {
    if (!record)
        return nullptr;
    auto advanced = std::make_shared<ServerViewAdvancedController>(m_services);
    advanced->setServer(record);
    // The stack is null because this screen is shown over the session, not pushed.
    auto* screen = new ServerViewScreen(advanced, m_services, nullptr, parent);
    // Runs the appear step by hand after the screen is made, reading the record into the controls
    // again and reloading.
    advanced->viewWillAppear();
    return screen;
}

}  // namespace pellam
