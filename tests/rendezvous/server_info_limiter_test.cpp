// Server-information queries per computer: at most one in flight and one started per interval;
// requests in between fold into one later query instead of being lost.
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

TEST(ServerInfoQueries, FollowsABoundedNumberOfComputers) {
    ServerInfoQueryLimiter limiter;
    const Clock::time_point t0{};
    for (std::size_t i = 0; i < ServerInfoQueryLimiter::kMaxComputers; ++i)
        ASSERT_TRUE(limiter.request("c" + std::to_string(i), t0));
    EXPECT_FALSE(limiter.request("one-more", t0));
    limiter.clear();
    EXPECT_TRUE(limiter.request("one-more", t0));
}

}  // namespace
}  // namespace pellam::rendezvous
