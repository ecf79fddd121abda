// The close codes that end a sign-in attempt or a signed-in session (ConnectXmpp's SignalClose and
// the bridge's didSignOutWithError): 0 to 12 are the XMPP engine's errors, 13 and 14 the failures
// before the engine's login starts.
#pragma once

namespace pellam::rendezvous {

// The session was closed on request (the engine's ERROR_NONE).
inline constexpr int kCloseRequested = 0;
// The service configuration could not be fetched; the subcode is the fetcher's error code.
inline constexpr int ERROR_SERVICE_CONFIG_FETCH = 13;
// The configuration cannot be used; subcode 0: it names no XMPP server, 1: it selects no relay
// mechanism and names no STUN server.
inline constexpr int ERROR_SERVICE_CONFIG_UNUSABLE = 14;

// Whether a close code says the server refused the account's credentials (unauthorized, a failed
// authentication exchange, or an account name without a user name).
constexpr bool isCredentialsRefused(int code) {
    return code == 4 || code == 6 || code == 12;
}

}  // namespace pellam::rendezvous
