// The records that discovery builds from a resolved service, and the 0.1 s hand-off of the
// browser's changes to the store: one call for a batch, none while a session's peer exists, and
// browsing that cannot reach the system's discovery service.
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/discovery/BonjourBrowser.h"
#include "core/session/DiscoveryHandoff.h"
#include "core/store/ServerInfo.h"
#include "platform/system/RunLoop.h"
#include "support/TestSupport.h"

namespace pellam {
namespace {

using namespace std::chrono_literals;

// Builds a text record in DNS-SD wire form: each entry is one length byte followed by its
// characters, so {"os=win"} gives 0x06 and then six bytes.
std::vector<uint8_t> txt(std::initializer_list<std::string> entries) {
    std::vector<uint8_t> out;
    for (const std::string& e : entries) {
        out.push_back(static_cast<uint8_t>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

// Wraps an IPv4 sockaddr_in, with its port in network byte order, the way a resolved service hands
// its address to peerForService.
SocketAddress at(const char* ipv4, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, ipv4, &in.sin_addr);
    return SocketAddress(reinterpret_cast<const sockaddr*>(&in), sizeof in);
}

// The type=PellamConnect entry makes the record a companion. The " (PellamConnect)" suffix is cut
// from name and soulname but kept in the peer's own name. encrypted=1 turns SSH on, sshAddress and
// sshPort are joined as "gw:2222", and no password comes from the text record.
TEST(DiscoveredRecord, CompanionComputer) {
    const auto peer = BonjourBrowser::peerForService(
        "Office-PC (PellamConnect)", at("192.168.1.20", 3389),
        txt({"type=PellamConnect", "externalAddress=office.example.net", "externalPort=3390",
             "portkey=k3y", "os=win", "encrypted=1", "sshusername=admin", "sshAddress=gw",
             "sshPort=2222"}));
    ASSERT_TRUE(peer);
    EXPECT_EQ("Office-PC (PellamConnect)", peer->name());
    EXPECT_EQ("random", peer->uniqueID());
    const ServerInfo& r = *peer->serverInfo();
    EXPECT_EQ("Office-PC", r.name());
    EXPECT_EQ("Office-PC", r.soulname());
    EXPECT_EQ(ServerTypeCompanion, r.serverType());
    EXPECT_EQ(ComputerTypeWindows, r.computerType());
    EXPECT_EQ("192.168.1.20", r.address());
    EXPECT_EQ(3389, r.port());
    EXPECT_EQ("office.example.net", r.externalAddress());
    EXPECT_EQ(3390, r.externalPort());
    EXPECT_EQ("k3y", r.portkey());
    EXPECT_TRUE(r.sshEnabled());
    EXPECT_EQ("admin", r.sshUsername());
    EXPECT_EQ("gw:2222", r.sshHost());
    EXPECT_TRUE(r.password().empty());
    EXPECT_TRUE(r.isOnline());
}

// Without the companion marker the record is a plain Bonjour one: os=win gives Windows and
// anything else gives Mac. Text before a colon in the service name is dropped, and companion-only
// keys are left unused, so the suffix stays in the name.
TEST(DiscoveredRecord, PlainServices) {
    const struct {
        const char* why;
        const char* service;
        std::vector<uint8_t> txt;
        const char* name;
        int serverType;
        int computerType;
    } kCases[] = {
        {"no text record: a Mac", "Den", {}, "Den", ServerTypeBonjour, ComputerTypeMac},
        {"avahi's empty record", "Den", {0x00}, "Den", ServerTypeBonjour, ComputerTypeMac},
        {"not a companion, but Windows", "Den", txt({"os=win"}), "Den", ServerTypeBonjour,
         ComputerTypeWindows},
        {"unique id before the colon", "abc:Den", {}, "Den", ServerTypeBonjour, ComputerTypeMac},
        {"companion keys ignored without marker", "Den (PellamConnect)",
         txt({"externalAddress=x", "encrypted=1", "sshAddress=gw"}), "Den (PellamConnect)",
         ServerTypeBonjour, ComputerTypeMac},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // Every case resolves to the same socket address, so address and port are shown to come
        // from the address, never from the text record.
        const auto peer = BonjourBrowser::peerForService(c.service, at("10.0.0.5", 3390), c.txt);
        ASSERT_TRUE(peer);
        const ServerInfo& r = *peer->serverInfo();
        EXPECT_EQ(c.name, r.name());
        EXPECT_EQ(c.name, r.soulname());
        EXPECT_EQ(c.serverType, r.serverType());
        EXPECT_EQ(c.computerType, r.computerType());
        EXPECT_EQ("10.0.0.5", r.address());
        EXPECT_EQ(3390, r.port());
        EXPECT_EQ("", r.externalAddress());
        EXPECT_FALSE(r.sshEnabled());
        EXPECT_EQ("", r.sshHost());
    }
}

// An empty SocketAddress has no family to turn into text, so no peer is built at all.
TEST(DiscoveredRecord, NoPeerWithoutAnAddress) {
    EXPECT_FALSE(BonjourBrowser::peerForService("Den", SocketAddress(), {}));
}

// An IPv6 address is written as plain numeric text with no brackets, and the port is read from
// sin6_port.
TEST(DiscoveredRecord, IPv6AddressAsNumericText) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(3389);
    inet_pton(AF_INET6, "fd00::7", &in6.sin6_addr);
    const auto peer = BonjourBrowser::peerForService(
        "Den", SocketAddress(reinterpret_cast<const sockaddr*>(&in6), sizeof in6), {});
    ASSERT_TRUE(peer);
    EXPECT_EQ("fd00::7", peer->serverInfo()->address());
    EXPECT_EQ(3389, peer->serverInfo()->port());
}

// One QCoreApplication serves the whole suite, because the hand-off's 0.1 s timer only fires from
// the event loop.
class DiscoveryHandoffTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they must outlive it; making them
        // static ensures that.
        static int argc = 1;
        static char name[] = "discovery_records_test";
        static char* argv[] = {name, nullptr};
        s_app = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }
    // Runs the loop for a fixed span, checking every 10 ms, so that a late extra timer would have
    // time to fire.
    static void spin(std::chrono::milliseconds how_long) {
        const auto until = std::chrono::steady_clock::now() + how_long;
        platform::runLoopUntil([&] { return std::chrono::steady_clock::now() >= until; }, 10ms);
    }
    static QCoreApplication* s_app;
};
QCoreApplication* DiscoveryHandoffTest::s_app = nullptr;

// Three updates made before the loop runs fall into one pending batch. The 300 ms spin after the
// first call shows that no second call follows it.
TEST_F(DiscoveryHandoffTest, ChangesWithinABatchMakeOneCall) {
    int calls = 0;
    DiscoveryHandoff handoff([] { return false; },
                             [&](const DiscoveryHandoff::Records&) { ++calls; });
    for (int i = 0; i < 3; ++i) handoff.gameClientDidUpdateOnlineServers(handoff.client());
    EXPECT_TRUE(handoff.hasPendingUpdate());
    EXPECT_EQ(0, calls);  // nothing goes out before the loop runs the timer
    ASSERT_TRUE(platform::runLoopUntil([&] { return calls > 0; }, 10ms, 5s));
    spin(300ms);
    EXPECT_EQ(1, calls);
    EXPECT_FALSE(handoff.hasPendingUpdate());

    // A later change starts a new batch.
    handoff.gameClientDidUpdateOnlineServers(handoff.client());
    ASSERT_TRUE(platform::runLoopUntil([&] { return calls == 2; }, 10ms, 5s));
}

// While the session predicate returns true, the timer throws the batch away instead of keeping it,
// so ending the session does not bring it back.
TEST_F(DiscoveryHandoffTest, ChangesDuringASessionAreDropped) {
    bool session = true;
    int calls = 0;
    DiscoveryHandoff handoff([&] { return session; },
                             [&](const DiscoveryHandoff::Records&) { ++calls; });
    handoff.gameClientDidUpdateOnlineServers(handoff.client());
    ASSERT_TRUE(platform::runLoopUntil([&] { return !handoff.hasPendingUpdate(); }, 10ms, 5s));
    // The session ends: the dropped change is not handed over late...
    session = false;
    spin(300ms);
    EXPECT_EQ(0, calls);
    // ...only a later change is.
    handoff.gameClientDidUpdateOnlineServers(handoff.client());
    ASSERT_TRUE(platform::runLoopUntil([&] { return calls == 1; }, 10ms, 5s));
}

// The system bus is pointed at a path that has no socket behind it. The hand-off still counts
// itself as looking, but the client is not discovering, and nothing is handed over.
TEST_F(DiscoveryHandoffTest, WithoutTheDiscoveryServiceNothingIsFound) {
    test::TempDir dir;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no_bus")).c_str(), 1);
    int calls = 0;
    DiscoveryHandoff handoff([] { return false; },
                             [&](const DiscoveryHandoff::Records&) { ++calls; });
    handoff.startLookingForBonjourServers();
    EXPECT_TRUE(handoff.isLookingForServers());
    EXPECT_FALSE(handoff.client().isDiscoveringServers());
    EXPECT_TRUE(handoff.client().onlineServers().empty());
    handoff.stopLookingForBonjourServers();
    EXPECT_FALSE(handoff.isLookingForServers());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(0, calls);
}

}  // namespace
}  // namespace pellam
