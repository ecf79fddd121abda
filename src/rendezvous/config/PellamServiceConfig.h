// The service configuration of one sign-in: the servers to connect to, the STUN and UDP relay
// servers of the tunnels, and the overrides a configuration may carry. It names servers only,
// never the identity: the account's own domain and user name stay what the sign-in uses for the
// TLS name check and authentication (see PellamServiceConfigurationFetcher).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rendezvous/runtime/HostAddress.h"

namespace pellam::rendezvous {

struct PellamServiceConfig {
    std::vector<HostAddress> xmpp_servers;
    std::vector<HostAddress> stun_servers;
    std::vector<HostAddress> udp_relay_servers;
    HostAddress stats_server;  // empty: no statistics server
    std::string vhost;
    std::string node_name;
    std::string auth_cookie;
    int32_t use_tls = -1;       // -1 no override, 1 true, 0 false (TLS stays on whatever it says)
    int32_t use_allocator = 0;  // 1: the chat provider's relay mechanism ("google")

    bool operator==(const PellamServiceConfig& other) const = default;
};

}  // namespace pellam::rendezvous
