// Reconnection after an unexpected close: waits that double from 10 s up to 180 s, reset by a
// sign-on; no new attempt after a close that signing in again cannot mend; a due attempt signs in
// only while disconnected and with a saved login.
#include <gtest/gtest.h>

#include "rendezvous/ReconnectManager.h"

namespace pellam::rendezvous {
namespace {

class Target : public ReconnectTarget {
public:
    Signal<int, int, const SignInFailure&>& closeSignal() override { return close; }
    Signal<>& signOnSignal() override { return signOn; }
    int engineState() const override { return state; }
    bool hasSavedLogin() const override { return saved; }
    void loginWithSavedSettings() override { ++logins; }

    Signal<int, int, const SignInFailure&> close;
    Signal<> signOn;
    int state = 4;
    bool saved = true;
    int logins = 0;
};

using std::chrono::seconds;

// The worker is never started: the delayed attempts are only scheduled on its context.
struct ReconnectFixture : ::testing::Test {
    WorkerThread worker;
    Target target;
    ReconnectManager manager{worker};
    void SetUp() override { manager.ReconnectOnDisconnect(&target); }
};

TEST_F(ReconnectFixture, DelaysDoubleUpToTheLongestAndSignOnResets) {
    const seconds kExpected[] = {seconds(20),  seconds(40),  seconds(80),
                                 seconds(160), seconds(180), seconds(180)};
    for (const seconds expected : kExpected) {
        target.close.emit(11, 0, {});  // network time-out
        EXPECT_TRUE(manager.isReconnectScheduled());
        EXPECT_EQ(manager.lastReconnectionDelay(), expected);
    }
    target.signOn.emit();
    EXPECT_EQ(manager.lastReconnectionDelay(), seconds(10));
}

TEST_F(ReconnectFixture, WhichClosesTryAgain) {
    const struct {
        int error;
        int subcode;
        bool retries;
    } kCases[] = {
        {0, 0, false},   // closed on request
        {4, 0, false},   // credentials rejected
        {12, 0, false},  // no user name at the provider
        {13, 6, false},  // configuration fetch stopped by a sign-out
        {13, 8, true},   // configuration fetch failed otherwise
        {14, 0, true},   // unusable configuration
        {8, 0, true},    // connection closed
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.error << "/" << c.subcode);
        target.close.emit(10, 0, {});  // something pending, with a doubled delay
        target.close.emit(c.error, c.subcode, {});
        EXPECT_EQ(manager.isReconnectScheduled(), c.retries);
        EXPECT_EQ(manager.lastReconnectionDelay() == seconds(10), !c.retries);
        target.close.emit(0, 0, {});
    }
}

TEST_F(ReconnectFixture, DueAttemptSignsInOnlyWhenItCan) {
    const struct {
        int state;
        bool saved;
        bool logsIn;
    } kCases[] = {
        {0, true, true}, {4, true, true}, {1, true, false}, {3, true, false}, {4, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.saved);
        target.state = c.state;
        target.saved = c.saved;
        target.logins = 0;
        manager.OnMessage();
        EXPECT_EQ(target.logins, c.logsIn ? 1 : 0);
    }
}

}  // namespace
}  // namespace pellam::rendezvous
