// Run loops and threads: a thread with its own event loop, calls performed on a thread with or
// without waiting, cancellable timers owned by the thread that made them, socket readiness
// watchers, and running the current loop in slices until a condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QThread;
class QObject;

namespace pellam::platform {

using Millis = std::chrono::milliseconds;

// The bound every waiting cross-thread call has unless the caller names another.
inline constexpr Millis kDefaultWaitBound{10'000};

enum class Wait { No, UntilDone };

// A thread that runs an event loop of its own until quit() (or destruction, which quits and joins).
class LoopThread {
public:
    explicit LoopThread(std::string name);
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    void start();
    void quit();
    // Joins the thread; false when it is still running after the bound.
    bool wait(Millis bound = kDefaultWaitBound);
    bool isRunning() const;
    QThread* thread() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

QThread* mainThread();
QThread* currentThread();

// Runs fn on thread. Without waiting it always queues, even to the current thread. With waiting,
// a call to the current thread runs at once; a call to another thread blocks the caller until fn
// has run there or the bound passes (then answers false; fn may still run later, so it must not
// refer to the caller's stack). Calls to one thread run in the order sent. Answers false when the
// thread has no running event loop (not started, finished, or a thread without an event
// dispatcher), and false to a waiting caller whose call was dropped because the loop ended first.
bool performOnThread(QThread* thread, std::function<void()> fn, Wait wait = Wait::No,
                     Millis bound = kDefaultWaitBound);

// A one-shot or repeating timer on the thread that creates it. Cancelling (or destroying) it
// guarantees that its callback does not run afterwards. Cancelled from another thread, cancel()
// waits (bounded) for a callback running at that moment to finish; destroy it on its own thread.
class Timer {
public:
    enum class Repeat { Once, Repeating };
    Timer(Millis interval, Repeat repeat, std::function<void()> fn);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void cancel();
    bool isActive() const;

    static std::unique_ptr<Timer> singleShot(Millis interval, std::function<void()> fn)
    {
        return std::make_unique<Timer>(interval, Repeat::Once, std::move(fn));
    }
    static std::unique_ptr<Timer> repeating(Millis interval, std::function<void()> fn)
    {
        return std::make_unique<Timer>(interval, Repeat::Repeating, std::move(fn));
    }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A one-shot timer whose callback runs on the thread that creates it, and which any thread may
// arm without waking that thread: the kernel keeps the deadline (a timerfd), so the thread wakes
// once, when it comes. Arming an armed timer moves its deadline. Destroy it on its own thread once
// no other thread can still arm it; its callback does not run afterwards.
class ArmableTimer {
public:
    explicit ArmableTimer(std::function<void()> fn);
    ~ArmableTimer();
    ArmableTimer(const ArmableTimer&) = delete;
    ArmableTimer& operator=(const ArmableTimer&) = delete;

    // Any thread.
    void arm(Millis delay);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Calls fn on the creating thread whenever fd is readable (or writable). Does not own the fd.
class SocketWatcher {
public:
    enum class Kind { Read, Write };
    SocketWatcher(int fd, Kind kind, std::function<void()> fn);
    ~SocketWatcher();
    SocketWatcher(const SocketWatcher&) = delete;
    SocketWatcher& operator=(const SocketWatcher&) = delete;
    void setEnabled(bool enabled);
    bool isEnabled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Runs the current thread's event loop in slices (0.1 s by default) until done() answers true,
// checking between slices. Answers true when done() held, false when the limit passed first.
bool runLoopUntil(const std::function<bool()>& done, Millis slice = Millis(100),
                  std::optional<Millis> limit = std::nullopt);

} // namespace pellam::platform
