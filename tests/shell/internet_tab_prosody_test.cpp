// The Internet tab of the running application (offscreen) against a private prosody, the HTTPS
// configuration server and the test companion: signing in through the tab lists the companion's
// computer with the name and port of its answer, the computer goes offline when the companion
// signs out, a computer of another account never appears, and "Sign Out" brings the form back.
// Failures show their alerts, saying what stopped the sign-in or ended the session and for which
// server; "Cancel" ends a sign-in whose configuration fetch stalls; "Save Password" keeps only a
// password that signed in.
#include <fstream>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "platform/system/RunLoop.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/GroupedTable.h"
#include "platform/widgets/NavigationStack.h"
#include "rendezvous/JingleClient.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/companion_peer.h"
#include "rendezvous/https_config_peer.h"
#include "rendezvous/intruder_peer.h"
#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/tls_test_server.h"
#include "rendezvous/trust_file.h"
#include "rendezvous/xmpp_test_login.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/ShellFixture.h"
#include "shell/tabs/JingleLoginView.h"
#include "shell/tabs/JingleServerTab.h"
#include "shell/tabs/JingleServerTabView.h"
#include "shell/tabs/ServerListController.h"

namespace pellam::test {
namespace {

using rendezvous::JingleClient;
using rendezvous::JingleManager;

constexpr platform::Millis kGuard{30'000};
constexpr const char* kAlice = "alice@xmpp.test";

class InternetTabTest : public ShellFixture {
protected:
    InternetTabTest() { start(); }
    ~InternetTabTest() override { quit(); }

    // A configuration server of this run that names prosody (or another XMPP server).
    std::unique_ptr<HttpsConfigPeer> configServer(const std::string& mode, int xmppPort = 0) {
        const std::string body =
            "xmpp=127.0.0.1:" + std::to_string(xmppPort ? xmppPort : m_prosody.port()) +
            "\nstun=127.0.0.1:3478\n";
        auto server = std::make_unique<HttpsConfigPeer>(m_run, mode, body);
        EXPECT_TRUE(server->isRunning());
        // One trust file for both test authorities: prosody's and the configuration servers'.
        writeTrustFile(m_run.file("trust.pem"), {m_prosody.caFile(), server->caFile()});
        return server;
    }
    std::vector<std::string> companionOptions(const HttpsConfigPeer& config) {
        return {"--config-host", config.host(), "--ca-file", m_run.file("trust.pem")};
    }

    // The application on the Internet tab, with the rendezvous settings of configHost.
    void launch(const std::string& configHost) {
        quit();
        defaults().setObject(QLatin1String(JingleManager::kConfigurationHostKey),
                             QString::fromStdString(configHost));
        defaults().setObject(QLatin1String(JingleManager::kCAFileKey),
                             QString::fromStdString(m_run.file("trust.pem")));
        m_store->setSelectedServerTab(ServerListController::InternetTab);
        m_jm = std::make_unique<JingleManager>(*m_store, defaults());
        m_delegate = std::make_unique<QuendelAppDelegate>(*m_store, m_center, defaults(), *m_jm);
        m_delegate->services().startLookingForBonjourServers = [] {};
        m_delegate->services().stopLookingForBonjourServers = [] {};
        m_delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_delegate->window()));
    }
    void quit() {
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        m_delegate.reset();
        m_jm.reset();
    }

    JingleServerTabView& tab() {
        return static_cast<JingleServerTabView&>(
            *m_delegate->slc()->tabView(ServerListController::InternetTab));
    }
    platform::NavigationStack& nav() {
        return *m_delegate->slc()->navigationStack(ServerListController::InternetTab);
    }
    JingleClient& client() { return m_jm->jingleClient(); }

    // Types the account into the form and taps "Sign In".
    void signIn(const std::string& password) {
        platform::GroupedTable& form = *tab().loginTable();
        form.editText({0, 0}, QString::fromLatin1(kAlice));
        form.finishEditing({0, 0});
        form.editText({0, 1}, QString::fromStdString(password));
        form.finishEditing({0, 1});
        ASSERT_EQ("Sign In", nav().rightButton()->text());
        QTest::mouseClick(nav().rightButton(), Qt::LeftButton);
    }
    bool runUntil(const std::function<bool()>& done, platform::Millis bound = kGuard) {
        return platform::runLoopUntil(done, platform::Millis(20), bound);
    }
    bool signedOutWithForm() {
        return client().loginState() == JingleClient::SignedOut && tab().isLoginViewShown() &&
               nav().rightButton()->text() == "Sign In" && nav().rightButton()->isEnabled();
    }
    std::shared_ptr<ServerInfo> listed(const QString& jid) {
        for (const auto& s : m_store->jingleServerList())
            if (s->xmppJid() == jid)
                return s;
        return nullptr;
    }
    // Waits for an alert and answers it; its "title|message", or "" when none came.
    std::string takeAlert() {
        if (!runUntil([] { return !platform::Alert::visibleAlerts().isEmpty(); }))
            return {};
        platform::Alert* alert = platform::Alert::visibleAlerts().front();
        const std::string text = (alert->spec().title + "|" + alert->spec().message).toStdString();
        alert->answer(0);
        return text;
    }

    Prosody m_prosody;
    TempDir m_run;
    std::unique_ptr<JingleManager> m_jm;
    std::unique_ptr<QuendelAppDelegate> m_delegate;
};

TEST_F(InternetTabTest, ListsTheOwnAccountsComputerUntilItSignsOut) {
    ASSERT_TRUE(m_prosody.isRunning());
    auto config = configServer("serve");
    auto options = companionOptions(*config);
    options.insert(options.end(), {"--name", "Office", "--port", "3390", "--computer-type", "2"});
    CompanionPeer companion(kAlice, Prosody::kPassword, "srv_rdp_1", options);
    ASSERT_TRUE(companion.waitForLine("signed-on")) << companion.log();

    launch(config->host());
    EXPECT_TRUE(tab().isLoginViewShown());
    EXPECT_FALSE(tab().segmentButton(0)->isVisible()) << "no All/Online control over the form";
    signIn(Prosody::kPassword);
    EXPECT_TRUE(tab().isStatusShown());
    EXPECT_EQ("Signing in...", tab().statusText());
    EXPECT_EQ("Cancel", nav().rightButton()->text());

    const QString office = QStringLiteral("alice@xmpp.test/srv_rdp_1");
    ASSERT_TRUE(runUntil([&] { return listed(office) && listed(office)->isOnline(); }))
        << "the companion's answer lists it";
    const auto record = listed(office);
    EXPECT_EQ("Office", record->name());
    EXPECT_EQ(3390, record->port());
    EXPECT_EQ(ComputerTypeLinux, record->computerType());
    EXPECT_EQ(ServerTypeJingle, record->serverType());
    EXPECT_FALSE(tab().isLoginViewShown());
    EXPECT_EQ("Sign Out", nav().rightButton()->text());
    ASSERT_TRUE(runUntil([&] { return tab().shownText({0, 0}) == "Office"; }));

    // Bob, another account of the server, poses as a computer: a directed presence of a
    // "srv_rdp" resource to this program. Two pings after it, answered by this program's client
    // in order, show that everything the presence could have set off has happened by then.
    IntruderPeer bob(m_prosody);
    ASSERT_TRUE(bob.waitForSignIn());
    const std::string phone =
        std::string(kAlice) + "/" + JingleClient::clientResourceName(defaults()).toStdString();
    bob.sendPresenceTo(phone);
    ASSERT_TRUE(bob.ping(phone, "after-presence"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(bob.ping(phone, "after-main-thread"));
    EXPECT_FALSE(bob.wasAskedForServerInfo()) << "never asked for its settings";
    EXPECT_FALSE(listed(QStringLiteral("bob@xmpp.test/srv_rdp_9")));
    EXPECT_EQ(1u, m_store->jingleServerList().size());

    // The companion signs out: its computer stays listed, offline.
    EXPECT_EQ(0, companion.stop());
    ASSERT_TRUE(runUntil([&] { return !record->isOnline(); }));
    EXPECT_EQ("Office", tab().shownText({0, 0}));

    // "Sign Out": two seconds of "Signing out..." with the button disabled, then the form.
    QTest::mouseClick(nav().rightButton(), Qt::LeftButton);
    EXPECT_EQ("Signing out...", tab().statusText());
    EXPECT_FALSE(nav().rightButton()->isEnabled());
    ASSERT_TRUE(runUntil([&] { return signedOutWithForm(); }));
    EXPECT_TRUE(platform::Alert::visibleAlerts().isEmpty());
}

TEST_F(InternetTabTest, FailedSignInsSayWhyAndCancelEndsAStalledFetch) {
    ASSERT_TRUE(m_prosody.isRunning());
    auto config = configServer("serve");
    launch(config->host());
    signIn("Wrong-Password");
    EXPECT_EQ("Could Not Sign In|Check your username & password.", takeAlert());
    EXPECT_TRUE(signedOutWithForm());
    QWidget* address = tab().loginTable()->rowWidget({0, 0})->findChild<QLineEdit*>();
    EXPECT_EQ(address, m_delegate->window()->focusWidget()) << "the address field takes the focus";

    const std::string connectError =
        "Could Not Connect|Please make sure your Internet connection is active.";
    launch("127.0.0.1:" + std::to_string(freeLoopbackPort()));
    signIn(Prosody::kPassword);
    EXPECT_EQ(connectError, takeAlert()) << "no configuration server there";
    EXPECT_TRUE(signedOutWithForm());

    auto noXmpp = configServer("serve", freeLoopbackPort());
    launch(noXmpp->host());
    signIn(Prosody::kPassword);
    EXPECT_EQ(connectError, takeAlert()) << "no XMPP server where the configuration points";
    EXPECT_TRUE(signedOutWithForm());

    auto stalled = configServer("stall");
    launch(stalled->host());
    signIn(Prosody::kPassword);
    ASSERT_TRUE(runUntil([&] { return !stalled->requests().empty(); })) << "the fetch is on";
    EXPECT_EQ("Cancel", nav().rightButton()->text());
    QTest::mouseClick(nav().rightButton(), Qt::LeftButton);
    EXPECT_FALSE(tab().isStatusShown() && !tab().statusText().isEmpty()) << "hidden at once";
    EXPECT_TRUE(runUntil([&] { return signedOutWithForm(); }, platform::Millis(1000)))
        << "signed out within a second";
    EXPECT_TRUE(platform::Alert::visibleAlerts().isEmpty()) << "no alert for the user's Cancel";
}

// What stops a sign-in, or ends a signed-in session, is said in the alert, with the server's (or
// the CA file's) name: the guards of the account (a CA file that can be read, a verified
// certificate, STARTTLS, SCRAM's server signature, a bound address of the own account), a server
// name without address, a server that sends what is not XMPP; after the sign-in, a connection the
// server drops, or a stream it ends because the account signed in from another place. Prosody plays
// what it can; scripted servers play the rest. A server that cannot be reached keeps the alert
// about the Internet connection.
TEST_F(InternetTabTest, SignInsThatFailAndSessionsThatEndSayWhy) {
    ASSERT_TRUE(m_prosody.isRunning());
    Prosody wrongName("wrong-name");
    Prosody expired("expired");
    auto dropped = std::make_unique<Prosody>();
    ASSERT_TRUE(wrongName.isRunning() && expired.isRunning() && dropped->isRunning());
    // Scripts of servers in the test, each started for its row and its one connection.
    using Script = std::function<void(TlsTestServer::Connection&)>;
    const std::string plainFeatures =
        "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
        "</mechanisms>";
    const Script falseScram = [](TlsTestServer::Connection& c) {
        if (TlsTestServer::serveFalseScramSignature(c))
            c.waitForEnd();
    };
    const Script plainOnly = [&](TlsTestServer::Connection& c) {
        c.openStream(plainFeatures);
        c.waitForEnd();
    };
    const Script malformed = [&](TlsTestServer::Connection& c) {
        if (TlsTestServer::serveStartTls(c) && c.openStream(plainFeatures) &&
            c.write("<message><</message>"))
            c.waitForEnd();
    };
    const Script oversized = [&](TlsTestServer::Connection& c) {
        // A stanza past the parser's cap of 256 KiB; the client closes part-way through. (Its
        // end is awaited: closing with its sign-in unread would reset the connection.)
        if (TlsTestServer::serveStartTls(c) && c.openStream(plainFeatures))
            c.write("<message>" + std::string(300 * 1024, 'x') + "</message>");
        c.waitForEnd();
    };
    const Script foreignBind = [](TlsTestServer::Connection& c) {
        if (TlsTestServer::serveXmppLogin(c, TlsTestServer::boundTo("bob@xmpp.test/rdp_test")))
            c.waitForEnd();
    };
    const std::string unverified =
        "Could Not Connect|The server's certificate for xmpp.test could not be verified: ";
    const std::string ownAuthority =
        " If the server's certificate is from an authority of its own, add that authority to the "
        "file that rendezvousCAFile names.";
    const std::string notXmpp =
        "Could Not Connect|The server for xmpp.test sent data that is not XMPP. Check the "
        "account's domain.";
    const std::string phone = JingleClient::clientResourceName(defaults()).toStdString();
    std::unique_ptr<XmppTestLogin> samePlace;
    const struct {
        const char* why;
        Script script;  // plays the XMPP server; none: the server at port
        int port;
        std::string caFile;  // the XMPP server's authority in the trust file; empty: left out
        std::string alert;   // %1: the configuration host, %2: the trust file
        const char* configMode = "serve";  // nullptr: no configuration service
        const char* trustText = nullptr;   // the trust file holds this instead of authorities
        // Run once signed in: what ends the session; empty: the sign-in itself fails.
        std::function<void()> afterSignIn = {};
    } kCases[] = {
        {"a false SCRAM server signature", falseScram, 0, "",
         "Could Not Connect|The server for xmpp.test could not prove that it knows your password "
         "(SCRAM). Pellam did not sign in. Check the account's domain."},
        {"no STARTTLS offered", plainOnly, 0, "",
         "Could Not Connect|The server for xmpp.test does not offer encryption (STARTTLS). "
         "Pellam signs in only over a verified secure connection. Ask the server's administrator "
         "to turn STARTTLS on."},
        {"a malformed stream", malformed, 0, "", notXmpp},
        {"an oversized stanza", oversized, 0, "", notXmpp},
        {"a bound address of another account", foreignBind, 0, "",
         "Could Not Connect|The server for xmpp.test assigned another account's address to this "
         "sign-in. Pellam did not sign in. Check the account's domain."},
        {"an authority the CA file does not hold", nullptr, m_prosody.port(), "",
         unverified + "unable to get local issuer certificate." + ownAuthority},
        {"a certificate for another name", nullptr, wrongName.port(), wrongName.caFile(),
         unverified + "hostname mismatch." + ownAuthority},
        {"an expired certificate", nullptr, expired.port(), expired.caFile(),
         unverified + "certificate has expired." + ownAuthority},
        {"nothing listens where the configuration points", nullptr, freeLoopbackPort(),
         m_prosody.caFile(),
         "Could Not Connect|Please make sure your Internet connection is active."},
        {"a configuration service of an authority the CA file does not hold", nullptr,
         m_prosody.port(), m_prosody.caFile(),
         "Could Not Connect|The server's certificate for %1 could not be verified: unable to get "
         "local issuer certificate." + ownAuthority,
         "untrusted"},
        {"a CA file that cannot be read", nullptr, m_prosody.port(), m_prosody.caFile(),
         "Could Not Connect|The CA file %2 cannot be read. Point rendezvousCAFile at a readable "
         "PEM file.",
         "serve", "not a certificate"},
        {"an account domain without address (no configuration service: the domain itself)", nullptr,
         0, m_prosody.caFile(),
         "Could Not Connect|xmpp.test has no address. Check the account's domain.", nullptr},
        {"the server drops the connection", nullptr, dropped->port(), dropped->caFile(),
         "|Signed out: the connection to xmpp.test was lost. Sign in again once your Internet "
         "connection is back.",
         "serve", nullptr,
         [&] { dropped.reset(); }},
        {"the account signs in from another place with the same resource", nullptr,
         m_prosody.port(), m_prosody.caFile(),
         "|Signed out: this account signed in from another place. Sign in again to use it here.",
         "serve", nullptr,
         [&] {
             auto settings = XmppTestLogin::settings("alice", Prosody::kPassword, "xmpp.test",
                                                     m_prosody.port(), m_prosody.caFile());
             settings.resource = phone;
             samePlace = std::make_unique<XmppTestLogin>();
             samePlace->login(settings);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::unique_ptr<TlsTestServer> scripted;
        int port = c.port;
        std::string caFile = c.caFile;
        if (c.script) {
            scripted = std::make_unique<TlsTestServer>();
            scripted->run(c.script);
            port = scripted->port();
            caFile = scripted->caFile();
        }
        std::unique_ptr<HttpsConfigPeer> config;
        if (c.configMode) {
            config = std::make_unique<HttpsConfigPeer>(
                m_run, c.configMode,
                "xmpp=127.0.0.1:" + std::to_string(port) + "\nstun=127.0.0.1:3478\n");
            ASSERT_TRUE(config->isRunning());
        }
        std::vector<std::string> authorities;
        if (config)
            authorities.push_back(config->caFile());
        if (!caFile.empty())
            authorities.push_back(caFile);
        writeTrustFile(m_run.file("trust.pem"), authorities);
        if (c.trustText)
            std::ofstream(m_run.file("trust.pem")) << c.trustText;
        launch(config ? config->host() : std::string());
        signIn(Prosody::kPassword);
        if (c.afterSignIn) {
            ASSERT_TRUE(runUntil([&] { return client().loginState() == JingleClient::SignedIn; }))
                << takeAlert();
            c.afterSignIn();
        }
        std::string alert = c.alert;
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"%1", config ? config->host() : ""},
              {"%2", m_run.file("trust.pem")}})
            if (const std::size_t at = alert.find(mark); at != std::string::npos)
                alert.replace(at, 2, value);
        EXPECT_EQ(alert, takeAlert());
        EXPECT_TRUE(signedOutWithForm());
        EXPECT_TRUE(platform::Alert::visibleAlerts().isEmpty()) << "said once";
    }
}

// "Save Password" keeps only a password that signed in: one the server refused is not stored,
// and the one that worked before stays, also for the next start.
TEST_F(InternetTabTest, ARefusedPasswordIsNotSavedAndTheOneThatWorkedStays) {
    ASSERT_TRUE(m_prosody.isRunning());
    auto config = configServer("serve");
    const QString alice = QString::fromLatin1(kAlice);
    launch(config->host());
    signIn("Wrong-Password");
    EXPECT_EQ("Could Not Sign In|Check your username & password.", takeAlert());
    EXPECT_FALSE(secret(ServerManager::kChatPasswordService, alice)) << "refused: not stored";

    // The settings (and the secret with them) are written on the loop turn after the sign-in.
    signIn(Prosody::kPassword);
    ASSERT_TRUE(runUntil([&] { return client().loginState() == JingleClient::SignedIn; }));
    EXPECT_TRUE(runUntil([&] {
        return secret(ServerManager::kChatPasswordService, alice) ==
               platform::Secret(Prosody::kPassword);
    }));

    // The next start shows it; a refused one typed over it leaves it stored.
    launch(config->host());
    EXPECT_EQ(QString::fromLatin1(Prosody::kPassword),
              tab().loginTable()->rowWidget({0, 1})->findChild<QLineEdit*>()->text());
    signIn("Wrong-Password");
    EXPECT_EQ("Could Not Sign In|Check your username & password.", takeAlert());
    EXPECT_EQ(platform::Secret(Prosody::kPassword),
              secret(ServerManager::kChatPasswordService, alice));
}

}  // namespace
}  // namespace pellam::test
