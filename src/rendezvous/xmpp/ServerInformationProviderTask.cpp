/*
 * HandleStanza takes every iq get that carries the serverinfo query and queues it. ProcessResponse
 * answers one queued query per step and stays in the response state, so it keeps serving until the
 * client leaves the open state. Until SetServerInfo has been called, every query gets the error
 * answer.
 */
#include "rendezvous/xmpp/ServerInformationProviderTask.h"

#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {

ServerInformationProviderTask::ServerInformationProviderTask(XmppTaskParent* parent, Jid allowed)
    : XmppTask(parent, HL_TYPE), m_allowed(std::move(allowed)) {}

void ServerInformationProviderTask::SetServerInfo(const ConnectServerInfo& info) {
    // The element is built once here and cloned into each answer.
    m_serverinfo = info.toElement();
}

bool ServerInformationProviderTask::HandleStanza(const XmlElement& stanza) {
    if (stanza.name() != QN_IQ || stanza.attr(QN_TYPE) != STR_GET ||
        !stanza.firstChild(QN_PELLAM_SERVERINFO_QUERY))
        return false;
    QueueStanza(stanza);
    return true;
}

bool ServerInformationProviderTask::isAllowed(const Jid& from) const {
    // The sender must match the allowed bare JID and must not be this connection's own full JID,
    // so only other resources of the same account get an answer.
    return m_allowed.isValid() && from.bareEquals(m_allowed) && from != GetClient()->jid();
}

int ServerInformationProviderTask::ProcessResponse() {
    if (GetClient()->GetState() != XmppEngine::STATE_OPEN)
        return STATE_DONE;
    const std::unique_ptr<XmlElement> query = NextStanza();
    if (!query)
        return STATE_BLOCKED;
    const bool allowed = m_serverinfo && isAllowed(Jid(query->attr(QN_FROM)));
    XmlElement answer(QN_IQ);
    answer.setAttr(QN_TYPE, allowed ? STR_RESULT : STR_ERROR);
    if (query->hasAttr(QN_FROM))
        answer.setAttr(QN_TO, query->attr(QN_FROM));
    // The id is echoed so the asker can match the answer to its query.
    answer.setAttr(QN_ID, query->attr(QN_ID));
    if (allowed) {
        answer.addChild(m_serverinfo->clone());
    } else {
        XmlElement* error = answer.addChild(QN_ERROR);
        error->setAttr(QN_TYPE, "cancel");
        error->addChild(QName(NS_STANZAS, "not-allowed"));
    }
    SendStanza(answer);
    return STATE_RESPONSE;
}

}  // namespace pellam::rendezvous
