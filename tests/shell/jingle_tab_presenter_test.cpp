// The Internet tab's logic without widgets: the sign-in form over the list, the bar button and the
// status overlay following the chat-client bridge's sign-in state, the alerts of a failed sign-in
// and of a session that ended unasked, the delayed sign-out, and the form's handling of the
// account (address trimmed, password kept as typed, not saved before it signed in). The bridge's
// callbacks are driven as the proxy delivers them; no sign-in leaves this process.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/system/RunLoop.h"
#include "rendezvous/JingleClient.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/xmpp/CloseCodes.h"
#include "shell/ShellFixture.h"
#include "shell/tabs/JingleServerTab.h"
#include "shell/tabs/JingleTabDisplay.h"

namespace pellam::test {
namespace {

using rendezvous::JingleClient;

// Records each display call as one text line, such as "button Sign Out disabled", so a test
// compares whole call sequences. It queues the dismissal callback of each alert in the order the
// alerts were shown.
class RecordingJingleDisplay : public JingleTabDisplay {
public:
    // Returns the lines recorded so far and empties the log, so each check sees only the calls
    // made since the previous take.
    std::vector<std::string> take() { return std::exchange(m_lines, {}); }
    // Answers the oldest alert still shown.
    void dismissAlert() {
        // ASSERT_FALSE returns from this void method when nothing is queued, so an unexpected
        // dismissal fails the test instead of reading an empty vector.
        ASSERT_FALSE(m_dismissals.empty());
        auto dismissed = std::move(m_dismissals.front());
        m_dismissals.erase(m_dismissals.begin());
        // An alert may come with an empty callback. It is removed from the queue but nothing is
        // called.
        if (dismissed)
            dismissed();
    }

    void setLoginViewShown(bool shown) override { add(shown ? "form" : "list"); }
    void reloadLoginView() override { add("reloadForm"); }
    void showStatus(const QString& message) override { add("status " + message.toStdString()); }
    void hideStatus() override { add("hideStatus"); }
    void showRefreshButton(const QString& title, bool enabled) override {
        // Only a disabled button gets a suffix. An enabled "Sign In" records as "button Sign In".
        add("button " + title.toStdString() + (enabled ? "" : " disabled"));
    }
    void focusLoginField(int tag) override { add("focus " + std::to_string(tag)); }
    void hideKeyboard() override { add("hideKeyboard"); }
    // An alert with an empty title records as "alert |message", which is how the "Signed out: ..."
    // cases below are written.
    void showAlert(const platform::AlertSpec& spec, std::function<void()> dismissed) override {
        add("alert " + spec.title.toStdString() + "|" + spec.message.toStdString());
        m_dismissals.push_back(std::move(dismissed));
    }
    void openPrivacyView() override { add("privacy"); }

private:
    void add(std::string line) { m_lines.push_back(std::move(line)); }
    std::vector<std::string> m_lines;
    std::vector<std::function<void()>> m_dismissals;
};

// Runs the tab without widgets. Both displays are attached before viewWillAppear so the first
// appearance goes to the recorders, and both logs are then emptied so each test starts from no
// calls.
class JingleTabTest : public ShellFixture {
protected:
    JingleTabTest() {
        start();
        // The tab takes the manager by reference, and m_jm is declared before m_tab, so the
        // manager is built first and outlives the tab.
        m_jm = std::make_unique<rendezvous::JingleManager>(*m_store, defaults());
        m_tab = std::make_unique<JingleServerTab>(*m_store, m_center, m_services, *m_jm);
        m_tab->setDisplay(&m_rows);
        m_tab->setJingleDisplay(&m_display);
        m_tab->viewWillAppear();
        m_rows.take();
        m_display.take();
    }
    JingleClient& client() { return m_jm->jingleClient(); }
    JingleLoginView& form() { return m_tab->loginView(); }
    void typeAccount(const QString& address, const QString& password) {
        form().textChanged(JingleLoginView::UsernameField, address);
        form().textFieldDidEndEditing(JingleLoginView::UsernameField);
        form().textChanged(JingleLoginView::PasswordField, password);
        form().textFieldDidEndEditing(JingleLoginView::PasswordField);
    }
    // Signs in as far as the bridge goes without a server: the request, then its sign-on.
    void signIn() {
        // Without the delegate, the bridge's callbacks would not reach the tab.
        client().setDelegate(m_tab.get());
        // The SigningIn state comes first so that updateRefreshButton and OnSignOn see a sign-in
        // in progress, as they would after a real "Sign In" tap.
        client().setLoginState(JingleClient::SigningIn);
        m_tab->updateRefreshButton();
        client().OnSignOn();
        // Discards the overlay, button and reload calls of the sign-in, so callers check only what
        // follows.
        m_display.take();
        m_rows.take();
    }

    std::unique_ptr<rendezvous::JingleManager> m_jm;
    std::unique_ptr<JingleServerTab> m_tab;
    RecordingDisplay m_rows;
    RecordingJingleDisplay m_display;
};

TEST_F(JingleTabTest, SignedOutTheFormCoversTheListAndAsksForCredentials) {
    EXPECT_TRUE(m_tab->isShowingLoginView());
    EXPECT_FALSE(m_tab->showsSegment());
    EXPECT_EQ("Sign In", m_tab->refreshButtonTitle());

    // An address with an empty password must not start a request.
    typeAccount("alice@xmpp.test", "");
    m_display.take();
    m_tab->refreshButtonTapped();
    // A single alert with an empty title is the whole reaction: no status overlay, no button
    // change.
    EXPECT_EQ((std::vector<std::string>{"alert |Enter a username & password to sign in."}),
              m_display.take())
        << "no overlay, no request";
    EXPECT_EQ(JingleClient::SignedOut, client().loginState());

    // The tab appears again while signed out: the form stays; signed in: the list.
    m_tab->viewWillAppear();
    EXPECT_TRUE(m_tab->isShowingLoginView());
    signIn();
    m_tab->viewWillAppear();
    EXPECT_FALSE(m_tab->isShowingLoginView());
    EXPECT_TRUE(m_tab->showsSegment());
}

TEST_F(JingleTabTest, SignInMarksTheComputersOfflineAndShowsTheList) {
    // A computer already listed as online, so the check can see the sign-in reset it.
    auto listed = makeServer("Cloudy", ServerTypeJingle);
    listed->setXmppJid("alice@xmpp.test/srv_rdp_1");
    listed->setIsOnline(true);
    m_store->updateOrAddJingleServer(listed, true);
    // Drops the reload that adding the computer caused.
    m_rows.take();

    signIn();
    EXPECT_FALSE(listed->isOnline()) << "until the computer answers again";
    // A second sign-on on top of the first shows what a repeated OnSignOn does to a list that is
    // already shown.
    client().setLoginState(JingleClient::SigningIn);
    client().OnSignOn();
    EXPECT_EQ((std::vector<std::string>{"hideStatus", "button Sign Out"}), m_display.take())
        << "the form was hidden by the first sign-in already";
    // Each sign-on reloads the rows because it changes the computers' online state.
    EXPECT_EQ(std::vector<std::string>{"reload"}, m_rows.take());
}

TEST_F(JingleTabTest, CancelHidesTheOverlayAtOnceAndTheButtonWaitsForTheEnd) {
    typeAccount("alice@xmpp.test", "Xmpp-Test-Pw1");
    client().setDelegate(m_tab.get());
    client().setLoginState(JingleClient::SigningIn);
    m_tab->updateRefreshButton();
    m_tab->showStatusViewWithMessage("Signing in...");
    m_display.take();

    // Cancel hides only the overlay. The button changes only when the close arrives.
    m_tab->refreshButtonTapped();  // "Cancel"
    EXPECT_EQ(JingleClient::SigningOut, client().loginState());
    EXPECT_EQ(std::vector<std::string>{"hideStatus"}, m_display.take())
        << "the button keeps reading Cancel";
    m_tab->refreshButtonTapped();
    EXPECT_EQ(JingleClient::SigningOut, client().loginState()) << "a second Cancel does nothing";
    m_display.take();

    // The stop cut the configuration fetch short: (13, 6), a close the user asked for.
    client().OnSignOn();
    // Once the state is SigningOut, a sign-on that arrives later leaves the state unchanged.
    EXPECT_EQ(JingleClient::SigningOut, client().loginState()) << "a late sign-on no longer counts";
    // A close with the configuration-fetch code follows the Cancel. The tab treats it as the
    // user's own stop, so no alert is shown.
    client().OnClose(rendezvous::ERROR_SERVICE_CONFIG_FETCH, 6, {});
    EXPECT_EQ((std::vector<std::string>{"hideStatus", "button Sign In"}), m_display.take())
        << "no alert for the user's own Cancel";
}

TEST_F(JingleTabTest, AFailedSignInSaysWhy) {
    using Cause = rendezvous::SignInFailure::Cause;
    const rendezvous::SignInFailure untrusted{Cause::CertificateRefused, "xmpp.test",
                                              "certificate has expired"};
    // Each row is a close code, whether a session was running, and the expected alert with its
    // failure detail. Rows without a failure use a default-constructed one.
    const struct {
        const char* why;
        bool wasSignedIn;
        int code;
        const char* alert;  // nullptr: none
        rendezvous::SignInFailure failure;
    } kCases[] = {
        {"credentials refused", false, 4, "Could Not Sign In|Check your username & password."},
        {"no user name in the address", false, 12,
         "Could Not Sign In|Check your username & password."},
        {"configuration not fetched", false, 13,
         "Could Not Connect|Please make sure your Internet connection is active."},
        {"configuration names no server", false, 14,
         "Could Not Connect|Please make sure your Internet connection is active."},
        {"XMPP server unreachable", false, 10,
         "Could Not Connect|Please make sure your Internet connection is active."},
        {"untrusted certificate: what failed, for which server", false, 5,
         "Could Not Connect|The server's certificate for xmpp.test could not be verified: "
         "certificate has expired. If the server's certificate is from an authority of its own, "
         "add that authority to the file that rendezvousCAFile names.",
         untrusted},
        {"a session that loses its connection: back to the form, saying so", true, 11,
         "|Signed out: the connection to xmpp.test was lost. Sign in again once your Internet "
         "connection is back.",
         {Cause::ConnectionLost, "xmpp.test", ""}},
        {"a session whose resource signed in elsewhere", true, 2,
         "|Signed out: this account signed in from another place. Sign in again to use it here.",
         {Cause::SignedInElsewhere, "xmpp.test", ""}},
        {"closed on request", true, 0, nullptr},
    };
    // The rows run in sequence on one tab. Each row starts from where the previous one ended:
    // signed out, with the form shown.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // For a running session, signIn clears the logs and hides the form. Otherwise only the
        // SigningIn state is set, and the form stays shown.
        if (c.wasSignedIn)
            signIn();
        else
            client().setLoginState(JingleClient::SigningIn);
        // Set again for rows that skip signIn, which is the call that would set it.
        client().setDelegate(m_tab.get());
        m_display.take();
        client().OnClose(c.code, 0, c.failure);
        // The expected sequence is built the way the tab reacts. For example, code 11 after a
        // sign-in gives "hideStatus", then "form", then "alert |Signed out: the connection to
        // xmpp.test was lost...", then "button Sign In".
        std::vector<std::string> expected{"hideStatus"};
        // "form" appears only when the list was shown, because in the other rows the form never
        // left.
        if (c.wasSignedIn)
            expected.push_back("form");
        if (c.alert)
            expected.push_back(std::string("alert ") + c.alert);
        expected.push_back("button Sign In");
        EXPECT_EQ(expected, m_display.take());
        EXPECT_TRUE(m_tab->isShowingLoginView());
        // Answering the alert runs its callback. Any display call it makes shows up in the next
        // take.
        if (c.alert)
            m_display.dismissAlert();
        const std::vector<std::string> afterwards = m_display.take();
        // Only a refusal, code 4 or 12, focuses field tag 1 after the alert is answered. Every
        // other row, including the close with no alert, records nothing afterwards.
        EXPECT_EQ(c.code == 4 || c.code == 12, afterwards == std::vector<std::string>{"focus 1"})
            << "the address field takes the focus after a refusal";
    }
}

// A session running through a tunnel said that the chat connection went: the tab says nothing more.
TEST_F(JingleTabTest, ALostConnectionThatASessionReportedIsNotSaidAgain) {
    signIn();
    // The bridge has already recorded the sign-out when it calls didSignOutWithError.
    // ToldBySession then suppresses the alert, leaving only the return to the form.
    client().setLoginState(JingleClient::SignedOut);  // as the bridge has it when it tells the tab
    m_tab->didSignOutWithError(11,
                               {rendezvous::SignInFailure::Cause::ConnectionLost, "xmpp.test", ""},
                               JingleServerTab::CloseNotice::ToldBySession);
    EXPECT_EQ((std::vector<std::string>{"hideStatus", "form", "button Sign In"}), m_display.take());
}

TEST_F(JingleTabTest, SignOutWaitsTwoSecondsWithTheButtonDisabled) {
    signIn();
    m_tab->refreshButtonTapped();  // "Sign Out"
    EXPECT_EQ((std::vector<std::string>{"status Signing out...", "button Sign Out disabled"}),
              m_display.take());
    // The tap only starts the kSignOutDelay timer. The bridge is asked to sign out only when the
    // timer fires.
    EXPECT_EQ(JingleClient::SignedIn, client().loginState()) << "not asked yet";
    // The second tap records nothing because the button is disabled.
    m_tab->refreshButtonTapped();
    EXPECT_TRUE(m_display.take().empty()) << "disabled";

    // Polls every 50 ms, for up to 30 s, until the delayed sign-out has reached the bridge.
    ASSERT_TRUE(
        platform::runLoopUntil([&] { return client().loginState() == JingleClient::SigningOut; },
                               platform::Millis(50), platform::Millis(30'000)));
    // No "button Sign In" appears until the bridge reports the close.
    EXPECT_EQ(std::vector<std::string>{"hideStatus"}, m_display.take())
        << "the button stays disabled until the end";
    client().OnClose(0, 0, {});
    EXPECT_EQ((std::vector<std::string>{"hideStatus", "form", "button Sign In"}), m_display.take());
}

TEST_F(JingleTabTest, ASessionThatEndsDuringTheSignOutDelayIsNotSignedInAgain) {
    typeAccount("alice@xmpp.test", "Xmpp-Test-Pw1");
    signIn();
    m_tab->refreshButtonTapped();  // "Sign Out"
    // The close arrives while the sign-out timer is still pending.
    client().OnClose(11, 0, {rendezvous::SignInFailure::Cause::ConnectionLost, "xmpp.test", ""});
    // The network went away meanwhile (a network time-out): no alert, the user was signing out.
    EXPECT_EQ((std::vector<std::string>{"status Signing out...", "button Sign Out disabled",
                                        "hideStatus", "form", "button Sign In"}),
              m_display.take());
    // A timer due after the sign-out's runs after it: by then the sign-out delay has passed.
    bool passed = false;
    // Fires 100 ms after the sign-out delay, so by the time this timer runs, the pending sign-out
    // has had its chance to run.
    auto later = platform::Timer::singleShot(JingleServerTab::kSignOutDelay + platform::Millis(100),
                                             [&] { passed = true; });
    ASSERT_TRUE(platform::runLoopUntil([&] { return passed; }, platform::Millis(50),
                                       platform::Millis(30'000)));
    // The state stays SignedOut: the timer that fired late does not start a new sign-out or
    // sign-in on a session that already ended.
    EXPECT_EQ(JingleClient::SignedOut, client().loginState());
    EXPECT_TRUE(m_display.take().empty());
}

TEST_F(JingleTabTest, TheFormKeepsTheAccountAsTypedAndSavesNoPasswordBeforeASignIn) {
    const QString account = QStringLiteral("alice@xmpp.test");
    // Surrounding whitespace in both fields shows which field gets trimmed.
    typeAccount(QStringLiteral("  alice@xmpp.test\n"), QStringLiteral(" Pw with blanks "));
    // Ending the event-loop turn writes the changes. Before this, the manager may not hold them
    // yet.
    QCoreApplication::processEvents();  // the turn ends: its changes are saved
    EXPECT_EQ(std::vector<std::string>{"reloadForm"}, m_display.take());
    EXPECT_EQ(account, m_jm->jingleUsername()) << "the address is trimmed";
    EXPECT_EQ(" Pw with blanks ", m_jm->jinglePassword().text()) << "the password never is";
    EXPECT_FALSE(secret(ServerManager::kChatPasswordService, account))
        << "kept only once it signed in";

    // Turning the save switch off keeps the password in memory for this process.
    form().switchChanged(false);
    EXPECT_EQ(" Pw with blanks ", m_jm->jinglePassword().text()) << "kept for this session";

    form().rowTapped(JingleLoginView::PrivacyRow);
    EXPECT_EQ(std::vector<std::string>{"privacy"}, m_display.take());

    // A new process shows the account but not the unsaved password.
    m_tab.reset();
    m_jm.reset();
    start();
    rendezvous::JingleManager jm(*m_store, defaults());
    JingleServerTab tab(*m_store, m_center, m_services, jm);
    const auto sections = tab.loginView().sections();
    // The form has two sections. In the first, row 0 is the address, row 1 is the password and row
    // 2 is the save switch.
    ASSERT_EQ(2u, sections.size());
    EXPECT_EQ("Sign into your chat account", sections[0].header);
    EXPECT_EQ(account, sections[0].rows[0].fieldText);
    EXPECT_EQ("", sections[0].rows[1].fieldText);
    EXPECT_FALSE(sections[0].rows[2].switchOn);
}

}  // namespace
}  // namespace pellam::test
