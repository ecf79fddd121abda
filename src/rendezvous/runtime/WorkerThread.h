// A thread of the rendezvous layer that runs its own GLib main context: sockets, timers and the
// ICE agents of the layer are attached to context(); other threads reach it through messages that
// are posted (queued, in order), sent (waited for, with a bound), delayed (cancellable), or that
// dispose of an object after the messages posted before it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace pellam::rendezvous {

using Millis = std::chrono::milliseconds;

class WorkerThread {
public:
    // A message due later. Cancelling it (or destroying it) on the worker thread guarantees that
    // it does not run afterwards; from another thread it may be running at that very moment.
    class DelayedCall {
    public:
        ~DelayedCall();
        DelayedCall(const DelayedCall&) = delete;
        DelayedCall& operator=(const DelayedCall&) = delete;
        void cancel();
        // True until the message has run or was cancelled.
        bool isPending() const;

    private:
        friend class WorkerThread;
        explicit DelayedCall(GSource* source) : m_source(source) {}
        GSource* m_source;
    };

    WorkerThread();
    // Quits and joins; a thread stuck in a message past a generous bound is left to finish alone.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread once; false when it was started before.
    bool start();
    // Ends the loop after the messages posted so far; messages posted later are dropped at once on
    // the posting thread (an object handed to dispose() is then deleted there).
    void quit();
    // Waits at most bound for the thread to end after quit(); true when it has ended (or never ran).
    bool join(Millis bound);
    bool isRunning() const;
    bool isCurrent() const;
    // The context the thread runs; it exists from construction, before start().
    GMainContext* context() const;

    // Queues fn; it runs on the thread after everything posted before, even when called there.
    void post(std::function<void()> fn);
    // Runs fn on the thread and waits for it. Called on the thread itself, fn runs at once. From
    // another thread the wait for fn to start is at most bound; false when it did not start in time
    // or the thread is not running, and fn then never runs, so it may refer to the caller's stack.
    // Once fn has started, the caller waits until it returns.
    bool send(std::function<void()> fn, Millis bound);
    // Runs fn on the thread after delay (monotonic clock) unless the returned call is cancelled.
    std::unique_ptr<DelayedCall> postDelayed(Millis delay, std::function<void()> fn);
    // Deletes object on the thread after the messages posted before it.
    template <class T>
    void dispose(std::unique_ptr<T> object)
    {
        post([owned = std::shared_ptr<T>(std::move(object))]() mutable { owned.reset(); });
    }

private:
    struct Queue;
    void run();

    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

}  // namespace pellam::rendezvous
