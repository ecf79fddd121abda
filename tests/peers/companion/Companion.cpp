/*
 * Runs the main thread of the test companion. It starts the sign-in through ConnectXmpp, then
 * blocks in poll on two descriptors: a signalfd for SIGTERM and SIGINT, and the m_wake eventfd
 * that OnClose writes from the rendezvous callbacks. The callbacks print their reports through
 * line(), serialised by m_output. OnClose also stores the close code in m_lastError for the main
 * thread to read. After a signal, run asks for a stop and waits at most kSignOutBoundMillis for
 * the close that follows.
 */
#include "Companion.h"

#include <chrono>
#include <iostream>

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "rendezvous/ConnectXmpp.h"
#include "rendezvous/xmpp/CloseCodes.h"

namespace pellam::companion {

namespace {

// How long a sign-out may take before the companion leaves anyway.
constexpr int kSignOutBoundMillis = 5000;

}  // namespace

Companion::Companion(rendezvous::ConnectXmpp* xmpp, CompanionOptions options)
    : ConnectXmppCallbacksImpl(xmpp),
      m_options(std::move(options)),
      m_wake(eventfd(0, EFD_CLOEXEC)) {}

Companion::~Companion() {
    close(m_wake);
}

int Companion::run() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // A signalfd only receives these signals if they are blocked in every thread, which the header
    // requires of main before the worker starts.
    const int signals = signalfd(-1, &stops, SFD_CLOEXEC);

    m_xmpp->XmppSetServerInfo(m_options.serverInfo);
    m_xmpp->XmppLogin(m_options.account, m_options.resource, m_options.password);
    m_options.password.clear();

    bool stopping = false;
    int status = 0;
    for (;;) {
        pollfd fds[] = {{signals, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // Before a stop there is no timeout, so only a signal or a close wakes the loop. After a
        // signal, a return of 0 means no close came within 5000 ms.
        const int ready = poll(fds, 2, stopping ? kSignOutBoundMillis : -1);
        if (ready == 0)
            break;  // the sign-out did not finish in time
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) < 0)
                break;
            stopping = true;
            // A client that is already disconnected will send no further close, so waiting for one
            // would only run out the bound.
            if (m_xmpp->XmppIsDisconnected())
                break;
            m_xmpp->XmppStop();
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            if (read(m_wake, &count, sizeof count) < 0)
                break;
            // A close that follows a stop request ends the loop, with status 0 unless a refusal
            // set it earlier.
            if (stopping)
                break;
            // Any other close leaves the loop running, so a close that is not a credentials
            // refusal does not end the program.
            if (rendezvous::isCredentialsRefused(m_lastError)) {
                status = 1;
                break;
            }
        }
    }
    close(signals);
    return status;
}

void Companion::line(const std::string& text) {
    std::lock_guard lock(m_output);
    // std::endl flushes, so a test that reads stdout sees each line as soon as the event happens.
    std::cout << text << std::endl;
}

void Companion::wakeMain() {
    // Each write adds 1 to the eventfd counter. The read in run takes the whole count and resets
    // it, so several closes before one wake-up count as one.
    const uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0)
        line("wake failed");
}

void Companion::OnSigningIn() {
    line("signing-in");
}

void Companion::OnSignOn() {
    line("signed-on " + m_options.account + "/" + m_options.resource);
}

void Companion::OnClose(int error, int subcode, const rendezvous::SignInFailure& failure) {
    std::string text = "closed " + std::to_string(error) + " " + std::to_string(subcode);
    if (failure.cause != rendezvous::SignInFailure::Cause::None)
        text += " " + failure.host + ": " + (failure.reason.empty() ? "refused" : failure.reason);
    line(text);
    m_lastError = error;
    wakeMain();
}

void Companion::OnLog(const char* text, int length, bool input) {
    line((input ? "in: " : "out: ") + std::string(text, static_cast<std::size_t>(length)));
}

void Companion::OnStatusUpdate(const rendezvous::Jid& jid, bool available) {
    line("presence " + jid.str() + (available ? " available" : " unavailable"));
}

}  // namespace pellam::companion
