/*
 * Attach subscribes to the session client's offers of incoming tunnels. Each offer is checked for
 * caller, description and a set target. One that passes is accepted, and its stream is relayed to
 * a fresh TCP connection to the target; any other is declined and counted.
 */
#include "rendezvous/tunnel/TunnelSocketServer.h"

#include "rendezvous/tunnel/SocketStream.h"
#include "rendezvous/tunnel/TunnelRelay.h"

namespace pellam::rendezvous {

TunnelSocketServer::TunnelSocketServer(GMainContext* context, Jid allowed)
    : m_context(context), m_allowed(std::move(allowed))
{
}

void TunnelSocketServer::Attach(TunnelSessionClient* client)
{
    m_client = client;
    client->SignalIncomingTunnel.connect(this, [this](TunnelSessionClient* from, const Jid& caller,
                                                      const std::string& description, JingleSession* session) {
        OnTunnelSessionCreate(from, caller, description, session);
    });
}

void TunnelSocketServer::OnTunnelSessionCreate(TunnelSessionClient* client, const Jid& caller,
                                               const std::string& description, JingleSession* session)
{
    // An invalid allowed JID declines every offer. bareEquals compares only node and domain, so
    // any resource of the allowed account passes. An empty target also declines.
    if (!m_allowed.isValid() || !caller.bareEquals(m_allowed) || description != kTunnelDescription ||
        m_target.isEmpty()) {
        ++m_declined;
        client->DeclineTunnel(session);
        return;
    }
    // When accepting gives no stream, the offer is counted neither as accepted nor as declined.
    std::unique_ptr<ByteStream> tunnel = client->AcceptTunnel(session);
    if (!tunnel)
        return;
    ++m_accepted;
    // The relay gets no end callback, so the server is never told how or why a relay ended.
    TunnelRelay::Start(m_context, std::move(tunnel), SocketStream::connectTo(m_context, m_target.host(), m_target.port()),
                       nullptr);
}

}  // namespace pellam::rendezvous
