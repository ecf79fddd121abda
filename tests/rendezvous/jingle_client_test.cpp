// The chat-client bridge on the main thread: a computer's answer becomes a rendezvous record
// reached through the local tunnel port, a computer that leaves is marked offline, presences of
// anything but a computer are ignored, and the resource is "rdp_" and a random identifier made once
// per installation.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/StoreFixture.h"
#include "rendezvous/JingleClient.h"

namespace pellam::test {
namespace {

using rendezvous::JingleClient;

// Before each test the fixture starts the store, builds the client over the store's chat account
// and defaults, and sets it to SignedIn.
class JingleClientTest : public StoreFixture {
protected:
    JingleClientTest() {
        start();
        m_client = std::make_unique<JingleClient>(*m_store, m_store->chatAccount(), defaults());
        m_client->setLoginState(JingleClient::SignedIn);
    }
    // The EXPECT reports a wrong record count. Returning null on an empty list lets callers ASSERT
    // on the result instead of dereferencing the front of an empty list.
    std::shared_ptr<ServerInfo> only() {
        EXPECT_EQ(1u, m_store->jingleServerList().size());
        return m_store->jingleServerList().empty() ? nullptr : m_store->jingleServerList().front();
    }

    std::unique_ptr<JingleClient> m_client;
};

TEST_F(JingleClientTest, AnAnswerBecomesARecordReachedThroughTheTunnel) {
    const QString office = QStringLiteral("alice@xmpp.test/srv_rdp_1");
    // Answer keys map onto the record. serverport becomes port, while address is loopback and
    // externalPort is kTunnelLocalPort, so the desktop is reached through the tunnel. serverjid
    // fills both xmppJid and soulname, and computertype "0" becomes Mac.
    m_client->OnServerInfo({{"name", "Office"},
                            {"serverport", "3390"},
                            {"computertype", "0"},
                            {"sshenabled", "yes"},
                            {"sshusername", "admin"},
                            {"serverjid", office}});
    const auto record = only();
    ASSERT_TRUE(record);
    EXPECT_EQ("Office", record->name());
    EXPECT_EQ(ServerTypeJingle, record->serverType());
    EXPECT_EQ(office, record->xmppJid());
    EXPECT_EQ(office, record->soulname());
    EXPECT_EQ("127.0.0.1", record->address());
    EXPECT_EQ(3390, record->port()) << "the computer's own desktop port";
    EXPECT_EQ(kTunnelLocalPort, record->externalPort());
    EXPECT_EQ(ComputerTypeMac, record->computerType());
    EXPECT_TRUE(record->sshEnabled());
    EXPECT_EQ("admin", record->sshUsername());
    EXPECT_TRUE(record->isOnline());

    // sshenabled counts as on for "yes" and "1" only; "no", "0" and an empty value turn it off.
    // Every answer carries the same serverjid, so the single record is updated and its port
    // becomes 3391.
    const struct {
        const char* sshenabled;
        bool on;
    } kSwitches[] = {{"1", true}, {"no", false}, {"0", false}, {"", false}};
    for (const auto& c : kSwitches) {
        SCOPED_TRACE(c.sshenabled);
        m_client->OnServerInfo(
            {{"serverport", "3391"}, {"sshenabled", c.sshenabled}, {"serverjid", office}});
        EXPECT_EQ(c.on, only()->sshEnabled());
        EXPECT_EQ(3391, only()->port()) << "a known computer is refreshed, not added";
    }

    // A different serverjid adds a second record; with no computertype key, that record gets
    // Windows.
    m_client->OnServerInfo({{"serverport", "3389"}, {"serverjid", "alice@xmpp.test/srv_rdp_2"}});
    ASSERT_EQ(2u, m_store->jingleServerList().size());
    for (const auto& s : m_store->jingleServerList()) {
        if (s->xmppJid().endsWith("srv_rdp_2")) {
            EXPECT_EQ(ComputerTypeWindows, s->computerType()) << "no computer type: Windows";
        }
    }
}

// Only a status update for a known computer's JID changes a record. Another client resource
// (rdp_other) and a srv_vnc_ resource leave the record online, while the computer's own JID with
// false marks it offline but keeps it listed.
TEST_F(JingleClientTest, OnlyComputersArePresencesThatCount) {
    const QString office = QStringLiteral("alice@xmpp.test/srv_rdp_1");
    m_client->OnServerInfo({{"name", "Office"}, {"serverport", "3389"}, {"serverjid", office}});
    m_client->OnStatusUpdate(QStringLiteral("alice@xmpp.test/rdp_other"), false);
    m_client->OnStatusUpdate(QStringLiteral("alice@xmpp.test/srv_vnc_1"), false);
    EXPECT_TRUE(only()->isOnline()) << "another phone and a computer of the other service";
    m_client->OnStatusUpdate(office, false);
    EXPECT_FALSE(only()->isOnline());
    EXPECT_EQ("Office", only()->name()) << "it stays listed";
}

// The resource is "rdp_" followed by 32 lowercase hex digits.
TEST_F(JingleClientTest, TheResourceIsRandomPerInstallationAndStable) {
    const QString resource = JingleClient::clientResourceName(defaults());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^rdp_[0-9a-f]{32}$")).match(resource).hasMatch())
        << resource.toStdString();
    // After start() runs again over the same defaults, the same resource comes back. A defaults
    // file in another directory yields a different one.
    start();
    EXPECT_EQ(resource, JingleClient::clientResourceName(defaults())) << "kept in the defaults";
    TempDir other;
    platform::Defaults elsewhere(QString::fromStdString(other.file("defaults.json")));
    EXPECT_NE(resource, JingleClient::clientResourceName(elsewhere)) << "another installation";
}

}  // namespace
}  // namespace pellam::test
