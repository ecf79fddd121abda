/*
 * HandleStanza queues matching presences, and ProcessStart drains the queue one stanza per step.
 * It returns STATE_START so each queued stanza gets its own step, and it blocks when the queue is
 * empty.
 */
#include "rendezvous/xmpp/PresenceListenTask.h"

#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {

namespace {

const std::string kUnavailable = "unavailable";

}  // namespace

bool PresenceListenTask::HandleStanza(const XmlElement& stanza) {
    if (stanza.name() != QN_PRESENCE)
        return false;
    if (stanza.hasAttr(QN_TYPE) && stanza.attr(QN_TYPE) != kUnavailable)
        return false;
    QueueStanza(stanza);
    return true;
}

int PresenceListenTask::ProcessStart() {
    const std::unique_ptr<XmlElement> stanza = NextStanza();
    if (!stanza)
        return STATE_BLOCKED;
    const Jid from(stanza->attr(QN_FROM));
    // A missing type counts as available; the flag is false only for type "unavailable".
    SignalPresenceUpdate.emit(from, stanza->attr(QN_TYPE) != kUnavailable);
    return STATE_START;
}

}  // namespace pellam::rendezvous
