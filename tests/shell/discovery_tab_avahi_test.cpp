// The Discovered tab over real local-network discovery (a private avahi-daemon,
// tests/peers/avahi.sh): on screen it browses, a computer published with avahi-publish-service
// shows up as the first row of "Discovered Servers", and when the service is withdrawn the
// section goes again; a companion computer is listed under its own name; off screen the tab stops
// browsing; without the daemon the tab says what to start. Skips, saying why, where the machine
// cannot run the daemon.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "core/AvahiPeer.h"
#include "core/session/DiscoveryHandoff.h"
#include "platform/system/RunLoop.h"
#include "shell/tabs/BonjourServerTab.h"

namespace pellam::test {
namespace {

using namespace std::chrono_literals;

class DiscoveredTabAvahi : public ShellFixture {};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(DiscoveredTabAvahi, PublishedComputerComesAndGoes) {
    AvahiPeer avahi;
    if (avahi.status() == 3)
        GTEST_SKIP() << "this machine cannot run avahi-daemon here: " << avahi.output();
    ASSERT_EQ(0, avahi.status()) << avahi.output();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress().c_str(), 1);

    ServerManager& sm = start();
    ASSERT_TRUE(sm.doBonjourDiscovery());  // on for a fresh installation
    DiscoveryHandoff discovery(
        [] { return false; }, [&](const DiscoveryHandoff::Records& r) { sm.serversDiscovered(r); });
    m_services.startLookingForBonjourServers = [&] { discovery.startLookingForBonjourServers(); };
    m_services.stopLookingForBonjourServers = [&] { discovery.stopLookingForBonjourServers(); };
    BonjourServerTab tab(sm, m_center, m_services);
    RecordingDisplay display;
    tab.setDisplay(&display);

    tab.viewDidAppear();
    ASSERT_TRUE(discovery.client().isDiscoveringServers());
    const int den = avahi.publish({"Den", "_rdp._tcp", "3390"});
    ASSERT_TRUE(platform::runLoopUntil([&] { return tab.numberOfRows(1) == 1; }, 20ms, 20s));
    EXPECT_EQ(2, tab.numberOfSections());
    EXPECT_EQ("Den", tab.rowAt({1, 0}).text);
    EXPECT_TRUE(contains(display.take(), "insertSection 1"));

    avahi.unpublish(den);
    ASSERT_TRUE(platform::runLoopUntil([&] { return tab.numberOfRows(1) == 0; }, 20ms, 20s));
    EXPECT_EQ(1, tab.numberOfSections());
    EXPECT_TRUE(contains(display.take(), "deleteSection 1"));

    // A companion computer is listed under the name before its marker.
    avahi.publish(
        {"Office-PC (PellamConnect)", "_rdp._tcp", "3389", "type=PellamConnect", "os=win"});
    ASSERT_TRUE(platform::runLoopUntil([&] { return tab.numberOfRows(1) == 1; }, 20ms, 20s));
    EXPECT_EQ("Office-PC", tab.rowAt({1, 0}).text);

    tab.viewDidDisappear();
    EXPECT_FALSE(discovery.client().isDiscoveringServers());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// With the system bus up but no avahi-daemon on it, the tab's empty list says what to start,
// instead of a bare "No Computers"; with discovery switched off there is nothing to explain.
TEST_F(DiscoveredTabAvahi, WithoutTheDaemonTheTabSaysWhatToStart) {
    AvahiPeer avahi;
    if (avahi.status() == 3)
        GTEST_SKIP() << "this machine cannot run avahi-daemon here: " << avahi.output();
    ASSERT_EQ(0, avahi.status()) << avahi.output();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress().c_str(), 1);
    avahi.killDaemon();

    ServerManager& sm = start();
    DiscoveryHandoff discovery(
        [] { return false; }, [&](const DiscoveryHandoff::Records& r) { sm.serversDiscovered(r); });
    m_services.startLookingForBonjourServers = [&] { discovery.startLookingForBonjourServers(); };
    m_services.stopLookingForBonjourServers = [&] { discovery.stopLookingForBonjourServers(); };
    m_services.whyNotDiscovering = [&] { return discovery.whyNotDiscovering(); };
    BonjourServerTab tab(sm, m_center, m_services);
    RecordingDisplay display;
    tab.setDisplay(&display);

    tab.viewDidAppear();
    EXPECT_FALSE(discovery.client().isDiscoveringServers());
    EXPECT_TRUE(tab.emptyListText().contains(QStringLiteral("avahi-daemon")))
        << tab.emptyListText().toStdString();
    EXPECT_TRUE(contains(display.take(), "reload")) << "the list shows the reason at once";
    tab.viewDidDisappear();

    sm.setDoBonjourDiscovery(false);  // not looking: nothing to explain
    tab.viewDidAppear();
    EXPECT_EQ("No Computers", tab.emptyListText().toStdString());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace pellam::test
