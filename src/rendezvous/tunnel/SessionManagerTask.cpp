/*
 * Passes incoming stanzas through the manager's Wants, queues the ones it accepts, and feeds that
 * queue to HandleStanza when the task runs. Every stanza the manager emits goes out through this
 * task.
 */
#include "rendezvous/tunnel/SessionManagerTask.h"

namespace pellam::rendezvous {

SessionManagerTask::SessionManagerTask(XmppTaskParent* parent, SessionManager* manager)
    : XmppTask(parent, HL_TYPE), m_manager(manager) {
    m_manager->SignalOutgoingMessage.connect(
        this, [this](const XmlElement& stanza) { SendStanza(stanza); });
}

int SessionManagerTask::ProcessStart() {
    while (std::unique_ptr<XmlElement> stanza = NextStanza()) m_manager->HandleStanza(*stanza);
    return STATE_BLOCKED;
}

bool SessionManagerTask::HandleStanza(const XmlElement& stanza) {
    if (!m_manager->Wants(stanza))
        return false;
    QueueStanza(stanza);
    return true;
}

}  // namespace pellam::rendezvous
