// The computer's side of the server-information query: answers every query that arrives with the
// settings it was given, but only to the allowed account (another resource of the same bare JID);
// any other sender gets a not-allowed error of type cancel. It waits for queries until the client
// leaves the open state.
#pragma once

#include <memory>

#include "rendezvous/xmpp/ConnectServerInfo.h"
#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

class ServerInformationProviderTask : public XmppTask {
public:
    // allowed: the account's own JID; an invalid one allows nobody.
    ServerInformationProviderTask(XmppTaskParent* parent, Jid allowed);

    // The settings to hand out from now on; given before the first query can arrive.
    void SetServerInfo(const ConnectServerInfo& info);

protected:
    int ProcessStart() override { return STATE_RESPONSE; }
    int ProcessResponse() override;
    bool HandleStanza(const XmlElement& stanza) override;

private:
    bool isAllowed(const Jid& from) const;

    Jid m_allowed;
    std::unique_ptr<XmlElement> m_serverinfo;
};

}  // namespace pellam::rendezvous
