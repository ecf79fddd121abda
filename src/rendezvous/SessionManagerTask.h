// Joins a session manager to the XMPP client: the Jingle requests that arrive, and the answers to
// the manager's own requests, are handed to it (the manager sends through the client itself).
#pragma once

#include "rendezvous/SessionManager.h"
#include "rendezvous/XmppTask.h"

namespace pellam::rendezvous {

class SessionManagerTask : public XmppTask {
public:
    SessionManagerTask(XmppTaskParent* parent, SessionManager* manager);

    // The sender a session manager of this client sends its stanzas with.
    static SessionManager::StanzaSender SenderFor(XmppClient* client);

protected:
    int ProcessStart() override;
    bool HandleStanza(const XmlElement& stanza) override;

private:
    SessionManager* m_manager;
};

}  // namespace pellam::rendezvous
