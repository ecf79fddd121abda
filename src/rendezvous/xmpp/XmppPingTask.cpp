/*
 * Runs the ping task's two timers through one timeout field that switches between the idle length
 * and the reply length, with m_awaitingReply telling OnTimeout which of the two fired.
 */
#include "rendezvous/xmpp/XmppPingTask.h"

#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {

namespace {

const QName QN_PING{"urn:xmpp:ping", "ping"};

}  // namespace

XmppPingTask::XmppPingTask(XmppTaskParent* parent, int idleSeconds, int replySeconds)
    : XmppTask(parent, HL_PEEK), m_idleSeconds(idleSeconds), m_replySeconds(replySeconds) {
    set_timeout_seconds(m_idleSeconds);
}

void XmppPingTask::waitIdle() {
    m_awaitingReply = false;
    set_timeout_seconds(m_idleSeconds);
    ResetTimeout();
}

int XmppPingTask::ProcessStart() {
    waitIdle();
    return STATE_BLOCKED;
}

bool XmppPingTask::HandleStanza(const XmlElement&) {
    waitIdle();
    return false;
}

// With the defaults, silence from t=0 sends a ping at 60 s and reports the connection lost at 90
// s, unless some stanza arrives in between and calls waitIdle.
int XmppPingTask::OnTimeout() {
    if (m_awaitingReply) {
        SignalConnectionLost.emit();
        return STATE_DONE;
    }
    XmlElement ping(QN_IQ);
    ping.setAttr(QN_TYPE, STR_GET);
    // The ping goes to the domain of the bound JID, the server itself; its reply is not matched by
    // id, since any stanza resets the timer.
    ping.setAttr(QN_TO, GetClient()->jid().domain());
    ping.setAttr(QN_ID, GetClient()->NextId());
    ping.addChild(QN_PING);
    SendStanza(ping);
    m_awaitingReply = true;
    set_timeout_seconds(m_replySeconds);
    ResetTimeout();
    return STATE_BLOCKED;
}

}  // namespace pellam::rendezvous
