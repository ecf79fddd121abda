/*
 * Every incoming stanza and every timeout restarts the idle timer. On timeout a single space goes
 * out raw and the task stays blocked, so only timeouts and stanzas ever run it.
 */
#include "rendezvous/xmpp/PingTask.h"

#include "rendezvous/xmpp/XmppClient.h"

namespace pellam::rendezvous {

PingTask::PingTask(XmppTaskParent* parent, int idleSeconds) : XmppTask(parent, HL_PEEK) {
    set_timeout_seconds(idleSeconds);
}

int PingTask::ProcessStart() {
    ResetTimeout();
    return STATE_BLOCKED;
}

bool PingTask::HandleStanza(const XmlElement&) {
    ResetTimeout();
    // False leaves the stanza to the handlers below.
    return false;
}

int PingTask::OnTimeout() {
    GetClient()->SendRaw(" ");
    ResetTimeout();
    return STATE_BLOCKED;
}

}  // namespace pellam::rendezvous
