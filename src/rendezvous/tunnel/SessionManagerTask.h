// Joins a session manager to the XMPP client: the Jingle requests that arrive, and the answers to
// the manager's own requests, are handed to it, and what the manager sends goes out through this
// client. The task belongs to the client's task tree, so the manager's way out ends with the client
// (at the latest when the client is deleted): a manager that outlives its sign-in, with sessions
// still held by their tunnels, sends nothing through a client that is gone.
#pragma once

#include "rendezvous/tunnel/SessionManager.h"
#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

class SessionManagerTask : public XmppTask {
public:
    SessionManagerTask(XmppTaskParent* parent, SessionManager* manager);

protected:
    int ProcessStart() override;
    bool HandleStanza(const XmlElement& stanza) override;

private:
    SessionManager* m_manager;
};

}  // namespace pellam::rendezvous
