// Tunnels over Jingle sessions: a tunnel is a session whose stream carries the bytes. Tunnels go
// only to another resource of the signed-in account; incoming tunnels are offered through
// SignalIncomingTunnel and declined unless a slot accepts them there.
#pragma once

#include <memory>
#include <string>

#include "rendezvous/runtime/Signal.h"
#include "rendezvous/runtime/SlotOwner.h"
#include "rendezvous/tunnel/ByteStream.h"
#include "rendezvous/tunnel/JingleSession.h"
#include "rendezvous/tunnel/SessionManager.h"
#include "rendezvous/xmpp/Jid.h"

namespace pellam::rendezvous {

inline const std::string kTunnelDescription = "tunnel";

class TunnelSessionClient : public SlotOwner {
public:
    TunnelSessionClient(const Jid& local, SessionManager* manager);

    // Starts a tunnel and returns its stream at once (SE_OPEN follows when it is up); null when
    // to is not another resource of the own account.
    std::unique_ptr<ByteStream> CreateTunnel(const Jid& to, const std::string& description);
    static JingleSession* SessionForTunnel(ByteStream* stream);
    // An offered tunnel: accepting returns its stream (and answers the offer); declining refuses it.
    std::unique_ptr<ByteStream> AcceptTunnel(JingleSession* session);
    void DeclineTunnel(JingleSession* session);

    // (client, caller's full JID, description, session)
    Signal<TunnelSessionClient*, const Jid&, const std::string&, JingleSession*> SignalIncomingTunnel;

private:
    Jid m_local;
    SessionManager* m_manager;
};

}  // namespace pellam::rendezvous
