/*
 * Turns each worker-thread callback into a closure over plain values and queues it on the bridge's
 * thread, where it runs only if the bridge still exists. OnLog is not overridden, so log text goes
 * no further than the base class.
 */
#include "rendezvous/ConnectXmppCallbackProxy.h"

#include <QMap>
#include <QString>

#include "platform/system/RunLoop.h"
#include "rendezvous/JingleClient.h"
#include "rendezvous/xmpp/ConnectServerInfo.h"
#include "rendezvous/xmpp/SignInFailure.h"

namespace pellam::rendezvous {

ConnectXmppCallbackProxy::ConnectXmppCallbackProxy(ConnectXmpp* xmpp,
                                                   std::weak_ptr<JingleClient*> targetAlive,
                                                   QThread* targetThread)
    : ConnectXmppCallbacksImpl(xmpp),
      m_target(std::move(targetAlive)),
      m_targetThread(targetThread) {}

template <class Call>
void ConnectXmppCallbackProxy::perform(Call call) {
    // The closure copies the weak pointer rather than capturing this, so it depends on neither the
    // proxy nor the bridge. lock() runs on the bridge's thread and decides there whether the
    // bridge is still alive.
    platform::performOnThread(m_targetThread, [target = m_target, call = std::move(call)] {
        if (const std::shared_ptr<JingleClient*> alive = target.lock())
            call(**alive);
    });
}

void ConnectXmppCallbackProxy::OnSignOn() {
    perform([](JingleClient& client) { client.OnSignOn(); });
}

void ConnectXmppCallbackProxy::OnSigningIn() {
    perform([](JingleClient& client) { client.OnSigningIn(); });
}

void ConnectXmppCallbackProxy::OnClose(int error, int subcode, const SignInFailure& failure) {
    perform([error, subcode, failure](JingleClient& client) {
        client.OnClose(error, subcode, failure);
    });
}

void ConnectXmppCallbackProxy::OnStatusUpdate(const Jid& jid, bool available) {
    // The JID is converted to a QString on the worker, so the queued closure holds its own text
    // and not the signal's reference argument.
    perform([jid = QString::fromStdString(jid.str()), available](JingleClient& client) {
        client.OnStatusUpdate(jid, available);
    });
}

void ConnectXmppCallbackProxy::OnServerInfo(const ConnectServerInfo& info) {
    QMap<QString, QString> values;
    for (const auto& [key, value] : info.attributes)
        values.insert(QString::fromStdString(key), QString::fromStdString(value));
    // QMap::insert replaces an existing key, and this insert comes after the attributes. So an
    // attribute named serverjid is overwritten by the sender's JID.
    values.insert(QStringLiteral("serverjid"), QString::fromStdString(info.jid.str()));
    perform([values = std::move(values)](JingleClient& client) { client.OnServerInfo(values); });
}

}  // namespace pellam::rendezvous
