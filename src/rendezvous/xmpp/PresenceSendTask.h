// Sends this program's own presence once: an available presence with show "offline" and priority
// -127 (so the server routes no messages here) and a delay stamp of the moment it was built, in
// UTC. The task ends after one step: done when the stanza went out, error otherwise; nothing
// retries.
#pragma once

#include <chrono>
#include <memory>

#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

class PresenceSendTask : public XmppTask {
public:
    explicit PresenceSendTask(XmppTaskParent* parent) : XmppTask(parent) {}

    // Builds the presence, stamped with now; called before Start.
    void Send(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    const XmlElement* stanza() const { return m_stanza.get(); }

protected:
    int ProcessStart() override;

private:
    std::unique_ptr<XmlElement> m_stanza;
};

}  // namespace pellam::rendezvous
