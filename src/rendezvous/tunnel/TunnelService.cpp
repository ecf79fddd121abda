/*
 * Rebuilds the tunnel stack at each sign-on: a port allocator, a SessionManager over it, and a
 * TunnelSessionClient over that. Discovery tasks feed relay and STUN settings into the allocator.
 * A TunnelSocketClient, made at the first listener request, and a TunnelSocketServer, made when a
 * serving target is set, both hang off the tunnel client. Transport options and the target are
 * stored so that each later sign-on applies them again. Stats go through a shared reporter that
 * can outlive the service.
 */
#include "rendezvous/tunnel/TunnelService.h"

#include "rendezvous/config/PellamStats.h"
#include "rendezvous/tunnel/PellamHttpPortAllocator.h"
#include "rendezvous/tunnel/SessionManager.h"
#include "rendezvous/tunnel/SessionManagerTask.h"
#include "rendezvous/tunnel/TunnelSessionClient.h"
#include "rendezvous/tunnel/TunnelSocketClient.h"
#include "rendezvous/tunnel/TunnelSocketServer.h"
#include "rendezvous/xmpp/ExternalServiceDiscoveryTask.h"
#include "rendezvous/xmpp/JingleInfoTask.h"
#include "rendezvous/xmpp/XmppClient.h"

namespace pellam::rendezvous {

namespace {

// Outlives the service when an allocation session ends later; the service detaches it first.
class StatsReporter : public RelayStatsReporter {
public:
    explicit StatsReporter(PellamStats* stats) : m_stats(stats) {}
    // Reports are dropped once detach has run.
    void StatRelayUsed(const std::string& protocol) override {
        if (m_stats)
            m_stats->StatRelayUsed(protocol);
    }
    void StatSessionTime(int seconds) override {
        if (m_stats)
            m_stats->StatSessionTime(seconds);
    }
    void detach() { m_stats = nullptr; }

private:
    PellamStats* m_stats;
};

}  // namespace

TunnelService::TunnelService(GMainContext* context, PellamStats* stats)
    : m_context(context), m_stats(std::make_shared<StatsReporter>(stats)) {}

TunnelService::~TunnelService() {
    // Detached first, so an allocation session that still holds the reporter no longer reaches the
    // stats object.
    static_cast<StatsReporter*>(m_stats.get())->detach();
    // Torn down from the most dependent object to the least: server and client use the tunnel
    // client, which uses the session manager.
    m_socketServer.reset();
    m_socketClient.reset();
    m_tunnels.reset();
    m_sessions.reset();
}

void TunnelService::OnSignOn(XmppClient* client, const PellamServiceConfig& config) {
    // Same order as the destructor. The session manager goes before m_allocator is replaced below,
    // because it holds the old allocator's pointer.
    m_socketServer.reset();
    m_socketClient.reset();
    m_tunnels.reset();
    m_sessions.reset();
    m_ownJid = client->jid();

    // Value 1 selects the HTTP allocator, which gets its STUN hosts, relay hosts and relay token
    // from the jingle-info reply; any other value uses the configured STUN servers.
    if (config.use_allocator == 1) {
        auto allocator =
            std::make_unique<PellamHttpPortAllocator>(m_context, m_ownJid.str(), m_stats);
        // A raw pointer is kept for the callback, because allocator is moved into m_allocator
        // below.
        PellamHttpPortAllocator* http = allocator.get();
        auto* info = new JingleInfoTask(client);
        info->RefreshJingleInfoNow();
        info->SignalJingleInfoReady.connect(
            this, [http](const std::string& token, const std::vector<std::string>& relayHosts,
                         const std::vector<HostAddress>& stunHosts) {
                http->SetStunHosts(stunHosts);
                http->SetRelayHosts(relayHosts);
                http->SetRelayToken(token);
            });
        info->Start();
        m_allocator = std::move(allocator);
    } else {
        m_allocator = std::make_unique<PellamPortAllocator>(m_context, m_ownJid.str(),
                                                            config.stun_servers, m_stats);
    }
    // Options from SetTransportOptions take effect here, on this sign-on's allocator.
    m_allocator->SetForceRelay(m_forceRelay);
    m_allocator->SetLocalAddresses(m_localAddresses);
    // External services are looked up at the own domain and handed to whichever allocator was
    // built.
    auto* services = new ExternalServiceDiscoveryTask(client, Jid(m_ownJid.domain()));
    services->SignalServices.connect(
        this, [allocator = m_allocator.get()](const std::vector<ExternalService>& found) {
            allocator->SetExternalServices(found);
        });
    services->Start();

    m_sessions = std::make_unique<SessionManager>(m_context, m_ownJid, m_allocator.get());
    (new SessionManagerTask(client, m_sessions.get()))->Start();
    m_tunnels = std::make_unique<TunnelSessionClient>(m_ownJid, m_sessions.get());
    // A target set before sign-on starts serving now.
    if (!m_target.isEmpty())
        startServing();
}

uint64_t TunnelService::CreateTunnelListener(const Jid& computer, const HostAddress& requested,
                                             HostAddress* actual,
                                             std::unique_ptr<ISocketToStream> factory) {
    if (!m_tunnels)
        return 0;  // not signed on
    if (!m_socketClient) {
        // Made on first use and kept across requests; its ended-tunnel signal is forwarded as the
        // service's own.
        m_socketClient = std::make_unique<TunnelSocketClient>(m_context, m_tunnels.get());
        m_socketClient->SignalTunnelEnded.connect(
            this, [this](const Jid& jid, int error) { SignalTunnelEnded.emit(jid, error); });
    }
    m_socketClient->SetSocketToStream(std::move(factory));
    if (!m_socketClient->CreateTunnelListenerToServer(computer, requested, actual))
        return 0;
    // Each successful call gets a new number and becomes the listener's owner. For example, after
    // requests 1 and 2, releasing 1 does nothing and releasing 2 closes the listener.
    m_listenerRequest = ++m_requests;
    return m_listenerRequest;
}

void TunnelService::ReleaseTunnelListener(uint64_t request) {
    if (m_socketClient && request == m_listenerRequest)
        m_socketClient->CloseListener();
}

void TunnelService::ServeTunnels(const HostAddress& target) {
    m_target = target;
    // Before sign-on the target is only stored, and OnSignOn starts serving later.
    if (m_tunnels)
        startServing();
}

void TunnelService::startServing() {
    // Replaces any earlier server, so a new target takes effect at once.
    m_socketServer = std::make_unique<TunnelSocketServer>(m_context, m_ownJid.bare());
    m_socketServer->SetServerAddress(m_target);
    m_socketServer->Attach(m_tunnels.get());
}

void TunnelService::SetTransportOptions(bool forceRelay, std::vector<std::string> localAddresses) {
    m_forceRelay = forceRelay;
    // Only stored here; OnSignOn applies them.
    m_localAddresses = std::move(localAddresses);
}

}  // namespace pellam::rendezvous
