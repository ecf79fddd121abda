// Asks one computer for its settings with the server-information query and waits kTimeoutSeconds
// (from the sending) for the answer with the query's id from that very JID. A usable serverinfo
// answer (see ConnectServerInfo) is signalled as the result; an error answer, an answer without
// sender or whose first child is not serverinfo, an unusable or oversized answer, and the time-out
// are signalled as a failure. Either way the task then ends.
#pragma once

#include <memory>

#include "rendezvous/runtime/Signal.h"
#include "rendezvous/xmpp/ConnectServerInfo.h"
#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

class ServerInformationQueryTask : public XmppTask {
public:
    static constexpr int kTimeoutSeconds = 30;

    explicit ServerInformationQueryTask(XmppTaskParent* parent);

    // Builds the query for computer; called before Start.
    void Send(const Jid& computer);
    const Jid& computer() const { return m_computer; }

    Signal<const ConnectServerInfo&> SignalQueryResult;
    Signal<ServerInformationQueryTask*> SignalQueryFailed;

protected:
    int ProcessStart() override;
    int ProcessResponse() override;
    int OnTimeout() override;
    bool HandleStanza(const XmlElement& stanza) override;

private:
    Jid m_computer;
    std::unique_ptr<XmlElement> m_query;
};

}  // namespace pellam::rendezvous
