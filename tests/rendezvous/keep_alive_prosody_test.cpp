// The keep-alive and the lost-connection check of a signed-in client, on short intervals: a space
// goes out after a quiet interval, and when the server stops answering altogether (prosody frozen
// with SIGSTOP) the XMPP ping reports the connection lost.
#include <atomic>
#include <future>

#include <gtest/gtest.h>
#include <signal.h>

#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/xmpp/PingTask.h"
#include "rendezvous/xmpp/XmppPingTask.h"
#include "rendezvous/xmpp_test_login.h"

namespace pellam::test {
namespace {

TEST(KeepAlive, SpaceAfterSilenceAndLostConnectionWhenTheServerFreezes) {
    Prosody prosody;
    ASSERT_TRUE(prosody.isRunning());
    XmppTestLogin alice;
    alice.login(XmppTestLogin::settings("alice", Prosody::kPassword, prosody.domain(),
                                        prosody.port(), prosody.caFile()));
    ASSERT_TRUE(alice.waitForState(XmppEngine::STATE_OPEN));

    SlotOwner slots;
    std::promise<void> space;
    std::atomic<bool> spaceSeen = false;
    std::promise<void> lost;
    alice.onWorker([&] {
        alice.client().SignalLogOutput.connect(&slots, [&](const char* data, int length) {
            if (length == 1 && data[0] == ' ' && !spaceSeen.exchange(true))
                space.set_value();
        });
        (new PingTask(alice.pump().client(), 1))->Start();
        auto* ping = new XmppPingTask(alice.pump().client(), 1, 1);
        ping->SignalConnectionLost.connect(&slots, [&] { lost.set_value(); });
        ping->Start();
    });
    ASSERT_EQ(std::future_status::ready, space.get_future().wait_for(kHangGuard));
    alice.onWorker([&] { alice.client().SignalLogOutput.disconnect(&slots); });

    // The server answers the ping while it runs; frozen, it answers nothing.
    auto lostNotice = lost.get_future();
    ASSERT_EQ(0, ::kill(prosody.pid(), SIGSTOP));
    const auto status = lostNotice.wait_for(kHangGuard);
    ::kill(prosody.pid(), SIGCONT);
    EXPECT_EQ(std::future_status::ready, status);
    alice.onWorker([&] { slots.disconnectSlots(); });
}

}  // namespace
}  // namespace pellam::test
