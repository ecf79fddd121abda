/*
 * Drives the Internet tab's sign-in state from the chat client's login state and the bridge's
 * callbacks. Button taps go through refreshButtonTapped to the sign-in, cancel or sign-out
 * handler, and each of these leads to signinout. signinout saves the form, makes this tab the
 * client's delegate and asks the manager to sign in or out. The client answers later through
 * didSignIn or didSignOutWithError, which switch the login view, the status overlay and the
 * button. Both displays are optional pointers, and each state change is mirrored to them only when
 * they are present.
 */
#include "shell/tabs/JingleServerTab.h"

#include "core/store/ServerManager.h"
#include "platform/system/Localize.h"
#include "rendezvous/JingleClient.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/xmpp/CloseCodes.h"
#include "shell/tabs/JingleTabDisplay.h"
#include "shell/tabs/ServerTabDisplay.h"

namespace pellam {

using rendezvous::JingleClient;

namespace {

QString text(const char* key) {
    return platform::localizedString(QString::fromLatin1(key));
}

}  // namespace

JingleServerTab::JingleServerTab(ServerManager& sm, platform::NotificationCenter& center,
                                 ShellServices& services, rendezvous::JingleManager& jm)
    : ServerTab(sm, center, services), m_jm(jm), m_loginView(*this, sm, jm) {
    observe(kJingleServerRemoved, &ServerTab::serverRemoved);
    observe(kJingleServerUpdated, &ServerTab::serverUpdated);
    observe(kJingleServerAdded, &ServerTab::serverAdded);
    observe(kServerPasswordsChanged,
            static_cast<Handler>(&JingleServerTab::passwordsChanged));
    // The button is read from the client's state at construction, so a tab made while already
    // signed in starts at "Sign Out".
    updateRefreshButton();
}

// The delegate is cleared only if it is still this tab. This way the client is not left pointing
// at a destroyed tab, and a delegate set since then is kept.
JingleServerTab::~JingleServerTab() {
    if (m_jm.jingleClient().delegate() == this)
        m_jm.jingleClient().setDelegate(nullptr);
}

void JingleServerTab::passwordsChanged(const platform::Notification&) {
    m_loginView.passwordsChanged();
}

// A display attached later is given the current login-view state, so it matches whatever sign-in
// state was reached without it.
void JingleServerTab::setJingleDisplay(JingleTabDisplay* display) {
    m_jingleDisplay = display;
    if (display)
        display->setLoginViewShown(m_isShowingLoginView);
}

// Only section 0 has rows. onlyReachable() applies the same All/Online filter to both the count
// and the lookup, so row numbers and indexes agree.
int JingleServerTab::numberOfRows(int section) const {
    return section == 0 ? m_sm.serverCount(m_sm.jingleServerList(), onlyReachable()) : 0;
}

std::shared_ptr<ServerInfo> JingleServerTab::serverAtIndexPath(IndexPath path) const {
    if (path.section != 0)
        return nullptr;
    return m_sm.serverAtIndex(path.row, m_sm.jingleServerList(), onlyReachable());
}

void JingleServerTab::viewWillAppear() {
    ServerTab::viewWillAppear();
    // Any state other than signed in, including signing in and signing out, brings the form back
    // over the list each time the tab appears.
    if (m_jm.jingleClient().loginState() != JingleClient::SignedIn)
        showLoginView();
}

void JingleServerTab::showLoginView() {
    if (m_isShowingLoginView)
        return;
    m_isShowingLoginView = true;
    if (m_jingleDisplay)
        m_jingleDisplay->setLoginViewShown(true);
}

void JingleServerTab::hideLoginView() {
    if (!m_isShowingLoginView)
        return;
    m_isShowingLoginView = false;
    if (m_jingleDisplay)
        m_jingleDisplay->setLoginViewShown(false);
}

// The form's values are saved before the request, so the manager works with exactly what is typed.
bool JingleServerTab::signinout() {
    JingleClient& client = m_jm.jingleClient();
    if (m_isShowingLoginView) {
        m_loginView.updateSettings();
        // Only a sign-in needs credentials: a "Cancel" always goes through.
        if (client.loginState() == JingleClient::SignedOut &&
            (m_jm.jingleUsername().isEmpty() || m_jm.jinglePassword().empty())) {
            m_loginView.noCredentialsError();
            return false;
        }
    }
    // The delegate is set on every request, so the bridge's callbacks reach this tab from the
    // first request on. The button is read back right away: a request that moved the client from
    // SignedOut to SigningIn turns the button into "Cancel".
    client.setDelegate(this);
    m_jm.loginout();
    updateRefreshButton();
    return true;
}

// Taps are ignored while the button is disabled. That lasts from a "Sign Out" tap until the client
// reports a state other than signing out.
void JingleServerTab::refreshButtonTapped() {
    if (!m_buttonEnabled)
        return;
    switch (m_buttonAction) {
        case ButtonAction::SignIn:
            return signinButton();
        case ButtonAction::Cancel:
            return signinCancelButton();
        case ButtonAction::SignOut:
            return signoutButton();
    }
}

// The overlay and keyboard change only when the request went through. Missing credentials leave
// the form as it was, with its alert showing.
void JingleServerTab::signinButton() {
    if (!signinout())
        return;
    showStatusViewWithMessage(text(kSigningIn));
    m_loginView.hideKeyboard();
}

// The overlay is hidden before the request; didSignOutWithError hides it again when the close
// arrives.
void JingleServerTab::signinCancelButton() {
    hideStatusView();
    signinout();
}

// The actual sign-out request waits kSignOutDelay (2000 ms) behind a disabled button. If the
// session ends meanwhile, didSignOutWithError resets m_signOutTimer first.
void JingleServerTab::signoutButton() {
    showStatusViewWithMessage(text(kSigningOut));
    m_buttonEnabled = false;
    if (m_jingleDisplay)
        m_jingleDisplay->showRefreshButton(m_buttonTitle, m_buttonEnabled);
    // A session that ends by itself meanwhile cancels this (asking then would sign in again).
    m_signOutTimer = platform::Timer::singleShot(kSignOutDelay, [this] {
        hideStatusView();
        signinout();
    });
}

// Maps the client's state to the button's action and title. Any other state leaves the button
// untouched, including its disabled flag, so a sign-out keeps its disabled button until the close
// arrives.
void JingleServerTab::updateRefreshButton() {
    switch (m_jm.jingleClient().loginState()) {
        case JingleClient::SignedOut:
            m_buttonAction = ButtonAction::SignIn;
            m_buttonTitle = text(kSignInTitle);
            break;
        case JingleClient::SigningIn:
            m_buttonAction = ButtonAction::Cancel;
            m_buttonTitle = text(kCancelTitle);
            break;
        case JingleClient::SignedIn:
            m_buttonAction = ButtonAction::SignOut;
            m_buttonTitle = text(kSignOutTitle);
            break;
        default:
            return;  // signing out: the button stays as it is
    }
    m_buttonEnabled = true;
    if (m_jingleDisplay)
        m_jingleDisplay->showRefreshButton(m_buttonTitle, m_buttonEnabled);
}

void JingleServerTab::showStatusViewWithMessage(const QString& message) {
    m_isShowingStatus = true;
    if (m_jingleDisplay)
        m_jingleDisplay->showStatus(message);
}

void JingleServerTab::hideStatusView() {
    m_isShowingStatus = false;
    if (m_jingleDisplay)
        m_jingleDisplay->hideStatus();
}

// Marks that a session began, so a later close counts as the end of a session rather than the end
// of an attempt.
void JingleServerTab::didSignIn() {
    m_signedIn = true;
    // Every computer comes online again as its presence and answer arrive.
    m_sm.setJingleServersOffline();
    hideStatusView();
    hideLoginView();
    updateRefreshButton();
    if (m_display)
        m_display->reloadData();
}

void JingleServerTab::didSignOutWithError(int error, const rendezvous::SignInFailure& failure,
                                          CloseNotice notice) {
    // Both flags are read before m_signedIn and the timer are reset below. The outcomes are: asked
    // gives no alert; an ended attempt with refused credentials gives loginError; any other ended
    // attempt gives connectionError; a session ending Untold gives signedOutError; a session whose
    // end was already told gives no alert.
    const bool endedAttempt = !m_signedIn;
    // A session that ends during the delay of "Sign Out" ends as the user asked.
    const bool asked = error == rendezvous::kCloseRequested || m_signOutTimer;
    m_signedIn = false;
    m_signOutTimer.reset();
    hideStatusView();
    showLoginView();
    if (!asked && !endedAttempt && notice == CloseNotice::Untold)
        m_loginView.signedOutError(failure);
    else if (!asked && endedAttempt && rendezvous::isCredentialsRefused(error))
        m_loginView.loginError();
    else if (!asked && endedAttempt)
        m_loginView.connectionError(failure);
    updateRefreshButton();
    if (m_display)
        m_display->reloadData();
}

}  // namespace pellam
