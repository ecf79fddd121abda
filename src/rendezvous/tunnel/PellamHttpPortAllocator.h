// The port allocator of a sign-on that uses the chat provider's relay information: its STUN servers
// come from the jingle-info answers instead of the service configuration, and each answer replaces
// the earlier values. The relay hosts and token of those answers are kept, but relays are the TURN
// services the XMPP server issued, as for the configured allocator: the provider's own relay
// protocol is not one this transport speaks.
#pragma once

#include <string>
#include <vector>

#include "rendezvous/tunnel/PellamPortAllocator.h"

namespace pellam::rendezvous {

class PellamHttpPortAllocator : public PellamPortAllocator {
public:
    PellamHttpPortAllocator(GMainContext* context, std::string jid, std::shared_ptr<RelayStatsReporter> stats);

    void SetStunHosts(const std::vector<HostAddress>& hosts) { SetStunServers(hosts); }
    void SetRelayHosts(const std::vector<std::string>& hosts) { m_relayHosts = hosts; }
    void SetRelayToken(const std::string& token) { m_relayToken = token; }
    const std::vector<std::string>& relayHosts() const { return m_relayHosts; }
    const std::string& relayToken() const { return m_relayToken; }

private:
    std::vector<std::string> m_relayHosts;
    std::string m_relayToken;
};

}  // namespace pellam::rendezvous
