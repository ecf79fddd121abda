/*
 * Builds the session's collaborators in one heap-held Parts bundle and lends raw pointers to them
 * to the shared connection controller. The constructor fills Parts first and only then hands the
 * pointers to the controller. The destructor sets each of those controller hooks back to null, and
 * m_parts is freed only after that body runs. The lambdas capture the delegate by reference and
 * ask it for the window, navigation or tab list each time they run, so the delegate must outlive
 * this object.
 */
#include "app/SessionWiring.h"

#include <memory>

#include <QWidget>
#include <QWindow>

#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "core/ssh/SSHManager.h"
#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/system/DesktopActivity.h"
#include "rdp/RDPConsumer.h"
#include "rendezvous/JingleManager.h"
#include "screen/session/SessionSettingsViews.h"
#include "screen/session/VNCViewHost.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/settings/ServerViewOpener.h"
#include "shell/settings/ServerViewServices.h"
#include "shell/tabs/ServerListController.h"

namespace pellam {

namespace {

// The toolbar's options button: the Advanced screen of the running session's record.
class SessionOptionsViews : public SessionSettingsViews {
public:
    SessionOptionsViews(ServerViewOpener& opener, ConnectionController& controller)
        : m_opener(opener), m_controller(controller) {}

    // Always opens the record of the session the controller holds at the moment of the call.
    QWidget* createAdvancedSettingsView(QWidget* parent) override {
        return m_opener.createSessionOptionsView(m_controller.serverInfo(), parent);
    }

    // With no record, as before any session starts, default facts are given instead of
    // dereferencing null.
    SessionFacts currentFacts() const override {
        const auto& record = m_controller.serverInfo();
        return record ? sessionFactsOf(*record) : SessionFacts{};
    }

private:
    ServerViewOpener& m_opener;
    ConnectionController& m_controller;
};

}  // namespace

// Held behind one unique_ptr, so every part keeps its address for as long as the wiring lives,
// which the pointers lent to the controller rely on.
struct SessionWiring::Parts {
    ServerViewServices services = ServerViewServices::standard();  // the settings screens' one
    std::unique_ptr<VNCViewHost> screens;
    std::unique_ptr<ServerViewOpener> opener;
    std::unique_ptr<SessionOptionsViews> sessionOptions;
    platform::DesktopActivity activity;
};

SessionWiring::SessionWiring(QuendelAppDelegate& delegate) : m_parts(std::make_unique<Parts>()) {
    ConnectionController& controller = ConnectionManager::sharedManager().connectionController();
    Parts& w = *m_parts;

    // The tab list is looked up at each call; while the delegate has none, hiding does nothing.
    w.services.setTabBarHidden = [&delegate](bool hidden) {
        if (ServerListController* slc = delegate.slc())
            slc->setTabBarHidden(hidden);
    };
    // The navigation and the running record are fetched when the opener asks for them, so it sees
    // the current ones rather than those of construction time.
    w.opener = std::make_unique<ServerViewOpener>(
        w.services, [&delegate] { return delegate.nav(); },
        [&controller] { return controller.serverInfo(); });
    delegate.services().serverViews = w.opener.get();

    // The window is made at launch, after this: each session looks it up when it starts.
    w.screens = std::make_unique<VNCViewHost>([&delegate] { return delegate.window(); });
    // Takes the opener by reference, so it must be made after w.opener.
    w.sessionOptions = std::make_unique<SessionOptionsViews>(*w.opener, controller);
    w.screens->setSettingsViews(w.sessionOptions.get());
    w.screens->setPictureShown([&delegate] { delegate.sessionPictureShown(); });

    controller.setSessionScreens(w.screens.get());
    controller.setSettingsScreens(w.opener.get());
    // Each session gets a new RDP consumer bound to the host that asks for it.
    controller.setConsumerFactory(
        [](SessionHost& host) { return std::make_unique<RDPConsumer>(host); });
    controller.setSSHTunnelService(&SSHManager::sharedManager());
    controller.setRendezvousService(&rendezvous::JingleManager::sharedManager());
    // Null while there is no window widget; otherwise the widget's native window handle.
    w.activity.setWindow([&delegate]() -> QWindow* {
        QWidget* window = delegate.window();
        return window ? window->windowHandle() : nullptr;
    });
    controller.setDeviceActivity(&w.activity);
    // The callback runs once the shared server store has read the record's passwords.
    controller.setPasswordReader(
        [](const std::shared_ptr<ServerInfo>& record, std::function<void()> then) {
            ServerManager::sharedManager().whenPasswordsRead(record, std::move(then));
        });
}

// Clears each hook set in the constructor. The order is not significant as long as all are cleared
// before m_parts is destroyed after this body.
SessionWiring::~SessionWiring() {
    ConnectionController& controller = ConnectionManager::sharedManager().connectionController();
    controller.setRendezvousService(nullptr);
    controller.setPasswordReader(nullptr);
    controller.setDeviceActivity(nullptr);
    controller.setSSHTunnelService(nullptr);
    controller.setConsumerFactory(nullptr);
    controller.setSettingsScreens(nullptr);
    controller.setSessionScreens(nullptr);
}

}  // namespace pellam
