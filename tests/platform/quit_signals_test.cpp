// The quit signals: SIGTERM, SIGINT and SIGHUP each become one call of quit on the main thread's
// loop (not in the handler), including one sent from another thread; a signal the program was
// started with ignored stays ignored; one notifier at a time; going gives every signal its earlier
// action back.
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/system/QuitSignalNotifier.h"
#include "platform/system/RunLoop.h"

using namespace pellam::platform;
using namespace std::chrono_literals;

namespace {

void (*handlerOf(int signal))(int) {
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

TEST(QuitSignals, EachSignalQuitsOnTheLoopOnce) {
    for (const int signal : QuitSignalNotifier::kSignals) {
        SCOPED_TRACE(strsignal(signal));
        ::signal(signal, SIG_DFL);  // a test run in the background may have inherited SIG_IGN
        int quits = 0;
        const std::thread::id main = std::this_thread::get_id();
        bool onMain = false;
        QuitSignalNotifier notifier([&] {
            ++quits;
            onMain = std::this_thread::get_id() == main;
        });
        ASSERT_TRUE(notifier.isInstalled());
        // Sent by another thread, as a process-directed signal may be handled by any thread.
        std::thread([signal] { ::kill(::getpid(), signal); }).join();
        EXPECT_EQ(0, quits) << "the handler itself does nothing";
        ASSERT_TRUE(runLoopUntil([&] { return quits > 0; }, 20ms, 10s));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(1, quits);
    }
}

TEST(QuitSignals, AnIgnoredSignalStaysIgnoredAndEveryActionComesBack) {
    ::signal(SIGHUP, SIG_IGN);
    const auto termBefore = handlerOf(SIGTERM);
    {
        QuitSignalNotifier notifier([] {});
        ASSERT_TRUE(notifier.isInstalled());
        EXPECT_EQ(SIG_IGN, handlerOf(SIGHUP))
            << "started under nohup: the terminal's end is not ours";
        EXPECT_NE(termBefore, handlerOf(SIGTERM));

        QuitSignalNotifier second([] {});
        EXPECT_FALSE(second.isInstalled()) << "one notifier at a time";
    }
    EXPECT_EQ(SIG_IGN, handlerOf(SIGHUP));
    EXPECT_EQ(termBefore, handlerOf(SIGTERM));
    ::signal(SIGHUP, SIG_DFL);
}

}  // namespace
