// Notices a connection that died without a word (a network that went away keeps a TCP stream open
// for a long time): after kIdleSeconds in which no stanza arrived it pings the server (XEP-0199),
// and when nothing at all arrives within kReplySeconds after that it reports the connection lost
// and ends. Any incoming stanza, the server's answer included, counts as a sign of life. It sees
// every incoming stanza first and takes none.
#pragma once

#include "rendezvous/runtime/Signal.h"
#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

class XmppPingTask : public XmppTask {
public:
    static constexpr int kIdleSeconds = 60;
    static constexpr int kReplySeconds = 30;

    explicit XmppPingTask(XmppTaskParent* parent, int idleSeconds = kIdleSeconds,
                          int replySeconds = kReplySeconds);

    Signal<> SignalConnectionLost;

protected:
    int ProcessStart() override;
    int OnTimeout() override;
    bool HandleStanza(const XmlElement& stanza) override;

private:
    void waitIdle();

    int m_idleSeconds;
    int m_replySeconds;
    bool m_awaitingReply = false;
};

}  // namespace pellam::rendezvous
