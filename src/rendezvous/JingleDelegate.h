// What the chat-client bridge tells its delegate (the Internet tab), on the main thread. Every
// operation is optional: the defaults do nothing.
#pragma once

#include "rendezvous/xmpp/SignInFailure.h"

namespace pellam::rendezvous {

class JingleDelegate {
public:
    virtual ~JingleDelegate() = default;
    // A sign-in was started.
    virtual void willSignIn() {}
    // The account is signed in.
    virtual void didSignIn() {}
    // The sign-in attempt or the signed-in session ended; error is the close code of ConnectXmpp
    // (0 when the user asked for the end), failure what refused to go on when the code alone
    // cannot say it.
    virtual void didSignOutWithError(int error, const SignInFailure& failure) {
        (void)error, (void)failure;
    }
};

}  // namespace pellam::rendezvous
