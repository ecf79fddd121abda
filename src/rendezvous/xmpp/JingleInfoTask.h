// The chat provider's relay information ("google:jingleinfo"): STUN servers, relay hosts and a relay
// token, asked for by a get task and also taken from pushes of the own account or its server. Each
// answer or push replaces the three values (SignalJingleInfoReady). Host names are kept as names:
// the port allocator resolves them without blocking the worker thread.
#pragma once

#include <string>
#include <vector>

#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/Signal.h"
#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

inline const std::string NS_JINGLE_INFO = "google:jingleinfo";

class JingleInfoTask : public XmppTask {
public:
    explicit JingleInfoTask(XmppTaskParent* parent);

    // Starts one query as a child of this task.
    void RefreshJingleInfoNow();

    // (relay token, relay host names, STUN servers)
    Signal<const std::string&, const std::vector<std::string>&, const std::vector<HostAddress>&> SignalJingleInfoReady;

    // The values of one query element; false when the element is not a jingle-info query.
    static bool ParseJingleInfo(const XmlElement& query, std::string* token, std::vector<std::string>* relayHosts,
                                std::vector<HostAddress>* stunHosts);

protected:
    int ProcessStart() override;
    bool HandleStanza(const XmlElement& stanza) override;

private:
    class JingleInfoGetTask;
};

}  // namespace pellam::rendezvous
