#include "platform/system/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QThread>

using namespace pellam::platform;
using namespace std::chrono_literals;

namespace {

// Runs fn on thread and waits for it; the test fails when the call does not run.
void onThread(QThread* thread, std::function<void()> fn)
{
    ASSERT_TRUE(performOnThread(thread, std::move(fn), Wait::UntilDone));
}

}  // namespace

TEST(PerformOnThread, WaitingCallToOwnThreadRunsAtOnce)
{
    // On the main thread and on a loop thread: a queued call that blocked on itself would never run
    // and would answer false at the bound.
    LoopThread worker("worker");
    worker.start();
    for (QThread* thread : {mainThread(), worker.thread()}) {
        std::atomic<bool> ranInline = false;
        std::atomic<bool> answer = false;
        onThread(thread, [&] {
            bool ran = false;
            answer = performOnThread(currentThread(), [&] { ran = true; }, Wait::UntilDone, 2s);
            ranInline = ran;
        });
        EXPECT_TRUE(answer);
        EXPECT_TRUE(ranInline);
    }
}

TEST(PerformOnThread, CallWithoutWaitingIsQueuedEvenToOwnThread)
{
    bool ran = false;
    ASSERT_TRUE(performOnThread(currentThread(), [&] { ran = true; }));
    EXPECT_FALSE(ran);  // not run inside the caller
    EXPECT_TRUE(runLoopUntil([&] { return ran; }, 100ms, 5s));
}

TEST(PerformOnThread, CallsToOneThreadRunInOrderSent)
{
    LoopThread worker("worker");
    worker.start();
    for (QThread* target : {worker.thread(), mainThread()}) {
        std::vector<int> seen;  // touched only on the target thread
        std::vector<int> sent;
        auto sender = [&] {
            for (int i = 0; i < 500; ++i) {
                sent.push_back(i);
                // Mixed waiting and queued calls share one queue.
                Wait wait = i % 7 == 0 ? Wait::UntilDone : Wait::No;
                ASSERT_TRUE(performOnThread(target, [&seen, i] { seen.push_back(i); }, wait));
            }
        };
        std::atomic<bool> senderDone = false;
        std::thread t([&] {
            sender();
            senderDone = true;
        });
        if (target == mainThread()) {
            EXPECT_TRUE(runLoopUntil([&] { return senderDone.load(); }, 100ms, 20s));
            EXPECT_TRUE(runLoopUntil([&] { return seen.size() == 500; }, 100ms, 5s));
            t.join();
        } else {
            t.join();
            onThread(target, [] {});  // everything sent before this has run
        }
        EXPECT_EQ(sent, seen);
    }
}

TEST(PerformOnThread, WaitingCallSeesResultAndRunsOnTarget)
{
    LoopThread worker("worker");
    worker.start();
    QThread* ranOn = nullptr;
    int value = 0;
    onThread(worker.thread(), [&] {
        ranOn = currentThread();
        value = 42;
    });
    EXPECT_EQ(worker.thread(), ranOn);
    EXPECT_EQ(42, value);
}

TEST(PerformOnThread, WaitEndsAtBoundWhenTargetIsBusy)
{
    LoopThread worker("worker");
    worker.start();
    std::atomic<bool> release = false;
    ASSERT_TRUE(performOnThread(worker.thread(), [&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    }));
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(performOnThread(worker.thread(), [ran] { *ran = true; }, Wait::UntilDone, 200ms));
    release = true;
    onThread(worker.thread(), [] {});
    EXPECT_TRUE(*ran);  // the late call still ran, after the caller gave up
}

TEST(PerformOnThread, FalseWithoutRunningLoop)
{
    LoopThread worker("worker");
    EXPECT_FALSE(performOnThread(worker.thread(), [] {}));
    EXPECT_FALSE(performOnThread(worker.thread(), [] {}, Wait::UntilDone, 100ms));
    worker.start();
    EXPECT_TRUE(performOnThread(worker.thread(), [] {}, Wait::UntilDone));
    worker.quit();
    ASSERT_TRUE(worker.wait());
    EXPECT_FALSE(worker.isRunning());
    EXPECT_FALSE(performOnThread(worker.thread(), [] {}, Wait::UntilDone, 100ms));
    EXPECT_FALSE(performOnThread(nullptr, [] {}));

    // A thread without an event loop of its own.
    std::thread plain([] { EXPECT_FALSE(performOnThread(currentThread(), [] {})); });
    plain.join();
}

TEST(PerformOnThread, WaitingCallDroppedWhenLoopEndsAnswersFalse)
{
    // The loop quits while a waiting call is queued behind the running one: the caller learns at
    // once that its call will never run, instead of waiting out its bound.
    LoopThread worker("worker");
    worker.start();
    std::atomic<bool> running = false;
    std::atomic<bool> queued = false;
    ASSERT_TRUE(performOnThread(worker.thread(), [&] {
        running = true;  // calls posted from now on come after this batch of the loop
        while (!queued)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);  // let the waiting call reach the queue
        worker.quit();
    }));
    bool ran = false;
    std::atomic<bool> answer = true;
    std::thread caller([&] {
        while (!running)
            std::this_thread::sleep_for(1ms);
        queued = true;
        answer = performOnThread(worker.thread(), [&] { ran = true; }, Wait::UntilDone, 60s);
    });
    caller.join();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(worker.wait());
}

TEST(PerformOnThread, WorksForPlainQThreadAndMainThreadFromWorker)
{
    QThread plain;
    plain.start();
    // A QThread makes its event dispatcher as it starts; calls are accepted from then on.
    while (!plain.eventDispatcher())
        std::this_thread::sleep_for(1ms);
    std::atomic<QThread*> ranOn = nullptr;
    EXPECT_TRUE(performOnThread(&plain, [&] { ranOn = currentThread(); }, Wait::UntilDone));
    EXPECT_EQ(&plain, ranOn.load());
    plain.quit();
    ASSERT_TRUE(plain.wait(10000));
    EXPECT_FALSE(performOnThread(&plain, [] {}));

    // A worker waiting on the main thread while the main thread runs its loop.
    LoopThread worker("worker");
    worker.start();
    std::atomic<bool> answered = false;
    std::atomic<QThread*> mainRanOn = nullptr;
    ASSERT_TRUE(performOnThread(worker.thread(), [&] {
        performOnThread(mainThread(), [&] { mainRanOn = currentThread(); }, Wait::UntilDone, 5s);
        answered = true;
    }));
    EXPECT_TRUE(runLoopUntil([&] { return answered.load(); }, 100ms, 10s));
    EXPECT_EQ(mainThread(), mainRanOn.load());
}

TEST(Timer, OneShotFiresOnceAndRepeatingRepeats)
{
    int once = 0;
    int repeats = 0;
    auto single = Timer::singleShot(1ms, [&] { ++once; });
    auto repeating = Timer::repeating(1ms, [&] { ++repeats; });
    EXPECT_TRUE(runLoopUntil([&] { return repeats >= 5; }, 100ms, 10s));
    EXPECT_EQ(1, once);
    EXPECT_FALSE(single->isActive());
    EXPECT_TRUE(repeating->isActive());
}

TEST(Timer, NothingFiresAfterCancel)
{
    // Cancelled from inside its own callback.
    int count = 0;
    std::unique_ptr<Timer> timer;
    timer = Timer::repeating(1ms, [&] {
        if (++count == 3)
            timer->cancel();
    });
    // Cancelled when already due but not yet delivered.
    bool dueFired = false;
    auto due = Timer::singleShot(0ms, [&] { dueFired = true; });
    std::this_thread::sleep_for(20ms);
    due->cancel();
    EXPECT_FALSE(due->isActive());
    // Destroyed before it fires.
    bool destroyedFired = false;
    auto destroyed = Timer::singleShot(0ms, [&] { destroyedFired = true; });
    destroyed.reset();

    EXPECT_TRUE(runLoopUntil([&] { return count >= 3; }, 100ms, 10s));
    runLoopUntil([] { return false; }, 10ms, 200ms);
    EXPECT_EQ(3, count);
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(dueFired);
    EXPECT_FALSE(destroyedFired);
}

TEST(Timer, CallbackMayDestroyItsTimer)
{
    int count = 0;
    std::unique_ptr<Timer> timer = Timer::repeating(1ms, [&] {
        ++count;
        timer.reset();
    });
    EXPECT_TRUE(runLoopUntil([&] { return !timer; }, 100ms, 10s));
    runLoopUntil([] { return false; }, 10ms, 100ms);
    EXPECT_EQ(1, count);
}

TEST(Timer, FiresOnThreadThatMadeIt)
{
    LoopThread worker("worker");
    worker.start();
    std::unique_ptr<Timer> timer;
    std::atomic<QThread*> firedOn = nullptr;
    onThread(worker.thread(), [&] {
        timer = Timer::singleShot(1ms, [&] { firedOn = currentThread(); });
    });
    EXPECT_TRUE(runLoopUntil([&] { return firedOn.load() != nullptr; }, 100ms, 10s));
    EXPECT_EQ(worker.thread(), firedOn.load());
    onThread(worker.thread(), [&] { timer.reset(); });
}

TEST(Timer, CancelFromAnotherThreadStopsItsCallbacks)
{
    LoopThread worker("worker");
    worker.start();
    std::unique_ptr<Timer> timer;
    std::atomic<int> count = 0;
    onThread(worker.thread(), [&] { timer = Timer::repeating(1ms, [&] { ++count; }); });
    EXPECT_TRUE(runLoopUntil([&] { return count >= 2; }, 100ms, 10s));
    timer->cancel();
    int atCancel = count;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(atCancel, count.load());
    EXPECT_FALSE(timer->isActive());
    onThread(worker.thread(), [&] { timer.reset(); });
}

// Made in a process with a descriptor to spare, and in one without (the timer then goes through
// the event loop).
class ArmableTimerTest : public testing::TestWithParam<bool> {};

TEST_P(ArmableTimerTest, ArmedFromAnyThreadCallsBackOnceOnItsOwn)
{
    const bool outOfDescriptors = GetParam();
    std::atomic<int> calls = 0;
    std::atomic<QThread*> ranOn = nullptr;
    std::optional<ArmableTimer> timer;
    {
        rlimit limit{};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
        if (outOfDescriptors) {
            const int lowestFree = ::dup(0);
            ASSERT_GE(lowestFree, 0);
            ::close(lowestFree);
            rlimit none = limit;
            none.rlim_cur = static_cast<rlim_t>(lowestFree);
            ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &none));
        }
        timer.emplace([&] {
            ++calls;
            ranOn = currentThread();
        });
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &limit));
    }

    // A later arm moves the deadline, here nearer.
    std::thread([&] {
        timer->arm(10s);
        timer->arm(1ms);
    }).join();
    EXPECT_TRUE(runLoopUntil([&] { return calls == 1; }, 10ms, 5s));
    EXPECT_EQ(mainThread(), ranOn.load());
    runLoopUntil([] { return false; }, 10ms, 100ms);
    EXPECT_EQ(1, calls) << "one-shot";

    timer->arm(0ms);
    EXPECT_TRUE(runLoopUntil([&] { return calls == 2; }, 10ms, 5s));

    // Destroyed while armed, even past its deadline: no call.
    timer->arm(0ms);
    std::this_thread::sleep_for(20ms);
    timer.reset();
    runLoopUntil([] { return false; }, 10ms, 100ms);
    EXPECT_EQ(2, calls);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ArmableTimerTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "NoneSpare" : "OneSpare"; });

TEST(SocketWatcher, CallsWhenReadableUntilDisabled)
{
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    int reads = 0;
    SocketWatcher watcher(fds[0], SocketWatcher::Kind::Read, [&] {
        char c;
        if (::read(fds[0], &c, 1) == 1)
            ++reads;
    });
    bool writable = false;
    SocketWatcher writer(fds[1], SocketWatcher::Kind::Write, [&] { writable = true; });
    EXPECT_TRUE(runLoopUntil([&] { return writable; }, 100ms, 5s));
    writer.setEnabled(false);
    EXPECT_FALSE(writer.isEnabled());

    ASSERT_EQ(1, ::write(fds[1], "a", 1));
    EXPECT_TRUE(runLoopUntil([&] { return reads == 1; }, 100ms, 5s));

    watcher.setEnabled(false);
    ASSERT_EQ(1, ::write(fds[1], "b", 1));
    runLoopUntil([] { return false; }, 10ms, 100ms);
    EXPECT_EQ(1, reads);
    watcher.setEnabled(true);
    EXPECT_TRUE(runLoopUntil([&] { return reads == 2; }, 100ms, 5s));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RunLoopUntil, AnswersWhetherTheConditionHeld)
{
    EXPECT_FALSE(runLoopUntil([] { return false; }, 10ms, 50ms));
    EXPECT_TRUE(runLoopUntil([] { return true; }, 100ms, 0ms));

    // A condition changed by another thread, without any event on this loop, is still seen.
    std::atomic<bool> flag = false;
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        flag = true;
    });
    EXPECT_TRUE(runLoopUntil([&] { return flag.load(); }, 100ms, 10s));
    setter.join();
}
