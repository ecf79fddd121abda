/*
 * Turns the target's closes into a doubling delay and posts the re-login on the worker; OnMessage
 * checks the target's state again when it fires, since a sign-in may have started in the meantime.
 */
#include "rendezvous/ReconnectManager.h"

#include <algorithm>

namespace pellam::rendezvous {

namespace {

// Close codes after which signing in again cannot help or was not wanted.
bool endsReconnection(int error, int subcode) {
    constexpr int kClosedOnRequest = 0;
    constexpr int kUnauthorized = 4;
    constexpr int kMissingUsername = 12;
    constexpr int kServiceConfigFetch = 13;
    constexpr int kFetchCancelled = 6;
    return error == kClosedOnRequest || error == kUnauthorized || error == kMissingUsername ||
           (error == kServiceConfigFetch && subcode == kFetchCancelled);
}

}  // namespace

void ReconnectManager::ReconnectOnDisconnect(ReconnectTarget* target) {
    m_target = target;
    // The failure detail is dropped: only the close code and subcode decide.
    target->closeSignal().connect(this, [this](int error, int subcode, const SignInFailure&) {
        OnXmppClose(error, subcode);
    });
    target->signOnSignal().connect(this, [this] { OnXmppSignOn(); });
}

void ReconnectManager::OnXmppSignOn() {
    m_lastReconnectionDelay = kFirstDelay;
}

void ReconnectManager::OnXmppClose(int error, int subcode) {
    if (endsReconnection(error, subcode)) {
        m_lastReconnectionDelay = kFirstDelay;
        // Clearing the handle makes isReconnectScheduled() false after a close that ends the
        // attempts.
        m_pending.reset();
        return;
    }
    m_pending = m_worker.postDelayed(m_lastReconnectionDelay, [this] { OnMessage(); });
    // Successive closes wait 10, 20, 40, 80 and 160 s, then 180 s each, as 320 s is capped.
    m_lastReconnectionDelay = std::min(m_lastReconnectionDelay * 2, kLongestDelay);
}

void ReconnectManager::OnMessage() {
    // Before ReconnectOnDisconnect there is no target, so nothing happens.
    if (!m_target)
        return;
    const int state = m_target->engineState();
    constexpr int kStateNone = 0;
    constexpr int kStateClosed = 4;
    if ((state == kStateNone || state == kStateClosed) && m_target->hasSavedLogin())
        m_target->loginWithSavedSettings();
}

}  // namespace pellam::rendezvous
