/*
 * Adapts the SessionManager to tunnels between resources of the own account. Outgoing tunnels are
 * sessions the manager creates, and incoming sessions are offered through SignalIncomingTunnel to
 * be accepted or declined.
 */
#include "rendezvous/tunnel/TunnelSessionClient.h"

namespace pellam::rendezvous {

TunnelSessionClient::TunnelSessionClient(const Jid& local, SessionManager* manager)
    : m_local(local), m_manager(manager) {
    m_manager->SignalSessionCreate.connect(this, [this](JingleSession* session) {
        SignalIncomingTunnel.emit(this, session->remote(), session->description(), session);
    });
}

std::unique_ptr<ByteStream> TunnelSessionClient::CreateTunnel(const Jid& to,
                                                              const std::string& description) {
    // Only another resource of the local JID is allowed; anything else gets null.
    if (!to.isOtherResourceOf(m_local))
        return nullptr;
    return m_manager->CreateSession(to, description);
}

JingleSession* TunnelSessionClient::SessionForTunnel(ByteStream* stream) {
    // Null for a stream that is not a JingleSession.
    return dynamic_cast<JingleSession*>(stream);
}

std::unique_ptr<ByteStream> TunnelSessionClient::AcceptTunnel(JingleSession* session) {
    // Taking ownership from the manager stops it from declining the offer; a session it no longer
    // holds gives null, which is returned without Start.
    std::unique_ptr<JingleSession> taken = m_manager->TakeIncoming(session);
    if (taken)
        taken->Start();
    return taken;
}

void TunnelSessionClient::DeclineTunnel(JingleSession* session) {
    // Left untaken, the manager declines the offer when the signal returns.
    session->Decline();
}

}  // namespace pellam::rendezvous
