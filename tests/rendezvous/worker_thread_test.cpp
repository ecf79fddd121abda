// The worker thread's messages: order, waiting with a bound, delays, disposal and quitting.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/runtime/WorkerThread.h"
#include "test_gate.h"

namespace pellam::rendezvous {
namespace {

// Bound on every wait in these tests, 20 seconds, so a broken worker fails a test instead of
// hanging it.
constexpr Millis kHangGuard{20'000};

using test::Gate;

TEST(WorkerThread, PostedMessagesRunInOrderAndAlwaysQueue)
{
    WorkerThread worker;
    ASSERT_TRUE(worker.start());
    // A second start on a worker that is already running returns false.
    EXPECT_FALSE(worker.start());
    std::vector<int> order;  // touched only on the worker, read after a send
    for (int i = 0; i < 3; ++i)
        worker.post([&, i] { order.push_back(i); });
    worker.post([&] {
        worker.post([&] { order.push_back(5); });  // queued behind the message below
        order.push_back(3);
    });
    worker.post([&] { order.push_back(4); });
    // Two sends are needed. Message 3 posts 5 while it runs, and that can happen before or after
    // this first send is queued. The second send always queues after 5, so by the time it returns,
    // all six have run.
    ASSERT_TRUE(worker.send([] {}, kHangGuard));
    ASSERT_TRUE(worker.send([] {}, kHangGuard));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(WorkerThread, SendRunsAtOnceOnTheWorkerAndWaitsElsewhere)
{
    WorkerThread worker;
    worker.start();
    bool onWorker = false;
    int value = 0;
    // send runs the callable on the worker and returns only once it has finished, so value and
    // onWorker can be read at once on the caller.
    ASSERT_TRUE(worker.send([&] { onWorker = worker.isCurrent(); value = 1; }, kHangGuard));
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(worker.isCurrent());

    std::vector<int> order;
    worker.send([&] {
        worker.post([&] { order.push_back(2); });
        worker.send([&] { order.push_back(1); }, Millis(0));  // nested: runs in place, no wait on itself
    }, kHangGuard);
    // This empty send queues behind the message posted at 377, so order is complete when it
    // returns.
    worker.send([] {}, kHangGuard);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(WorkerThread, SendThatCannotStartInTimeNeverRuns)
{
    WorkerThread worker;
    worker.start();
    Gate gate;
    // Blocks the worker until the gate opens, so the send below cannot start within its 50 ms.
    worker.post([&] { gate.wait(); });
    std::atomic<bool> ran = false;
    {
        int onCallerStack = 0;
        // The callable writes to a local that goes out of scope right after, so a send that timed
        // out must never run it later.
        EXPECT_FALSE(worker.send([&] { ran = true; onCallerStack = 1; }, Millis(50)));
    }
    gate.open();
    // Queued behind anything left over, this send returns only after a stale copy of the timed-out
    // call would have run.
    ASSERT_TRUE(worker.send([] {}, kHangGuard));
    EXPECT_FALSE(ran);
}

TEST(WorkerThread, SendToAThreadThatIsNotRunningFailsAtOnce)
{
    WorkerThread idle;
    // A worker that was never started refuses send; FAIL would fire only if the callable ran.
    EXPECT_FALSE(idle.send([] { FAIL(); }, kHangGuard));
    WorkerThread ended;
    ended.start();
    ended.quit();
    // join returns true once the thread has ended within the bound.
    ASSERT_TRUE(ended.join(kHangGuard));
    EXPECT_FALSE(ended.isRunning());
    EXPECT_FALSE(ended.send([] { FAIL(); }, kHangGuard));
}

TEST(WorkerThread, DelayedCallsRunUnlessCancelled)
{
    WorkerThread worker;
    worker.start();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ran;
    auto record = [&](int id) {
        std::lock_guard lock(mutex);
        ran.push_back(id);
        changed.notify_all();
    };
    // The two delayed calls may be recorded in either order, which is why ran is sorted before the
    // check.
    auto later = worker.postDelayed(Millis(30), [&] { record(2); });
    auto sooner = worker.postDelayed(Millis(0), [&] { record(1); });
    std::unique_ptr<WorkerThread::DelayedCall> cancelled;
    // Due at once, but cancelled (or destroyed) on the worker before the loop sees it again.
    worker.send([&] {
        cancelled = worker.postDelayed(Millis(0), [&] { record(3); });
        cancelled->cancel();
        // dropped is destroyed at the end of this lambda; since only 1 and 2 ever run, destroying
        // the handle cancels the call as cancel does.
        auto dropped = worker.postDelayed(Millis(0), [&] { record(4); });
    }, kHangGuard);
    EXPECT_FALSE(cancelled->isPending());
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kHangGuard, [&] { return ran.size() == 2; }));
    lock.unlock();
    // Gives any call that escaped cancellation a chance to run before the result is checked.
    worker.send([] {}, kHangGuard);
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(later->isPending());
}

TEST(WorkerThread, DisposeDeletesAfterEarlierMessagesOnTheWorker)
{
    struct Tracked {
        explicit Tracked(std::vector<std::string>& log, const WorkerThread& worker) : log(log), worker(worker) {}
        ~Tracked() { log.push_back(worker.isCurrent() ? "deleted on worker" : "deleted elsewhere"); }
        std::vector<std::string>& log;
        const WorkerThread& worker;
    };
    WorkerThread worker;
    worker.start();
    std::vector<std::string> log;
    worker.post([&] { log.push_back("earlier"); });
    // The worker takes ownership. The destructor logs which thread it ran on, and the expected log
    // shows it ran on the worker, between the messages posted before and after.
    worker.dispose(std::make_unique<Tracked>(log, worker));
    worker.post([&] { log.push_back("later"); });
    worker.send([] {}, kHangGuard);
    EXPECT_EQ(log, (std::vector<std::string>{"earlier", "deleted on worker", "later"}));
}

TEST(WorkerThread, QuitRunsWhatWasPostedBeforeAndNothingAfter)
{
    std::atomic<int> ran = 0;
    WorkerThread worker;
    worker.start();
    Gate gate;
    worker.post([&] { gate.wait(); ++ran; });
    worker.post([&] { ++ran; });
    // The two messages posted before quit still run, and the one posted after never does, so ran
    // ends at 2 and not 102.
    worker.quit();
    worker.post([&] { ran += 100; });
    gate.open();
    ASSERT_TRUE(worker.join(kHangGuard));
    EXPECT_EQ(ran, 2);
}

TEST(WorkerThread, JoinIsBoundedWhileAMessageRuns)
{
    WorkerThread worker;
    worker.start();
    Gate gate;
    worker.post([&] { gate.wait(); });
    worker.quit();
    // While the gated message blocks the worker, a 20 ms join returns false; once the gate opens,
    // the thread can end.
    EXPECT_FALSE(worker.join(Millis(20)));
    gate.open();
    EXPECT_TRUE(worker.join(kHangGuard));
}

}  // namespace
}  // namespace pellam::rendezvous
