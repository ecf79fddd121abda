// The port allocator of a sign-on: STUN from the service configuration (its first STUN server) and
// TURN relays with the credentials the XMPP server issued (external service discovery); nothing is
// made up on the device. A session asked for its configuration before the server's answer came
// waits for it (the discovery ends with an answer, an error or its own time-out, so the wait is
// bounded): a session started at once after sign-on would otherwise go without relays. Each session
// then resolves the server names on the worker thread's context without blocking, hands over its
// port configuration, and keeps the session's connection statistics.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/tunnel/PellamConnectionStats.h"
#include "rendezvous/tunnel/PortAllocator.h"
#include "rendezvous/xmpp/ExternalServiceDiscoveryTask.h"

typedef struct _GMainContext GMainContext;

namespace pellam::rendezvous {

class PellamPortAllocator : public PortAllocator {
public:
    PellamPortAllocator(GMainContext* context, std::string jid, std::vector<HostAddress> stunServers,
                        std::shared_ptr<RelayStatsReporter> stats);

    std::unique_ptr<PortAllocatorSession> CreateSession(const std::string& name, const std::string& type) override;

    // The STUN servers; the first one is used.
    void SetStunServers(std::vector<HostAddress> servers) { m_stunServers = std::move(servers); }
    const std::vector<HostAddress>& stunServers() const { return m_stunServers; }
    // The TURN services over UDP among the server's answer (none when it failed) become the relays
    // of the sessions waiting for it and of later ones.
    void SetExternalServices(const std::vector<ExternalService>& services);
    // Settings for tests and locked-down hosts: only relayed candidates; only these local addresses.
    void SetForceRelay(bool force) { m_forceRelay = force; }
    void SetLocalAddresses(std::vector<std::string> addresses) { m_localAddresses = std::move(addresses); }

    const std::string& jid() const { return m_jid; }

private:
    friend class PellamPortAllocatorSession;
    using RelaysKnown = std::function<void(const std::vector<ExternalService>& relays)>;
    // Calls then with the relays once the server answered: at once, or from SetExternalServices.
    void whenRelaysKnown(RelaysKnown then);

    GMainContext* m_context;
    std::string m_jid;
    std::vector<HostAddress> m_stunServers;
    std::vector<ExternalService> m_relays;
    bool m_relaysKnown = false;
    std::vector<RelaysKnown> m_waiting;
    std::shared_ptr<RelayStatsReporter> m_stats;
    bool m_forceRelay = false;
    std::vector<std::string> m_localAddresses;
};

class PellamPortAllocatorSession : public PortAllocatorSession {
public:
    explicit PellamPortAllocatorSession(PellamPortAllocator& allocator);
    ~PellamPortAllocatorSession() override;

    void GetPortConfigurations(std::function<void(const PortConfiguration&)> ready) override;
    void OnConnectionStateChange(const IceTransport::SelectedPair& pair) override;

private:
    struct Lookup;
    void start();
    void resolve(const std::string& host, std::function<void(std::string ip)> done);
    void resolved();

    GMainContext* m_context;
    HostAddress m_stun;
    std::vector<ExternalService> m_relays;
    bool m_relaysKnown = false;
    PortConfiguration m_config;
    PellamConnectionStats m_stats;
    std::function<void(const PortConfiguration&)> m_ready;
    int m_pending = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace pellam::rendezvous
