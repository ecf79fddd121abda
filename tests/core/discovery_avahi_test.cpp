// Local-network discovery against a real avahi-daemon (tests/peers/avahi.sh: a network namespace
// of the test's own with a private system bus). Services published with avahi-publish-service the
// way the companion program announces its computer travel the whole browsing path: browse,
// resolve, text record, the 0.1 s hand-off and the server store's merge; withdrawing them takes
// them out again. A service whose host has no address never resolves and is dropped without
// holding up the others, and a daemon that dies takes its services with it. Where the machine
// cannot run the daemon the test says why and skips.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "AvahiPeer.h"
#include "StoreFixture.h"
#include "core/session/DiscoveryHandoff.h"
#include "platform/system/RunLoop.h"
#include "support/TestSupport.h"

namespace pellam {
namespace {

using namespace std::chrono_literals;

class DiscoveryAvahi : public test::StoreFixture {};

std::shared_ptr<ServerInfo> listed(const ServerList& list, const QString& name) {
    for (const auto& s : list) {
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    return platform::runLoopUntil(done, 20ms, limit);
}

TEST_F(DiscoveryAvahi, CompanionServiceAppearsAndDisappears) {
    int argc = 1;
    char name[] = "discovery_avahi_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    test::AvahiPeer avahi;
    if (avahi.status() == 3)
        GTEST_SKIP() << "this machine cannot run avahi-daemon here: " << avahi.output();
    ASSERT_EQ(0, avahi.status()) << avahi.output();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress().c_str(), 1);

    ServerManager& sm = start();
    test::RecordingObserver observer(m_center);
    int handOffs = 0;
    DiscoveryHandoff discovery([] { return false; },
                               [&](const DiscoveryHandoff::Records& records) {
                                   ++handOffs;
                                   sm.serversDiscovered(records);
                               });
    discovery.startLookingForBonjourServers();
    ASSERT_TRUE(discovery.client().isDiscoveringServers());

    // Published first: its host has no address, so it can never resolve.
    const int ghost = avahi.publish({"Ghost", "_rdp._tcp", "3389", "-H", "ghost.local"});
    const int office = avahi.publish(
        {"Office-PC (PellamConnect)", "_rdp._tcp", "3389", "type=PellamConnect", "os=win",
         "externalAddress=office.example.net", "externalPort=3390", "portkey=k3y"});
    const int den = avahi.publish({"Den", "_rdp._tcp", "3390"});
    // Another service type is not browsed.
    avahi.publish({"Printer", "_ipp._tcp", "631"});

    const auto& found = sm.discoveredBonjourServerList();
    ASSERT_TRUE(runUntil([&] { return found.size() == 2; }))
        << names(found).join(u',').toStdString();
    // The two others got through while the ghost's resolve still waited.
    EXPECT_EQ(1u, discovery.client().resolvingServices());

    const auto pc = listed(found, "Office-PC");
    ASSERT_TRUE(pc);
    EXPECT_EQ(ServerTypeCompanion, pc->serverType());
    EXPECT_EQ(ComputerTypeWindows, pc->computerType());
    EXPECT_EQ("169.254.77.1", pc->address());
    EXPECT_EQ(3389, pc->port());
    EXPECT_EQ("Office-PC", pc->soulname());
    EXPECT_EQ("office.example.net", pc->externalAddress());
    EXPECT_EQ(3390, pc->externalPort());
    EXPECT_TRUE(pc->isOnline());
    const auto plain = listed(found, "Den");
    ASSERT_TRUE(plain);
    EXPECT_EQ(ServerTypeBonjour, plain->serverType());
    EXPECT_EQ(ComputerTypeMac, plain->computerType());
    EXPECT_EQ(3390, plain->port());

    // The ghost's resolve runs out and is dropped without a word.
    ASSERT_TRUE(runUntil([&] { return discovery.client().resolvingServices() == 0; }, 15s));
    EXPECT_EQ(2u, discovery.client().onlineServers().size());
    EXPECT_FALSE(listed(found, "Ghost"));

    observer.take();
    avahi.unpublish(den);
    ASSERT_TRUE(runUntil([&] { return !listed(found, "Den"); }));
    const auto lines = observer.take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Removed Den d=1 row=0"), lines.end());

    // An unsaved companion computer that goes away stays, as a plain offline computer.
    avahi.unpublish(office);
    ASSERT_TRUE(runUntil([&] { return !pc->isOnline(); }));
    EXPECT_EQ(ServerTypeBonjour, pc->serverType());
    EXPECT_TRUE(discovery.client().onlineServers().empty());
    avahi.unpublish(ghost);

    // The daemon dies: what it had announced is gone, and browsing can be stopped and started
    // again without it.
    avahi.publish({"Attic", "_rdp._tcp", "3391"});
    ASSERT_TRUE(runUntil([&] { return listed(found, "Attic") != nullptr; }));
    avahi.killDaemon();
    ASSERT_TRUE(runUntil([&] { return !listed(found, "Attic"); }));
    EXPECT_TRUE(discovery.client().onlineServers().empty());
    discovery.stopLookingForBonjourServers();
    discovery.startLookingForBonjourServers();
    EXPECT_FALSE(discovery.client().isDiscoveringServers());

    discovery.stopLookingForBonjourServers();
    EXPECT_FALSE(discovery.client().isDiscoveringServers());
    EXPECT_GE(handOffs, 3);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace pellam
