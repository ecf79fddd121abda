#include "platform/system/QuitSignalNotifier.h"

#include <atomic>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>

#include "platform/system/RunLoop.h"

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcQuitSignals, "pellam.quit")

// The socket pair the handler writes to, made once and kept for the process: a handler that runs
// on another thread while a notifier goes never writes to a closed, or reused, descriptor.
struct SignalPipe {
    int readEnd = -1;
    int writeEnd = -1;
};

const SignalPipe& signalPipe() {
    static const SignalPipe pipe = [] {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
            return SignalPipe{};
        return SignalPipe{ends[0], ends[1]};
    }();
    return pipe;
}

std::atomic<int> g_writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it");
std::atomic<bool> g_installed{false};

void onQuitSignal(int) {
    const int savedErrno = errno;
    // A full socket already holds a wake-up: a failed write loses nothing.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written =
        ::write(g_writeEnd.load(std::memory_order_relaxed), &byte, 1);
    errno = savedErrno;
}

}  // namespace

QuitSignalNotifier::QuitSignalNotifier(std::function<void()> quit) : m_quit(std::move(quit)) {
    const SignalPipe& pipe = signalPipe();
    if (pipe.readEnd < 0) {
        qCWarning(lcQuitSignals) << "no socket pair for the quit signals; they end the program";
        return;
    }
    if (g_installed.exchange(true)) {
        qCWarning(lcQuitSignals) << "the quit signals already have a notifier";
        return;
    }
    g_writeEnd.store(pipe.writeEnd);
    m_watcher = std::make_unique<SocketWatcher>(pipe.readEnd, SocketWatcher::Kind::Read,
                                                [this] { readSignals(); });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], nullptr, &m_previous[i]);
        if (m_previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &action, nullptr);
    }
}

QuitSignalNotifier::~QuitSignalNotifier() {
    if (!isInstalled())
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    m_watcher.reset();
    // What came meanwhile is no one's any more; the next notifier starts empty.
    char bytes[64];
    while (::read(signalPipe().readEnd, bytes, sizeof bytes) > 0) {
    }
    g_installed.store(false);
}

void QuitSignalNotifier::readSignals() {
    char bytes[64];
    bool received = false;
    while (::read(signalPipe().readEnd, bytes, sizeof bytes) > 0) received = true;
    if (received)
        m_quit();
}

}  // namespace pellam::platform
