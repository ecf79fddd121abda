// Reports every available or unavailable presence that arrives: a presence without a type or with
// type "unavailable" is taken (lower handlers never see it) and signalled with its sender; other
// presence types (subscribe, probe, error and the like) are left to others. One stanza a step.
#pragma once

#include "rendezvous/runtime/Signal.h"
#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

class PresenceListenTask : public XmppTask {
public:
    explicit PresenceListenTask(XmppTaskParent* parent) : XmppTask(parent, HL_TYPE) {}

    // (sender's full JID, empty when the presence had none; available)
    Signal<const Jid&, bool> SignalPresenceUpdate;

protected:
    int ProcessStart() override;
    bool HandleStanza(const XmlElement& stanza) override;
};

}  // namespace pellam::rendezvous
