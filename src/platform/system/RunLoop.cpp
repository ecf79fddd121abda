#include "platform/system/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcRunLoop, "pellam.runloop")

// What a waiting caller learns about its call: it ran, or it was dropped unrun because the
// thread's loop went away first.
struct CallState {
    enum class Outcome { Pending, Ran, Dropped };
    std::mutex mutex;
    std::condition_variable done;
    Outcome outcome = Outcome::Pending;

    void finish(Outcome outcome_)
    {
        {
            std::lock_guard lock(mutex);
            outcome = outcome_;
        }
        done.notify_all();
    }
};

// One call posted to a thread. Qt deletes a posted event unrun when its receiver goes away, so the
// destructor is where a waiting caller hears that its call will never run.
class CallEvent : public QEvent {
public:
    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    CallEvent(std::function<void()> fn, std::shared_ptr<CallState> state)
        : QEvent(eventType()), m_fn(std::move(fn)), m_state(std::move(state))
    {
    }
    ~CallEvent() override
    {
        if (m_state && !m_ran)
            m_state->finish(CallState::Outcome::Dropped);
    }

    void run()
    {
        m_ran = true;
        m_fn();
        if (m_state)
            m_state->finish(CallState::Outcome::Ran);
    }

private:
    std::function<void()> m_fn;
    std::shared_ptr<CallState> m_state;
    bool m_ran = false;
};

// The receiver of posted calls on one thread. One per thread, so that calls to a thread keep the
// order in which they were posted.
class CallTarget : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != CallEvent::eventType())
            return QObject::event(e);
        static_cast<CallEvent*>(e)->run();
        return true;
    }
};

// The thread of a LoopThread: it registers its call target for the whole time its loop runs.
class LoopQThread : public QThread {
public:
    QSemaphore ready;

protected:
    void run() override;
};

// Call targets by thread. A LoopThread registers its own; any other thread with an event
// dispatcher (the main thread, a plain QThread) gets one on first use, removed when it finishes.
class Registry {
public:
    static Registry& instance()
    {
        static Registry* registry = new Registry;  // outlives every thread, never destroyed
        return *registry;
    }

    void add(QThread* thread, CallTarget* target)
    {
        std::lock_guard lock(m_mutex);
        m_targets[thread] = target;
    }

    void remove(QThread* thread, CallTarget* target)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_targets.find(thread);
        if (it != m_targets.end() && it->second == target)
            m_targets.erase(it);
    }

    // Posts under the lock, so that the target cannot be deleted between lookup and post.
    bool post(QThread* thread, std::unique_ptr<CallEvent> event)
    {
        std::lock_guard lock(m_mutex);
        CallTarget* target = targetLocked(thread);
        if (!target)
            return false;
        QCoreApplication::postEvent(target, event.release());
        return true;
    }

private:
    CallTarget* targetLocked(QThread* thread)
    {
        if (auto it = m_targets.find(thread); it != m_targets.end())
            return it->second;
        if (dynamic_cast<LoopQThread*>(thread) || !thread->isRunning() || thread->isFinished() ||
            !thread->eventDispatcher())
            return nullptr;
        auto* target = new CallTarget;
        target->moveToThread(thread);
        QObject::connect(
            thread, &QThread::finished, thread,
            [this, thread, target] {
                remove(thread, target);
                delete target;  // on its own thread; drops any call still queued
            },
            Qt::DirectConnection);
        m_targets[thread] = target;
        return target;
    }

    std::mutex m_mutex;
    std::unordered_map<QThread*, CallTarget*> m_targets;
};

void LoopQThread::run()
{
    {
        CallTarget target;
        Registry::instance().add(this, &target);
        ready.release();
        exec();
        Registry::instance().remove(this, &target);
    }  // the target goes here, dropping calls that came after the loop ended
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LoopThread

struct LoopThread::Impl {
    std::unique_ptr<LoopQThread> thread = std::make_unique<LoopQThread>();
};

LoopThread::LoopThread(std::string name) : m_impl(std::make_unique<Impl>())
{
    m_impl->thread->setObjectName(QString::fromStdString(name));
}

LoopThread::~LoopThread()
{
    if (!m_impl->thread->isRunning())
        return;
    quit();
    if (!wait()) {
        // Destroying a running QThread aborts the process; a stuck thread is left to the exit.
        qCWarning(lcRunLoop) << "thread" << m_impl->thread->objectName()
                             << "did not stop in time; leaving it";
        (void)m_impl->thread.release();
    }
}

void LoopThread::start()
{
    if (m_impl->thread->isRunning())
        return;
    m_impl->thread->start();
    // Returns once the loop accepts calls, so that performOnThread right after start() succeeds.
    if (!m_impl->thread->ready.tryAcquire(1, static_cast<int>(kDefaultWaitBound.count())))
        qCWarning(lcRunLoop) << "thread" << m_impl->thread->objectName() << "did not start in time";
}

void LoopThread::quit() { m_impl->thread->quit(); }

bool LoopThread::wait(Millis bound)
{
    if (QThread::currentThread() == m_impl->thread.get())
        return false;  // joining oneself could never succeed
    return m_impl->thread->wait(QDeadlineTimer(bound.count()));
}

bool LoopThread::isRunning() const { return m_impl->thread->isRunning(); }

QThread* LoopThread::thread() const { return m_impl->thread.get(); }

// ---------------------------------------------------------------------------------------------
// Threads and calls

QThread* mainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

QThread* currentThread() { return QThread::currentThread(); }

bool performOnThread(QThread* thread, std::function<void()> fn, Wait wait, Millis bound)
{
    if (!thread || !fn)
        return false;
    if (wait == Wait::UntilDone && thread == QThread::currentThread()) {
        fn();  // a blocking queued call to oneself could never finish
        return true;
    }
    if (wait == Wait::No)
        return Registry::instance().post(thread, std::make_unique<CallEvent>(std::move(fn), nullptr));

    auto state = std::make_shared<CallState>();
    if (!Registry::instance().post(thread, std::make_unique<CallEvent>(std::move(fn), state)))
        return false;
    std::unique_lock lock(state->mutex);
    state->done.wait_for(lock, bound, [&] { return state->outcome != CallState::Outcome::Pending; });
    return state->outcome == CallState::Outcome::Ran;
}

// ---------------------------------------------------------------------------------------------
// Timer

namespace {

// Shared by the Timer and the connection to its QTimer, so that a callback that destroys its own
// Timer still returns into live state.
struct TimerState {
    std::function<void()> fn;
    std::atomic<bool> active{true};
    bool repeating = false;
};

// Deletes obj now when on its thread, else on its thread's loop.
void deleteOnOwnThread(QObject* obj)
{
    if (obj->thread() == QThread::currentThread())
        delete obj;
    else
        obj->deleteLater();
}

}  // namespace

struct Timer::Impl {
    std::shared_ptr<TimerState> state = std::make_shared<TimerState>();
    QTimer* timer = new QTimer;  // deleted in ~Timer, on its own thread
};

Timer::Timer(Millis interval, Repeat repeat, std::function<void()> fn) : m_impl(std::make_unique<Impl>())
{
    auto state = m_impl->state;
    state->fn = std::move(fn);
    state->repeating = repeat == Repeat::Repeating;
    m_impl->timer->setSingleShot(!state->repeating);
    m_impl->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_impl->timer, &QTimer::timeout, m_impl->timer, [state] {
        if (!state->active)
            return;  // cancelled after the expiry was already under way
        if (!state->repeating)
            state->active = false;
        state->fn();
    });
    m_impl->timer->start(static_cast<int>(interval.count()));
}

Timer::~Timer()
{
    m_impl->state->active = false;
    deleteOnOwnThread(m_impl->timer);
}

void Timer::cancel()
{
    m_impl->state->active = false;  // no expiry that is still pending will call back
    QTimer* timer = m_impl->timer;
    if (timer->thread() == QThread::currentThread())
        timer->stop();
    else  // waits out a callback running there now, so that none runs after cancel() returns
        performOnThread(timer->thread(), [timer] { timer->stop(); }, Wait::UntilDone);
}

bool Timer::isActive() const { return m_impl->state->active; }

// ---------------------------------------------------------------------------------------------
// SocketWatcher

namespace {

struct WatcherState {
    std::function<void()> fn;
};

}  // namespace

struct SocketWatcher::Impl {
    std::shared_ptr<WatcherState> state = std::make_shared<WatcherState>();
    QSocketNotifier* notifier = nullptr;  // deleted in ~SocketWatcher, on its own thread
};

SocketWatcher::SocketWatcher(int fd, Kind kind, std::function<void()> fn) : m_impl(std::make_unique<Impl>())
{
    m_impl->state->fn = std::move(fn);
    m_impl->notifier = new QSocketNotifier(
        fd, kind == Kind::Read ? QSocketNotifier::Read : QSocketNotifier::Write);
    auto state = m_impl->state;
    QObject::connect(m_impl->notifier, &QSocketNotifier::activated, m_impl->notifier,
                     [state] { state->fn(); });
}

SocketWatcher::~SocketWatcher()
{
    m_impl->notifier->setEnabled(false);
    deleteOnOwnThread(m_impl->notifier);
}

void SocketWatcher::setEnabled(bool enabled) { m_impl->notifier->setEnabled(enabled); }

bool SocketWatcher::isEnabled() const { return m_impl->notifier->isEnabled(); }

// ---------------------------------------------------------------------------------------------
// ArmableTimer

struct ArmableTimer::Impl {
    std::function<void()> fn;
    int fd = -1;                         // the timerfd; -1 when none could be made
    QSocketNotifier* notifier = nullptr;  // over fd
    QTimer* fallback = nullptr;          // without a timerfd: started through the thread's loop
};

ArmableTimer::ArmableTimer(std::function<void()> fn) : m_impl(std::make_unique<Impl>())
{
    m_impl->fn = std::move(fn);
    Impl* impl = m_impl.get();
    impl->fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (impl->fd < 0) {
        qCWarning(lcRunLoop, "no timerfd (%s): the timer is armed through the event loop",
                  std::strerror(errno));
        impl->fallback = new QTimer;
        impl->fallback->setSingleShot(true);
        impl->fallback->setTimerType(Qt::PreciseTimer);
        QObject::connect(impl->fallback, &QTimer::timeout, impl->fallback, [impl] { impl->fn(); });
        return;
    }
    impl->notifier = new QSocketNotifier(impl->fd, QSocketNotifier::Read);
    QObject::connect(impl->notifier, &QSocketNotifier::activated, impl->notifier, [impl] {
        uint64_t expirations = 0;
        // Nothing to read: the deadline was moved after it came; the next one calls back.
        if (::read(impl->fd, &expirations, sizeof expirations) == sizeof expirations)
            impl->fn();
    });
}

ArmableTimer::~ArmableTimer()
{
    delete m_impl->fallback;
    delete m_impl->notifier;
    if (m_impl->fd >= 0)
        ::close(m_impl->fd);
}

void ArmableTimer::arm(Millis delay)
{
    if (m_impl->fallback) {
        QTimer* timer = m_impl->fallback;
        const int ms = static_cast<int>(delay.count());
        if (timer->thread() == QThread::currentThread())
            timer->start(ms);
        else  // dropped by Qt when the timer is gone by then
            QMetaObject::invokeMethod(
                timer, [timer, ms] { timer->start(ms); }, Qt::QueuedConnection);
        return;
    }
    // At least a nanosecond: a deadline of zero would disarm the timer.
    const int64_t ns =
        std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(m_impl->fd, 0, &when, nullptr);
}

// ---------------------------------------------------------------------------------------------
// runLoopUntil

bool runLoopUntil(const std::function<bool()>& done, Millis slice, std::optional<Millis> limit)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    // Wakes the loop at least once a slice, so done() is checked even when nothing else happens.
    QTimer wake;
    wake.setInterval(static_cast<int>(limit ? std::min(slice, *limit).count() : slice.count()));
    wake.start();
    while (!done()) {
        if (limit && clock.elapsed() >= limit->count())
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace pellam::platform
