// The session controller against a private prosody and the HTTPS configuration server: a sign-in
// sees the presence of another resource of its own account but not its own, learns that
// computer's settings from its answer, and hears when it leaves; the computer's side answers its
// own account only; nothing of another account gets through; more computers than it follows at
// once come and go and every one is asked. Sign-ins that fail before or during the engine's login
// close with their codes, and a stop ends a stalled configuration fetch.
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

#include "rendezvous/ServerInfoQueryLimiter.h"
#include "rendezvous/connect_xmpp_peer.h"
#include "rendezvous/https_config_peer.h"
#include "rendezvous/intruder_peer.h"
#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/trust_file.h"
#include "rendezvous/xmpp/CloseCodes.h"
#include "rendezvous/xmpp/PresenceSendTask.h"
#include "rendezvous/xmpp/ServerInformationProviderTask.h"
#include "rendezvous/xmpp/XmppNames.h"
#include "rendezvous/xmpp_test_login.h"

namespace pellam::test {
namespace {

using rendezvous::ConnectServerInfo;
using rendezvous::Jid;
using rendezvous::RendezvousSettings;
using rendezvous::SecretBytes;

class ConnectXmppTest : public ::testing::Test {
protected:
    // A configuration server that names body's servers; the settings that reach it and trust
    // both test authorities.
    RendezvousSettings configuredBy(const std::string& mode, const std::string& body) {
        m_configs.push_back(std::make_unique<HttpsConfigPeer>(m_run, mode, body));
        EXPECT_TRUE(m_configs.back()->isRunning());
        writeTrustFile(m_run.file("trust.pem"), {m_prosody.caFile(), m_configs.back()->caFile()});
        RendezvousSettings settings;
        settings.configHost = m_configs.back()->host();
        settings.caFile = m_run.file("trust.pem");
        return settings;
    }
    RendezvousSettings configured() {
        return configuredBy("serve", "xmpp=127.0.0.1:" + std::to_string(m_prosody.port()) +
                                         "\nstun=127.0.0.1:3478\n");
    }
    void login(ConnectXmppPeer& peer, const std::string& account, const std::string& resource,
               const std::string& password = Prosody::kPassword) {
        peer.xmpp().XmppLogin(account, resource, SecretBytes(password));
    }

    Prosody m_prosody;
    TempDir m_run;
    std::vector<std::unique_ptr<HttpsConfigPeer>> m_configs;
};

TEST_F(ConnectXmppTest, ComputersOfTheOwnAccountOnly) {
    ASSERT_TRUE(m_prosody.isRunning());
    const RendezvousSettings settings = configured();
    ConnectXmppPeer computer(settings);
    ConnectServerInfo info;
    info.attributes = {{"name", "Office"}, {"serverport", "3390"}, {"computertype", "0"}};
    computer.xmpp().XmppSetServerInfo(info);
    login(computer, "alice@xmpp.test", "srv_rdp_1");
    ASSERT_EQ("sign-on", computer.waitFor("sign-on")) << computer.lines().back();

    ConnectXmppPeer phone(settings);
    login(phone, "alice@xmpp.test", "rdp_phone");
    ASSERT_EQ("status alice@xmpp.test/srv_rdp_1 1", phone.waitFor("status"));
    EXPECT_EQ("status alice@xmpp.test/rdp_phone 1",
              computer.waitFor("status alice@xmpp.test/rdp_phone"))
        << "the phone's presence went out";

    phone.xmpp().XmppGetServerInfo(Jid("alice@xmpp.test/srv_rdp_1"));
    EXPECT_EQ("info alice@xmpp.test/srv_rdp_1 computertype=0 name=Office serverport=3390",
              phone.waitFor("info"));

    // Bob, another account, asks the computer and is refused; his presence, sent straight to the
    // phone and followed by a ping the phone's client answers, is not reported, and the phone
    // does not ask an account other than its own.
    IntruderPeer bob(m_prosody);
    ASSERT_TRUE(bob.waitForSignIn());
    ASSERT_TRUE(bob.ask("alice@xmpp.test/srv_rdp_1", "q1", rendezvous::QN_PELLAM_SERVERINFO_QUERY));
    EXPECT_NE(std::string::npos, bob.answer("q1").find("not-allowed")) << bob.answer("q1");
    EXPECT_EQ(std::string::npos, bob.answer("q1").find("<serverinfo")) << bob.answer("q1");
    bob.sendPresenceTo("alice@xmpp.test/rdp_phone");
    ASSERT_TRUE(bob.ping("alice@xmpp.test/rdp_phone", "p1"))
        << "the phone has read the presence before it";
    phone.xmpp().XmppGetServerInfo(Jid("bob@xmpp.test/srv_rdp_9"));
    phone.xmpp().XmppGetServerInfo(Jid("alice@xmpp.test/rdp_phone"));  // itself
    phone.xmpp().XmppGetServerInfo(Jid("alice@xmpp.test/srv_rdp_1"));
    EXPECT_EQ("info alice@xmpp.test/srv_rdp_1 computertype=0 name=Office serverport=3390",
              phone.waitFor("info", 2))
        << "the own computer answers again";
    ASSERT_TRUE(bob.ping("alice@xmpp.test/rdp_phone", "p2"))
        << "a query to bob would have come before";
    EXPECT_FALSE(bob.wasAskedForServerInfo());
    for (const std::string& line : phone.lines()) {
        EXPECT_EQ(std::string::npos, line.find("bob@")) << line;
        EXPECT_NE("status alice@xmpp.test/rdp_phone 1", line) << "its own presence came back";
    }

    computer.xmpp().XmppStop();
    EXPECT_EQ("close 0 0", computer.waitFor("close"));
    EXPECT_EQ("status alice@xmpp.test/srv_rdp_1 0",
              phone.waitFor("status alice@xmpp.test/srv_rdp_1 0"));

    phone.xmpp().XmppStop();
    EXPECT_EQ("close 0 0", phone.waitFor("close"));
}

// A computer of alice's on a bare XMPP login (no configuration fetch, so that many sign in fast):
// it announces itself and answers its own account's server-information queries with its name;
// it signs out when destroyed.
class LightComputer {
public:
    LightComputer(const Prosody& prosody, const std::string& resource) {
        auto settings = XmppTestLogin::settings("alice", Prosody::kPassword, prosody.domain(),
                                                prosody.port(), prosody.caFile());
        settings.resource = resource;
        m_login.login(settings);
    }
    ::testing::AssertionResult announce(const std::string& name) {
        ::testing::AssertionResult open = m_login.waitForState(XmppEngine::STATE_OPEN);
        if (!open)
            return open;
        m_login.onWorker([&] {
            XmppClient* client = &m_login.client();
            auto* provider =
                new rendezvous::ServerInformationProviderTask(client, client->jid().bare());
            ConnectServerInfo info;
            info.attributes = {{"name", name}, {"serverport", "3390"}, {"computertype", "0"}};
            provider->SetServerInfo(info);
            provider->Start();
            auto* presence = new rendezvous::PresenceSendTask(client);
            presence->Send();
            presence->Start();
        });
        return ::testing::AssertionSuccess();
    }

private:
    XmppTestLogin m_login;
};

TEST_F(ConnectXmppTest, ComputersThatComeAndGoAreAllAsked) {
    // Two rounds of computers, more in all than the phone follows at once, arrive, are asked for
    // their settings and leave, during one sign-in: the phone forgets those that left, so the
    // second round is asked as the first was.
    ASSERT_TRUE(m_prosody.isRunning());
    ConnectXmppPeer phone(configured());
    login(phone, "alice@xmpp.test", "rdp_phone");
    ASSERT_EQ("sign-on", phone.waitFor("sign-on"));
    const std::size_t perRound = rendezvous::ServerInfoQueryLimiter::kMaxComputers / 2 + 1;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto jidOf = [&](std::size_t i) {
            return "alice@xmpp.test/srv_rdp_" + std::to_string(round) + "_" + std::to_string(i);
        };
        std::vector<std::unique_ptr<LightComputer>> computers;
        for (std::size_t i = 0; i < perRound; ++i)
            computers.push_back(std::make_unique<LightComputer>(
                m_prosody, "srv_rdp_" + std::to_string(round) + "_" + std::to_string(i)));
        for (std::size_t i = 0; i < perRound; ++i) {
            ASSERT_TRUE(computers[i]->announce("pc" + std::to_string(i)));
            ASSERT_EQ("status " + jidOf(i) + " 1", phone.waitFor("status " + jidOf(i) + " 1"));
            phone.xmpp().XmppGetServerInfo(Jid(jidOf(i)));
            ASSERT_EQ("info " + jidOf(i) + " computertype=0 name=pc" + std::to_string(i) +
                          " serverport=3390",
                      phone.waitFor("info " + jidOf(i) + " "));
        }
        computers.clear();
        for (std::size_t i = 0; i < perRound; ++i)
            ASSERT_EQ("status " + jidOf(i) + " 0", phone.waitFor("status " + jidOf(i) + " 0"));
    }
    phone.xmpp().XmppStop();
    EXPECT_EQ("close 0 0", phone.waitFor("close"));
}

TEST_F(ConnectXmppTest, SignInsThatFailCloseWithTheirCodes) {
    ASSERT_TRUE(m_prosody.isRunning());
    const std::string stun = "\nstun=127.0.0.1:3478\n";
    const std::string prosody = "xmpp=127.0.0.1:" + std::to_string(m_prosody.port());
    const struct {
        const char* why;
        std::string mode;
        std::string body;
        const char* password;
        const char* close;
    } kCases[] = {
        {"credentials refused", "serve", prosody + stun, "Wrong-Password", "close 4 "},
        {"configuration naming no XMPP server", "serve", "stun=127.0.0.1:3478\n",
         Prosody::kPassword, "close 14 0"},
        {"no relay mechanism and no STUN server", "serve", prosody + "\n", Prosody::kPassword,
         "close 14 1"},
        {"configuration server with a certificate of another authority", "untrusted",
         prosody + stun, Prosody::kPassword, "close 13 8"},
        {"nothing where the configuration points", "serve",
         "xmpp=127.0.0.1:" + std::to_string(freeLoopbackPort()) + stun, Prosody::kPassword,
         "close 10 "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ConnectXmppPeer phone(configuredBy(c.mode, c.body));
        login(phone, "alice@xmpp.test", "rdp_phone", c.password);
        const std::string close = phone.waitFor("close");
        EXPECT_EQ(0u, close.rfind(c.close, 0)) << close;
        const std::vector<std::string> lines = phone.lines();
        EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), "sign-on"));
    }
}

TEST_F(ConnectXmppTest, AStopEndsAStalledConfigurationFetch) {
    ConnectXmppPeer phone(configuredBy("stall", {}));
    login(phone, "alice@xmpp.test", "rdp_phone");
    ASSERT_EQ("signing-in", phone.waitFor("signing-in"));
    const auto guard = std::chrono::steady_clock::now() + ConnectXmppPeer::kHangGuard;
    while (m_configs.back()->requests().empty() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(m_configs.back()->requests().empty()) << "the fetch is on";
    phone.xmpp().XmppStop();
    EXPECT_EQ("close 13 6", phone.waitFor("close")) << "the fetch was cancelled";
}

}  // namespace
}  // namespace pellam::test
