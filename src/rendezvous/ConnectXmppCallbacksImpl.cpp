/*
 * Connects each of the six ConnectXmpp signals to its virtual operation, with this as the slot
 * owner. The calls therefore arrive on the worker thread, where a subclass override decides what
 * they do.
 */
#include "rendezvous/ConnectXmppCallbacksImpl.h"

#include "rendezvous/ConnectXmpp.h"

namespace pellam::rendezvous {

// xmpp is dereferenced at once and must not be null; it is kept for subclasses.
ConnectXmppCallbacksImpl::ConnectXmppCallbacksImpl(ConnectXmpp* xmpp) : m_xmpp(xmpp) {
    xmpp->SignalLog.connect(
        this, [this](const char* text, int length, bool input) { OnLog(text, length, input); });
    xmpp->SignalClose.connect(this, [this](int error, int subcode, const SignInFailure& failure) {
        OnClose(error, subcode, failure);
    });
    xmpp->SignalSignOn.connect(this, [this] { OnSignOn(); });
    xmpp->SignalStatusUpdate.connect(
        this, [this](const Jid& jid, bool available) { OnStatusUpdate(jid, available); });
    xmpp->SignalServerInfo.connect(this,
                                   [this](const ConnectServerInfo& info) { OnServerInfo(info); });
    xmpp->SignalSigningIn.connect(this, [this] { OnSigningIn(); });
}

}  // namespace pellam::rendezvous
