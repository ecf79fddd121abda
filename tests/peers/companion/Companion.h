// The computer's side of the rendezvous service, for tests: signs into the account with a
// "srv_rdp" resource (its presence goes out with the sign-on), answers the server-information
// queries of its own account with its settings (anyone else is refused), and signs in again after
// an unexpected close. It reports what happens as lines on stdout, for the tests to wait on:
//   "signing-in", "signed-on FULL-JID", "presence FULL-JID available|unavailable",
//   "closed ERROR SUBCODE", and with --log "in: XML" / "out: XML" (sanitised).
#pragma once

#include <atomic>
#include <mutex>

#include "CompanionOptions.h"
#include "rendezvous/ConnectXmppCallbacksImpl.h"

namespace pellam::companion {

class Companion : public rendezvous::ConnectXmppCallbacksImpl {
public:
    Companion(rendezvous::ConnectXmpp* xmpp, CompanionOptions options);
    ~Companion() override;

    // Signs in and runs until SIGTERM or SIGINT, then signs out (bounded). The exit status: 0, or
    // 1 when the server refused the credentials. SIGTERM and SIGINT must be blocked in every
    // thread before the rendezvous worker starts (main does so first thing).
    int run();

    void OnSignOn() override;
    void OnSigningIn() override;
    void OnClose(int error, int subcode, const rendezvous::SignInFailure& failure) override;
    void OnLog(const char* text, int length, bool input) override;
    void OnStatusUpdate(const rendezvous::Jid& jid, bool available) override;

private:
    void line(const std::string& text);
    void wakeMain();

    CompanionOptions m_options;
    int m_wake;  // eventfd: the worker tells the main thread that a close arrived
    std::mutex m_output;
    std::atomic<int> m_lastError{-1};
};

}  // namespace pellam::companion
