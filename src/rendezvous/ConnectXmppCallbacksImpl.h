// Receives the six signals of a ConnectXmpp, each as a call of a virtual operation that does
// nothing here; a subclass says what to do with them. Runs on the worker thread of the ConnectXmpp;
// its destruction disconnects it.
#pragma once

#include "rendezvous/runtime/SlotOwner.h"

namespace pellam::rendezvous {

class ConnectXmpp;
class Jid;
struct ConnectServerInfo;
struct SignInFailure;

class ConnectXmppCallbacksImpl : public SlotOwner {
public:
    explicit ConnectXmppCallbacksImpl(ConnectXmpp* xmpp);
    virtual ~ConnectXmppCallbacksImpl() = default;

    virtual void OnSignOn() {}
    virtual void OnSigningIn() {}
    virtual void OnClose(int error, int subcode, const SignInFailure& failure) {
        (void)error, (void)subcode, (void)failure;
    }
    virtual void OnLog(const char* text, int length, bool input) {
        (void)text, (void)length, (void)input;
    }
    virtual void OnStatusUpdate(const Jid& jid, bool available) { (void)jid, (void)available; }
    virtual void OnServerInfo(const ConnectServerInfo& info) { (void)info; }

protected:
    ConnectXmpp* m_xmpp;
};

}  // namespace pellam::rendezvous
