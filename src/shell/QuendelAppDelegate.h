// The application delegate: makes the one window with the tabbed server lists at launch (without a
// title bar under a phone's shell), keeps the launch URL until a server tab acts on it, and tells
// the usage-report kit (which sends nothing) when the application session begins and ends. What the
// server store has to tell about the settings file (it could not be read, parts of it could not be
// used, a save failed) is shown as an alert over the window, at launch and whenever the store has
// something new to tell. The window's content is a stack of pages: the session screen takes the
// place of the lists while a session is shown (VNCViewHost) and gives it back when the session
// ends. The session controller's side reads window() and nav() to show the session screen and to
// push credential screens. The phone's keyboard comes for the window's text fields where the toolkit
// cannot bring it up (OnScreenKeyboard).
#pragma once

#include <memory>
#include <optional>

#include <QUrl>
#include <QWidget>

#include "platform/system/NotificationCenter.h"
#include "shell/base/ShellServices.h"

namespace pellam::platform {
class Defaults;
class NavigationStack;
class OnScreenKeyboard;
}  // namespace pellam::platform

namespace pellam::rendezvous {
class JingleManager;
}

namespace pellam {

class ServerListController;
class ServerManager;

class QuendelAppDelegate {
public:
    // The usage-report kit's application code.
    static constexpr const char* kUsageReportCode = "5f1c2a9e7b3d4c60a8e2f47d19b6c035";

    // The shared store, notification centre, defaults and rendezvous manager.
    QuendelAppDelegate();
    QuendelAppDelegate(ServerManager& sm, platform::NotificationCenter& center,
                       platform::Defaults& defaults, rendezvous::JingleManager& jm);
    ~QuendelAppDelegate();
    QuendelAppDelegate(const QuendelAppDelegate&) = delete;
    QuendelAppDelegate& operator=(const QuendelAppDelegate&) = delete;

    // What the tabs call; the application's wiring may fill in more before launching.
    ShellServices& services() { return m_services; }

    // Makes the window and the lists. A launch URL to a saved computer that is already waiting
    // connects first, and the lists are made beneath its session screen once its picture shows
    // (sessionPictureShown()), or when they are needed before that.
    void applicationDidFinishLaunching();
    // The session's first picture has started to show.
    void sessionPictureShown();
    // Keeps the URL for the first server tab that builds its view. While the lists are already on
    // screen, the tab on screen acts on it at once and the window comes to the front; while a
    // session is shown in their place, the URL waits until the lists come back, so it never ends
    // that session behind the user's back.
    bool handleOpenURL(const QUrl& url);
    // A launch URL as text (from the command line or a later start): handleOpenURL, or, for a URL
    // the program cannot take (launchUrlProblem), an alert that says why, and false.
    bool openLaunchUrl(const QString& text);
    // Brings the window to the front (a second start without a URL).
    void activate();
    void applicationWillTerminate();

    QWidget* window() const { return m_window.get(); }
    ServerListController* slc() const { return m_slc; }
    const QUrl& launchURL() const { return m_launchURL; }
    // The navigation stack of the tab on screen (the lists are made for it if need be); nullptr
    // before launch.
    platform::NavigationStack* nav();
    // The list controller's view.
    QWidget* view() const;

private:
    bool isListOnScreen() const;
    void actOnLaunchUrl();
    void makeLists();
    void showStoreNotice();

    ServerManager& m_sm;
    platform::NotificationCenter& m_center;
    platform::Defaults& m_defaults;
    rendezvous::JingleManager& m_jm;
    ShellServices m_services;
    std::unique_ptr<QWidget> m_window;
    // The phone's keyboard for the window's text fields, where the toolkit cannot bring it up.
    std::unique_ptr<platform::OnScreenKeyboard> m_keyboard;
    ServerListController* m_slc = nullptr;
    QUrl m_launchURL;
    std::optional<platform::NotificationCenter::ObserverId> m_storeNoticeObserver;
};

}  // namespace pellam
