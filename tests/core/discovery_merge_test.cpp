// What a discovery announcement may change in the store: a computer typed in by hand is never
// touched (not even marked online), and a saved discovered computer keeps the SSH set-up its user
// made: the announcement fills only what is empty and switches SSH only while none is set up.
#include <gtest/gtest.h>

#include "StoreFixture.h"

namespace pellam {
namespace {

using test::makeServer;

class DiscoveryMerge : public test::StoreFixture {};

std::shared_ptr<ServerInfo> companionAnnouncement(bool encrypted) {
    auto s = makeServer("Den", ServerTypeCompanion, "Den");
    s->setAddress("10.0.0.2");
    s->setPort(3390);
    s->setIsOnline(true);
    s->setSshEnabled(encrypted);
    s->setSshUsername("theirs");
    s->setSshHost("gate:2222");
    return s;
}

TEST_F(DiscoveryMerge, AComputerTypedInIsNeverTouched) {
    ServerManager& sm = start();
    auto typed = makeServer("Den", ServerTypeManual, "Den");
    typed->setAddress("den.example.org");
    typed->setPort(3391);
    typed->setSshHost("mine");
    ASSERT_TRUE(sm.saveServer(typed));

    sm.serversDiscovered({companionAnnouncement(true)});
    EXPECT_EQ("den.example.org", typed->address());
    EXPECT_EQ(3391, typed->port());
    EXPECT_FALSE(typed->sshEnabled());
    EXPECT_EQ("", typed->sshUsername());
    EXPECT_EQ("mine", typed->sshHost());
    EXPECT_FALSE(typed->isOnline());
    EXPECT_EQ(ServerTypeManual, typed->serverType());
    // The announced computer is listed on its own.
    ASSERT_EQ(1u, sm.discoveredBonjourServerList().size());
}

TEST_F(DiscoveryMerge, SavedSSHSetUpIsKept) {
    const struct {
        const char* why;
        bool sshEnabled;
        const char* user;
        const char* host;
        bool announcedEncrypted;
        bool expectEnabled;
        const char* expectUser;
        const char* expectHost;
    } kCases[] = {
        {"nothing set up: filled from the announcement", false, "", "", true, true, "theirs",
         "gate:2222"},
        {"a user name set up, SSH off: stays off", false, "me", "", true, false, "me", "gate:2222"},
        {"SSH on with a host: not turned off", true, "", "gw", false, true, "theirs", "gw"},
        {"SSH off with a host: not turned on", false, "", "gw", true, false, "theirs", "gw"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ServerManager& sm = start();
        auto saved = makeServer("Den", ServerTypeBonjour, "Den");
        saved->setSshEnabled(c.sshEnabled);
        saved->setSshUsername(c.user);
        saved->setSshHost(c.host);
        ASSERT_TRUE(sm.saveServer(saved));

        sm.serversDiscovered({companionAnnouncement(c.announcedEncrypted)});
        EXPECT_EQ(c.expectEnabled, saved->sshEnabled());
        EXPECT_EQ(c.expectUser, saved->sshUsername());
        EXPECT_EQ(c.expectHost, saved->sshHost());
        EXPECT_TRUE(saved->isOnline());
        EXPECT_EQ(ServerTypeCompanion, saved->serverType());
        // The address is discovery's own (the settings screen shows it as automatic).
        EXPECT_EQ("10.0.0.2", saved->address());
        sm.deleteServer(saved, ServerManager::DiscoveredTab::Unchanged);
    }
}

TEST_F(DiscoveryMerge, AnUnsavedComputerFollowsItsAnnouncement) {
    ServerManager& sm = start();
    sm.serversDiscovered({companionAnnouncement(false)});
    ASSERT_EQ(1u, sm.discoveredBonjourServerList().size());
    const auto listed = sm.discoveredBonjourServerList()[0];
    sm.serversDiscovered({companionAnnouncement(true)});
    EXPECT_TRUE(listed->sshEnabled());
    sm.serversDiscovered({companionAnnouncement(false)});
    EXPECT_FALSE(listed->sshEnabled());
}

}  // namespace
}  // namespace pellam
