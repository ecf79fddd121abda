// What the reconnect manager needs of the XMPP session controller it serves.
#pragma once

#include "rendezvous/runtime/Signal.h"
#include "rendezvous/xmpp/SignInFailure.h"

namespace pellam::rendezvous {

class ReconnectTarget {
public:
    virtual ~ReconnectTarget() = default;

    // Emitted when a sign-in attempt or session ends: (close code, subcode, failure).
    virtual Signal<int, int, const SignInFailure&>& closeSignal() = 0;
    // Emitted when a sign-in reached the open state.
    virtual Signal<>& signOnSignal() = 0;
    // The XMPP engine state: 0 none, 1 start, 2 opening, 3 open, 4 closed.
    virtual int engineState() const = 0;
    // True when the saved settings of the last login have a user, a resource and a password.
    virtual bool hasSavedLogin() const = 0;
    // Signs in again with the saved settings.
    virtual void loginWithSavedSettings() = 0;
};

}  // namespace pellam::rendezvous
