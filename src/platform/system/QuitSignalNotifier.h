// Turns the signals with which a Linux system asks a program to end into a call on the thread
// that made the notifier: SIGTERM (a desktop session's end, a service manager, `kill`), SIGINT
// (Ctrl-C in a terminal) and SIGHUP (the terminal went away). The program then ends through its
// own quit instead of the signals' default action, which would end it at once with nothing shut
// down.
//
// The handler does no work: it writes one byte to a socket pair (async-signal-safe); a watcher on
// the thread's event loop reads what came and calls quit once per batch. Signals that come before
// the loop runs wait in the socket. A signal the program was started with ignored (`nohup`, a
// shell's background job) stays ignored. One notifier at a time; destroying it gives the signals
// their earlier actions back. Main thread (or any thread with an event loop).
#pragma once

#include <array>
#include <functional>
#include <memory>

#include <signal.h>

namespace pellam::platform {

class SocketWatcher;

class QuitSignalNotifier {
public:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

    // Installs the handlers; quit runs on the calling thread's loop.
    explicit QuitSignalNotifier(std::function<void()> quit);
    ~QuitSignalNotifier();
    QuitSignalNotifier(const QuitSignalNotifier&) = delete;
    QuitSignalNotifier& operator=(const QuitSignalNotifier&) = delete;

    // False when the handlers could not be installed (another notifier exists, or no socket pair
    // could be made): the signals then keep their default action.
    bool isInstalled() const { return m_watcher != nullptr; }

private:
    void readSignals();

    std::function<void()> m_quit;
    std::unique_ptr<SocketWatcher> m_watcher;
    std::array<struct sigaction, kSignals.size()> m_previous{};
};

}  // namespace pellam::platform
