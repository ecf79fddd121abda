// The tunnels of the sign-in controller, on its worker thread: at each sign-on it builds the port
// allocator (the configured STUN server, or the chat provider's jingle-info for the "google"
// allocator), asks the server for relay credentials, and builds the Jingle session manager and
// the tunnel session client; it opens the device's tunnel listeners on request, and for the
// computer's role (the test companion) accepts the own account's tunnels to a target service.
// What an earlier sign-on built goes at the next one; tunnels still running keep their streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rendezvous/config/PellamServiceConfig.h"
#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/Signal.h"
#include "rendezvous/runtime/SlotOwner.h"
#include "rendezvous/tunnel/ISocketToStream.h"
#include "rendezvous/xmpp/Jid.h"

typedef struct _GMainContext GMainContext;

namespace pellam::rendezvous {

class PellamPortAllocator;
class PellamStats;
class RelayStatsReporter;
class SessionManager;
class TunnelSessionClient;
class TunnelSocketClient;
class TunnelSocketServer;
class XmppClient;

class TunnelService : public SlotOwner {
public:
    TunnelService(GMainContext* context, PellamStats* stats);
    ~TunnelService();

    // Worker thread, at the client's open state.
    void OnSignOn(XmppClient* client, const PellamServiceConfig& config);

    // Worker thread: the next connection to requested (loopback) tunnels to computer; actual gets
    // the address really bound. The factory replaces the one installed before (null: plain sockets).
    // Returns the request's number for ReleaseTunnelListener; 0 when nothing listens.
    uint64_t CreateTunnelListener(const Jid& computer, const HostAddress& requested, HostAddress* actual,
                                  std::unique_ptr<ISocketToStream> factory);
    // Worker thread: the requester of request lets go of its listener, which stops waiting unless a
    // later request took it over (or it took its connection already).
    void ReleaseTunnelListener(uint64_t request);

    // Worker thread: accept tunnels of the own account to target, in this and later sign-ons.
    void ServeTunnels(const HostAddress& target);

    // Worker thread, for tests and locked-down hosts: relayed candidates only; only these local
    // addresses. Applies from the next sign-on.
    void SetTransportOptions(bool forceRelay, std::vector<std::string> localAddresses);

    // A device tunnel ended: the computer's JID and 0, or why it failed.
    Signal<const Jid&, int> SignalTunnelEnded;

private:
    void startServing();

    GMainContext* m_context;
    std::shared_ptr<RelayStatsReporter> m_stats;
    bool m_forceRelay = false;
    std::vector<std::string> m_localAddresses;
    HostAddress m_target;
    Jid m_ownJid;
    uint64_t m_requests = 0;
    uint64_t m_listenerRequest = 0;  // the request the waiting listener serves
    std::unique_ptr<PellamPortAllocator> m_allocator;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<TunnelSessionClient> m_tunnels;
    std::unique_ptr<TunnelSocketClient> m_socketClient;
    std::unique_ptr<TunnelSocketServer> m_socketServer;
};

}  // namespace pellam::rendezvous
