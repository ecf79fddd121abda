/*
 * Send prepares an iq get addressed to the computer, with the task id as its stanza id, and
 * ProcessStart sends it. HandleStanza accepts only the matching response, and ProcessResponse
 * turns it into one signal before the task ends. When the client has left the open state, the task
 * ends without a signal. OnTimeout reports failure and also ends the task.
 */
#include "rendezvous/xmpp/ServerInformationQueryTask.h"

#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {

ServerInformationQueryTask::ServerInformationQueryTask(XmppTaskParent* parent)
    : XmppTask(parent, HL_SINGLE) {
    // This timer bounds the whole wait for the answer.
    set_timeout_seconds(kTimeoutSeconds);
}

void ServerInformationQueryTask::Send(const Jid& computer) {
    m_computer = computer;
    m_query = std::make_unique<XmlElement>(QN_IQ);
    m_query->setAttr(QN_TYPE, STR_GET);
    m_query->setAttr(QN_TO, computer.str());
    // The task id as stanza id is what MatchResponseIq later checks the answer against.
    m_query->setAttr(QN_ID, task_id());
    m_query->addChild(QN_PELLAM_SERVERINFO_QUERY);
}

int ServerInformationQueryTask::ProcessStart() {
    if (!m_query)
        return STATE_ERROR;
    SendStanza(*m_query);
    return STATE_RESPONSE;
}

bool ServerInformationQueryTask::HandleStanza(const XmlElement& stanza) {
    if (!MatchResponseIq(stanza, m_computer, task_id()))
        return false;
    QueueStanza(stanza);
    return true;
}

int ServerInformationQueryTask::ProcessResponse() {
    if (GetClient()->GetState() != XmppEngine::STATE_OPEN)
        return STATE_DONE;
    const std::unique_ptr<XmlElement> stanza = NextStanza();
    if (!stanza)
        return STATE_BLOCKED;
    const Jid from(stanza->attr(QN_FROM));
    std::optional<ConnectServerInfo> info;
    // Only a result from a valid sender is parsed: its first child goes to
    // ConnectServerInfo::fromElement together with the sender, and anything that yields no info
    // becomes a failure.
    if (from.isValid() && stanza->attr(QN_TYPE) == STR_RESULT) {
        if (const XmlElement* first = stanza->firstChild())
            info = ConnectServerInfo::fromElement(*first, from);
    }
    if (info)
        SignalQueryResult.emit(*info);
    else
        SignalQueryFailed.emit(this);
    return STATE_DONE;
}

int ServerInformationQueryTask::OnTimeout() {
    SignalQueryFailed.emit(this);
    return STATE_DONE;
}

}  // namespace pellam::rendezvous
