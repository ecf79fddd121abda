/*
 * Runs a GLib main loop on its own thread and feeds it closures through a mutex-guarded deque that
 * a custom GSource drains. The owner and the thread share one Queue through a shared_ptr, so a
 * thread detached by the destructor still holds its context, loop and messages. post(), quit() and
 * send() append to the deque and wake the context. send() wraps its closure in a shared Call whose
 * stage lets a caller that timed out abandon it before it starts. Delayed calls are timeout
 * sources attached to the same context.
 */
#include "rendezvous/runtime/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <glib.h>

namespace pellam::rendezvous {

namespace {

// How long the destructor waits for a thread that is still busy before leaving it to finish alone.
constexpr Millis kDestructorJoinBound{10'000};

}  // namespace

// The state shared by the owner and the thread, so that a thread left running by the destructor
// still finds its context and queue.
struct WorkerThread::Queue {
    // A GLib source that is ready while messages wait.
    struct Source {
        GSource base;
        Queue* queue;
    };

    Queue()
    {
        context = g_main_context_new();
        loop = g_main_loop_new(context, FALSE);
        // prepare and check both report waiting messages, and the timeout of -1 lets the loop
        // sleep until enqueue's g_main_context_wakeup; the struct is allocated at sizeof(Source)
        // so the queue pointer fits after the GSource header.
        static GSourceFuncs funcs = {&Queue::prepare, &Queue::check, &Queue::dispatch, nullptr, nullptr,
                                     nullptr};
        source = g_source_new(&funcs, sizeof(Source));
        // GSource is Source's first member, so the GSource pointer casts to the Source that holds
        // the queue pointer.
        reinterpret_cast<Source*>(source)->queue = this;
        g_source_attach(source, context);
    }
    ~Queue()
    {
        g_source_destroy(source);
        g_source_unref(source);
        // Clears the closures still queued (such as objects handed to dispose()) while the context
        // and loop still exist.
        messages.clear();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Appends fn unless the loop has been told to quit; false when fn was dropped. The last
    // message is the one that quits: nothing queued after it would ever run.
    bool enqueue(std::function<void()>& fn, bool last = false)
    {
        {
            std::lock_guard lock(mutex);
            // A dropped fn is not moved from, so it is destroyed by the caller's own function on
            // the posting thread.
            if (quitting)
                return false;
            messages.push_back(std::move(fn));
            quitting = last;
        }
        g_main_context_wakeup(context);
        return true;
    }

    bool hasMessages()
    {
        std::lock_guard lock(mutex);
        return !messages.empty();
    }

    static gboolean prepare(GSource* source, gint* timeout)
    {
        *timeout = -1;
        return reinterpret_cast<Source*>(source)->queue->hasMessages();
    }
    static gboolean check(GSource* source) { return reinterpret_cast<Source*>(source)->queue->hasMessages(); }
    // Runs the messages that were queued when the dispatch began; those they post wait for the next
    // round, so sockets and timers are served between them.
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer)
    {
        Queue* queue = reinterpret_cast<Source*>(source)->queue;
        std::size_t count;
        {
            std::lock_guard lock(queue->mutex);
            // Snapshots the count: with 3 queued, where the first posts 2 more, this round runs 3
            // and check() reports the other 2 for the next round.
            count = queue->messages.size();
        }
        for (; count > 0; --count) {
            std::function<void()> message;
            {
                std::lock_guard lock(queue->mutex);
                if (queue->messages.empty())
                    break;
                // The message runs outside the lock, so it may post without deadlocking.
                message = std::move(queue->messages.front());
                queue->messages.pop_front();
            }
            message();
        }
        return G_SOURCE_CONTINUE;
    }

    GMainContext* context;
    GMainLoop* loop;
    GSource* source;
    std::mutex mutex;
    std::condition_variable finishedChanged;
    std::deque<std::function<void()>> messages;
    bool quitting = false;
    bool started = false;
    bool finished = false;
    // Default-constructed before start(), and that id equals no running thread's, so isCurrent()
    // is false everywhere until the thread sets it.
    std::atomic<std::thread::id> threadId{};
};

WorkerThread::DelayedCall::~DelayedCall()
{
    cancel();
    // Drops the reference g_timeout_source_new returned; cancel() first removes the source from
    // the context.
    g_source_unref(m_source);
}

void WorkerThread::DelayedCall::cancel()
{
    g_source_destroy(m_source);
}

bool WorkerThread::DelayedCall::isPending() const
{
    return !g_source_is_destroyed(m_source);
}

WorkerThread::WorkerThread() : m_queue(std::make_shared<Queue>()) {}

WorkerThread::~WorkerThread()
{
    quit();
    // Detaches only after a timed-out join; the detached thread keeps the Queue through its
    // captured shared_ptr.
    if (!join(kDestructorJoinBound) && m_thread.joinable())
        m_thread.detach();
}

bool WorkerThread::start()
{
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->started)
            return false;
        m_queue->started = true;
    }
    m_thread = std::thread([queue = m_queue] {
        queue->threadId = std::this_thread::get_id();
        // Makes this the thread-default context, so sources created inside messages attach here.
        g_main_context_push_thread_default(queue->context);
        g_main_loop_run(queue->loop);
        g_main_context_pop_thread_default(queue->context);
        std::lock_guard lock(queue->mutex);
        queue->finished = true;
        queue->finishedChanged.notify_all();
    });
    return true;
}

void WorkerThread::quit()
{
    std::function<void()> stop = [queue = m_queue.get()] { g_main_loop_quit(queue->loop); };
    m_queue->enqueue(stop, true);
}

bool WorkerThread::join(Millis bound)
{
    if (isCurrent())
        return false;
    {
        std::unique_lock lock(m_queue->mutex);
        // A thread never started skips the wait, and join reports success.
        if (m_queue->started &&
            !m_queue->finishedChanged.wait_for(lock, bound, [this] { return m_queue->finished; }))
            return false;
    }
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

bool WorkerThread::isRunning() const
{
    std::lock_guard lock(m_queue->mutex);
    return m_queue->started && !m_queue->finished;
}

bool WorkerThread::isCurrent() const
{
    return m_queue->threadId.load() == std::this_thread::get_id();
}

GMainContext* WorkerThread::context() const
{
    return m_queue->context;
}

void WorkerThread::post(std::function<void()> fn)
{
    m_queue->enqueue(fn);
}

bool WorkerThread::send(std::function<void()> fn, Millis bound)
{
    if (isCurrent()) {
        fn();
        return true;
    }
    // The thread may still be quitting, so enqueue can also refuse below.
    if (!isRunning())
        return false;
    struct Call {
        enum class Stage { Waiting, Running, Done, Abandoned };
        std::mutex mutex;
        std::condition_variable changed;
        Stage stage = Stage::Waiting;
        std::function<void()> fn;
    };
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    std::function<void()> message = [call] {
        {
            std::lock_guard lock(call->mutex);
            if (call->stage == Call::Stage::Abandoned)
                return;
            call->stage = Call::Stage::Running;
        }
        call->fn();
        // Destroys fn's captures on the worker thread before the caller is released.
        call->fn = nullptr;
        std::lock_guard lock(call->mutex);
        call->stage = Call::Stage::Done;
        call->changed.notify_all();
    };
    if (!m_queue->enqueue(message))
        return false;
    std::unique_lock lock(call->mutex);
    // On timeout the stage is set to Abandoned under the same lock the message checks, so fn
    // cannot start after false is returned; with a bound of 0 and the message not yet picked up,
    // send returns false at once.
    if (!call->changed.wait_for(lock, bound, [&] { return call->stage != Call::Stage::Waiting; })) {
        call->stage = Call::Stage::Abandoned;
        return false;
    }
    // Once fn is running, the caller waits without a bound.
    call->changed.wait(lock, [&] { return call->stage == Call::Stage::Done; });
    return true;
}

std::unique_ptr<WorkerThread::DelayedCall> WorkerThread::postDelayed(Millis delay, std::function<void()> fn)
{
    using Fn = std::function<void()>;
    // Negative delays clamp to 0: -5 ms gives a 0 ms timeout.
    GSource* source = g_timeout_source_new(static_cast<guint>(std::max<Millis::rep>(delay.count(), 0)));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<Fn*>(data))();
            // One-shot: the source is destroyed afterwards, isPending() turns false and the
            // destroy notify deletes the Fn.
            return G_SOURCE_REMOVE;
        },
        new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
    g_source_attach(source, m_queue->context);
    return std::unique_ptr<DelayedCall>(new DelayedCall(source));
}

}  // namespace pellam::rendezvous
