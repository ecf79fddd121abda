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
    // Whether a session running through a tunnel has told the user already, with its own alert,
    // that the chat connection ended.
    enum class CloseNotice { Untold, ToldBySession };
    // The sign-in attempt or the signed-in session ended; error is the close code of ConnectXmpp
    // (0 when the user asked for the end), failure what refused to go on when the code alone
    // cannot say it.
    virtual void didSignOutWithError(int error, const SignInFailure& failure, CloseNotice notice) {
        (void)error, (void)failure, (void)notice;
    }
};

}  // namespace pellam::rendezvous
