// The computer's end of the tunnels (used by the test companion): accepts a tunnel only from
// another resource of the allowed account and only with the tunnel description, and connects each
// to the target TCP service. Everything else is declined.
#pragma once

#include <string>

#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/SlotOwner.h"
#include "rendezvous/tunnel/TunnelSessionClient.h"
#include "rendezvous/xmpp/Jid.h"

typedef struct _GMainContext GMainContext;

namespace pellam::rendezvous {

class TunnelSocketServer : public SlotOwner {
public:
    // allowed: the account whose resources may open tunnels; an empty JID allows none.
    TunnelSocketServer(GMainContext* context, Jid allowed);

    void SetServerAddress(const HostAddress& target) { m_target = target; }
    void Attach(TunnelSessionClient* client);
    void OnTunnelSessionCreate(TunnelSessionClient* client, const Jid& caller, const std::string& description,
                               JingleSession* session);

    // Counters for tests and logs.
    int accepted() const { return m_accepted; }
    int declined() const { return m_declined; }

private:
    GMainContext* m_context;
    Jid m_allowed;
    HostAddress m_target;
    TunnelSessionClient* m_client = nullptr;
    int m_accepted = 0;
    int m_declined = 0;
};

}  // namespace pellam::rendezvous
