// Carries the signals of ConnectXmpp from its worker thread to the thread that made the chat-client
// bridge (the main thread), as calls of the bridge's On... operations with plain values, queued
// without waiting and in the order of the signals. The log text is dropped. A call that arrives
// after the bridge went away does nothing.
#pragma once

#include <memory>

#include "rendezvous/ConnectXmppCallbacksImpl.h"

class QThread;

namespace pellam::rendezvous {

class JingleClient;

class ConnectXmppCallbackProxy : public ConnectXmppCallbacksImpl {
public:
    // target stays valid while the pointer that targetAlive refers to exists.
    ConnectXmppCallbackProxy(ConnectXmpp* xmpp, std::weak_ptr<JingleClient*> targetAlive,
                             QThread* targetThread);

    void OnSignOn() override;
    void OnSigningIn() override;
    void OnClose(int error, int subcode, const SignInFailure& failure) override;
    void OnStatusUpdate(const Jid& jid, bool available) override;
    void OnServerInfo(const ConnectServerInfo& info) override;

private:
    template <class Call>
    void perform(Call call);

    std::weak_ptr<JingleClient*> m_target;
    QThread* m_targetThread;
};

}  // namespace pellam::rendezvous
