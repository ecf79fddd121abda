// The companion's end of the tunnels: with --tunnel-target HOST:PORT it accepts tunnels from
// another resource of its own account (everyone else is declined) and connects each to that TCP
// service. --tunnel-local-address ADDR (repeatable) gathers host candidates on ADDR only, and
// --tunnel-force-relay uses relayed candidates only; both are for tests.
#pragma once

#include <string>
#include <vector>

#include "rendezvous/ConnectXmpp.h"
#include "rendezvous/runtime/HostAddress.h"

namespace pellam::companion {

struct CompanionTunnels {
    rendezvous::HostAddress target;
    std::vector<std::string> localAddresses;
    bool forceRelay = false;

    // Takes the tunnel options out of argv, leaving the others; false (with the reason on stderr)
    // for a malformed one.
    static bool extract(int& argc, char** argv, CompanionTunnels* tunnels);
    // Hands the options to the controller before its first sign-in.
    void apply(rendezvous::ConnectXmpp& xmpp) const;
};

}  // namespace pellam::companion
