// The keep-alive: one space written to the stream after kIdleSeconds in which no stanza arrived,
// then again every kIdleSeconds while none arrives. It sees every incoming stanza first and takes
// none; what this program sends does not count as traffic. It never ends by itself.
#pragma once

#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

class PingTask : public XmppTask {
public:
    static constexpr int kIdleSeconds = 180;

    explicit PingTask(XmppTaskParent* parent, int idleSeconds = kIdleSeconds);

protected:
    int ProcessStart() override;
    int OnTimeout() override;
    bool HandleStanza(const XmlElement& stanza) override;
};

}  // namespace pellam::rendezvous
