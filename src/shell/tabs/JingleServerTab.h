// The "Internet" tab: the computers the rendezvous service announced, under a sign-in machinery.
// Signed out, the sign-in form covers the list and the All/Online control is hidden; signing in,
// the status overlay shows "Signing in..." over the form and the bar button reads "Cancel"; signed
// in, the list shows and the button reads "Sign Out"; signing out, the overlay shows
// "Signing out..." for two seconds with the button disabled until the bridge reports the end.
// A failed sign-in says why in an alert; so does a signed-in session that ends unasked (the
// connection was lost, or the account signed in elsewhere), unless a running session said it.
// The tab is the delegate of the chat-client bridge from its first sign-in or sign-out request on.
// Plain logic on the main thread: the widgets are a ServerTabDisplay and a JingleTabDisplay.
#pragma once

#include <memory>

#include "platform/system/RunLoop.h"
#include "rendezvous/JingleDelegate.h"
#include "shell/tabs/JingleLoginView.h"
#include "shell/tabs/ServerTab.h"

namespace pellam {

class JingleTabDisplay;

namespace rendezvous {
class JingleManager;
}

class JingleServerTab : public ServerTab, public rendezvous::JingleDelegate {
public:
    static constexpr const char* kSignInTitle = "Sign In";
    static constexpr const char* kSignOutTitle = "Sign Out";
    static constexpr const char* kSigningIn = "Signing in...";
    static constexpr const char* kSigningOut = "Signing out...";
    // How long "Signing out..." shows before the sign-out is asked for.
    static constexpr platform::Millis kSignOutDelay{2000};

    JingleServerTab(ServerManager& sm, platform::NotificationCenter& center,
                    ShellServices& services, rendezvous::JingleManager& jm);
    ~JingleServerTab() override;

    void setJingleDisplay(JingleTabDisplay* display);
    JingleTabDisplay* jingleDisplay() const { return m_jingleDisplay; }

    QString title() const override { return QStringLiteral("Internet"); }
    QString tabImage() const override { return QStringLiteral(":/images/cloud.svg"); }
    bool showsSegment() const override { return !m_isShowingLoginView; }

    int numberOfRows(int section) const override;
    std::shared_ptr<ServerInfo> serverAtIndexPath(IndexPath path) const override;

    void viewWillAppear() override;

    JingleLoginView& loginView() { return m_loginView; }
    bool isShowingLoginView() const { return m_isShowingLoginView; }
    void showLoginView();
    void hideLoginView();

    // Asks the manager to sign in or out; false when the form lacks a user name or password for
    // a sign-in (the no-credentials alert then shows).
    bool signinout();
    // The bar button, whatever it reads now.
    void refreshButtonTapped();
    void signinButton();
    void signinCancelButton();
    void signoutButton();
    void updateRefreshButton();
    const QString& refreshButtonTitle() const { return m_buttonTitle; }
    bool isRefreshButtonEnabled() const { return m_buttonEnabled; }

    void showStatusViewWithMessage(const QString& message);
    void hideStatusView();
    bool isShowingStatus() const { return m_isShowingStatus; }

    // JingleDelegate
    void didSignIn() override;
    void didSignOutWithError(int error, const rendezvous::SignInFailure& failure,
                             CloseNotice notice) override;

private:
    enum class ButtonAction { SignIn, Cancel, SignOut };

    void passwordsChanged(const platform::Notification&);

    rendezvous::JingleManager& m_jm;
    JingleLoginView m_loginView;
    JingleTabDisplay* m_jingleDisplay = nullptr;
    bool m_isShowingLoginView = false;
    bool m_isShowingStatus = false;
    // Whether the bridge reported a sign-in since the last sign-out: a close before it ended an
    // attempt (and may need an alert), a close after it ended a session.
    bool m_signedIn = false;
    ButtonAction m_buttonAction = ButtonAction::SignIn;
    QString m_buttonTitle;
    bool m_buttonEnabled = true;
    std::unique_ptr<platform::Timer> m_signOutTimer;
};

}  // namespace pellam
