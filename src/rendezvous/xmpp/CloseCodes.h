// The close codes that end a sign-in attempt or a signed-in session (ConnectXmpp's SignalClose and
// the bridge's didSignOutWithError): 0 to 12 are the XMPP engine's errors, 13 and 14 the failures
// before the engine's login starts.
#pragma once

#include "rendezvous/xmpp/XmppEngine.h"

namespace pellam::rendezvous {

// The session was closed on request.
inline constexpr int kCloseRequested = XmppEngine::ERROR_NONE;
// The service configuration could not be fetched; the subcode is the fetcher's error code.
inline constexpr int ERROR_SERVICE_CONFIG_FETCH = 13;
// The configuration cannot be used; subcode 0: it names no XMPP server, 1: it selects no relay
// mechanism and names no STUN server.
inline constexpr int ERROR_SERVICE_CONFIG_UNUSABLE = 14;

// Whether a close code says the account's credentials cannot sign in: the server refused them,
// or the account name has no user name. (A failed mechanism or a false server proof is the
// server's fault, not the user's.)
constexpr bool isCredentialsRefused(int code) {
    return code == XmppEngine::ERROR_UNAUTHORIZED || code == XmppEngine::ERROR_MISSING_USERNAME;
}

}  // namespace pellam::rendezvous
