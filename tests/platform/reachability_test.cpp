/*
 * Checks the reachability of hosts and addresses, and the monitor that watches one host. The
 * monitor is polled through update, which answers whether the status changed. Its notifier posts a
 * change notification on the thread that started it, to an observer registered on the default
 * notification center with the monitor as sender. Stopping the notifier ends the posts, even when
 * the watched host changes afterwards.
 */
#include "platform/network/Reachability.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <QThread>

#include "platform/network/ReachabilityMonitor.h"
#include "platform/system/NotificationCenter.h"
#include "platform/system/RunLoop.h"

using namespace pellam::platform;
using namespace std::chrono_literals;

// Every host here is the loopback or empty: the tests never reach beyond 127.0.0.1.
TEST(Reachability, HostsAndAddresses)
{
    const struct {
        const char* host;
        NetworkStatus expected;
    } kCases[] = {
        {"127.0.0.1", NetworkStatus::Reachable},
        {"localhost", NetworkStatus::Reachable},  // resolved from the hosts file
        {" 127.0.0.1 ", NetworkStatus::Reachable},
        {"", NetworkStatus::NotReachable},
        {"   ", NetworkStatus::NotReachable},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.host);
        // Spaces around a name are expected to be ignored, and a blank name is NotReachable.
        EXPECT_EQ(c.expected, Reachability::hostStatus(QString::fromLatin1(c.host)));
    }
    // A null address of length zero is NotReachable.
    EXPECT_EQ(NetworkStatus::NotReachable, Reachability::addressStatus(nullptr, 0));
    sockaddr_un unixAddress{};
    unixAddress.sun_family = AF_UNIX;
    // A Unix-domain address with only its family set is expected to be NotReachable.
    EXPECT_EQ(NetworkStatus::NotReachable,
              Reachability::addressStatus(reinterpret_cast<sockaddr*>(&unixAddress), sizeof unixAddress));
}

TEST(ReachabilityMonitor, UpdateReportsChangesOfTheWatchedHost)
{
    ReachabilityMonitor monitor;
    EXPECT_EQ(NetworkStatus::NotReachable, monitor.remoteHostStatus());  // before any check
    monitor.setHostToWatch(QStringLiteral("127.0.0.1"));
    // True because the status moved from the initial NotReachable to Reachable.
    EXPECT_TRUE(monitor.update());
    EXPECT_EQ(NetworkStatus::Reachable, monitor.remoteHostStatus());
    EXPECT_FALSE(monitor.update());  // nothing changed
    monitor.setHostToWatch(QString());
    // An empty host reads as NotReachable, which is a change from Reachable, so update answers
    // true again.
    EXPECT_TRUE(monitor.update());
    EXPECT_EQ(NetworkStatus::NotReachable, monitor.remoteHostStatus());
}

TEST(ReachabilityMonitor, NotifierPostsChangesOnStartingThreadUntilStopped)
{
    ReachabilityMonitor monitor;
    monitor.setHostToWatch(QStringLiteral("127.0.0.1"));
    int notes = 0;
    QThread* postedOn = nullptr;
    auto& center = NotificationCenter::defaultCenter();
    // Receives only the notes sent by this monitor; the returned id removes the observer at the
    // end.
    auto id = center.addObserver(
        QString::fromLatin1(ReachabilityMonitor::kChangedNotification),
        [&](const Notification&) {
            ++notes;
            postedOn = currentThread();
        },
        &monitor);

    // Polls every 20 ms. The first poll finds Reachable, a change from NotReachable, and that
    // makes the first note.
    monitor.startNotifier(20ms);
    ASSERT_TRUE(runLoopUntil([&] { return notes == 1; }, 100ms, 10s));
    // The notifier was started on the main thread, so its notes must arrive there.
    EXPECT_EQ(mainThread(), postedOn);
    EXPECT_EQ(NetworkStatus::Reachable, monitor.remoteHostStatus());

    monitor.setHostToWatch(QString());
    ASSERT_TRUE(runLoopUntil([&] { return notes == 2; }, 100ms, 10s));
    EXPECT_EQ(NetworkStatus::NotReachable, monitor.remoteHostStatus());

    monitor.stopNotifier();
    // This change would again be a change of status, but no note may come within the next 200 ms.
    monitor.setHostToWatch(QStringLiteral("127.0.0.1"));
    runLoopUntil([] { return false; }, 20ms, 200ms);
    EXPECT_EQ(2, notes);
    // The default center outlives this test, so the observer, whose closure refers to locals, is
    // removed.
    center.removeObserver(id);
}
