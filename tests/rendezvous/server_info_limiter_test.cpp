// Server-information queries per computer: at most one in flight and one started per interval;
// requests in between fold into one later query instead of being lost. Computers that went
// offline are forgotten, so any number may come and go, with a bounded number followed at once.
#include <gtest/gtest.h>

#include "rendezvous/ServerInfoQueryLimiter.h"

namespace pellam::rendezvous {
namespace {

using Clock = ServerInfoQueryLimiter::Clock;
constexpr auto kInterval = ServerInfoQueryLimiter::kMinInterval;

TEST(ServerInfoQueries, OneInFlightAndOnePerIntervalPerComputer) {
    ServerInfoQueryLimiter limiter;
    const Clock::time_point t0{};
    EXPECT_TRUE(limiter.request("office", t0));
    EXPECT_TRUE(limiter.request("den", t0)) << "each computer has its own query";
    EXPECT_FALSE(limiter.request("office", t0 + kInterval * 3)) << "one in flight already";
    EXPECT_FALSE(limiter.request("office", t0 + kInterval * 3)) << "folded again";
    EXPECT_FALSE(limiter.nextDue()) << "waits for the query in flight";

    limiter.finished("office");
    ASSERT_TRUE(limiter.nextDue());
    EXPECT_EQ(t0 + kInterval, *limiter.nextDue()) << "due since the interval passed";
    EXPECT_EQ(std::vector<std::string>{"office"}, limiter.takeDue(t0 + kInterval * 3));
    EXPECT_TRUE(limiter.takeDue(t0 + kInterval * 10).empty()) << "the folded requests made one";

    limiter.finished("office");
    const Clock::time_point t1 = t0 + kInterval * 3;
    EXPECT_FALSE(limiter.request("office", t1 + kInterval / 2)) << "too soon after the last";
    EXPECT_EQ(t1 + kInterval, *limiter.nextDue());
    EXPECT_TRUE(limiter.takeDue(t1 + kInterval / 2).empty());
    EXPECT_EQ(std::vector<std::string>{"office"}, limiter.takeDue(t1 + kInterval));
    limiter.finished("office");
    EXPECT_TRUE(limiter.request("office", t1 + kInterval * 2)) << "quiet long enough: at once";
}

TEST(ServerInfoQueries, FollowsABoundedNumberOfComputersPresentAtOnce) {
    ServerInfoQueryLimiter limiter;
    const Clock::time_point t0{};
    const std::size_t max = ServerInfoQueryLimiter::kMaxComputers;
    for (std::size_t i = 0; i < max; ++i) ASSERT_TRUE(limiter.request("c" + std::to_string(i), t0));
    EXPECT_FALSE(limiter.request("one-more", t0)) << "a flood of resources stops here";
    limiter.finished("c0");
    limiter.forget("c0");
    EXPECT_TRUE(limiter.request("one-more", t0)) << "c0 went offline: its place is free";
    EXPECT_FALSE(limiter.request("another", t0));

    // A computer that goes offline with its query in flight is followed until that query ends.
    limiter.forget("c1");
    EXPECT_FALSE(limiter.request("another", t0));
    limiter.finished("c1");
    EXPECT_TRUE(limiter.request("another", t0));

    limiter.clear();
    EXPECT_TRUE(limiter.request("c1", t0));
}

TEST(ServerInfoQueries, ComputersComeAndGoAllAlongASignIn) {
    // Three times as many computers as are followed at once arrive, are asked, and leave, some
    // with their query still in flight and some with a request folded: every one is asked once,
    // at once, and nothing of one that left is due later.
    ServerInfoQueryLimiter limiter;
    Clock::time_point now{};
    for (std::size_t i = 0; i < 3 * ServerInfoQueryLimiter::kMaxComputers; ++i) {
        const std::string computer = "alice@xmpp.test/srv_rdp_" + std::to_string(i);
        ASSERT_TRUE(limiter.request(computer, now)) << computer;
        switch (i % 3) {
            case 0:  // answered, then offline
                limiter.finished(computer);
                limiter.forget(computer);
                break;
            case 1:  // offline before the answer, which comes later
                limiter.forget(computer);
                limiter.finished(computer);
                break;
            case 2:  // asked again while in flight, then offline
                EXPECT_FALSE(limiter.request(computer, now));
                limiter.finished(computer);
                limiter.forget(computer);
                break;
        }
        now += kInterval / 10;
    }
    EXPECT_FALSE(limiter.nextDue());
    EXPECT_TRUE(limiter.takeDue(now + kInterval).empty());
}

TEST(ServerInfoQueries, AComputerBackBeforeItsQueryEndedIsAskedAgainOnce) {
    ServerInfoQueryLimiter limiter;
    const Clock::time_point t0{};
    ASSERT_TRUE(limiter.request("office", t0));
    limiter.forget("office");
    EXPECT_FALSE(limiter.request("office", t0 + kInterval)) << "its old query is still in flight";
    limiter.finished("office");
    EXPECT_EQ(std::vector<std::string>{"office"}, limiter.takeDue(t0 + kInterval));
}

}  // namespace
}  // namespace pellam::rendezvous
