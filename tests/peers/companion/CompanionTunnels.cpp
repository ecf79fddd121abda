/*
 * Takes the tunnel options out of argv before the companion's own parser runs, and later hands
 * them to the controller. extract compacts argv in place so the other options keep their order,
 * and apply forwards the options only when a target was given.
 */
#include "CompanionTunnels.h"

#include <iostream>

#include "rendezvous/config/ServiceConfigParsing.h"

namespace pellam::companion {

bool CompanionTunnels::extract(int& argc, char** argv, CompanionTunnels* tunnels)
{
    // argv[0] always stays; kept is the slot where the next non-tunnel argument is moved.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--tunnel-force-relay") {
            tunnels->forceRelay = true;
        } else if (option == "--tunnel-target" || option == "--tunnel-local-address") {
            if (i + 1 == argc) {
                std::cerr << "missing value: " << option << "\n";
                return false;
            }
            const std::string value = argv[++i];
            if (option == "--tunnel-local-address") {
                tunnels->localAddresses.push_back(value);
                continue;
            }
            tunnels->target = rendezvous::StringToSocketAddress(value);
            // A target with port 0 is refused, as well as one that does not parse.
            if (tunnels->target.isEmpty() || tunnels->target.port() == 0) {
                std::cerr << "--tunnel-target must be HOST:PORT\n";
                return false;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

void CompanionTunnels::apply(rendezvous::ConnectXmpp& xmpp) const
{
    // Without a target, the relay and local-address options are dropped and the controller is left
    // as it was.
    if (target.isEmpty())
        return;
    xmpp.SetTunnelTransport(forceRelay, localAddresses);
    xmpp.XmppServeTunnels(target);
}

}  // namespace pellam::companion
