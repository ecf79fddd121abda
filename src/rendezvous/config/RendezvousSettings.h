// Settings of the rendezvous layer that the user or the installation provides.
#pragma once

#include <chrono>
#include <string>

namespace pellam::rendezvous {

struct RendezvousSettings {
    // Host (and optional ":port") of the HTTPS service that hands out the service configuration.
    // Empty: the configuration is built from the account's domain and stunServer instead.
    std::string configHost;
    // PEM file of extra certificate authorities trusted besides the system store (private servers).
    std::string caFile;
    // "host" or "host:port" of a STUN server for the locally built configuration (port 3478 when
    // left out); empty: found through DNS (_stun._udp) or the account's domain.
    std::string stunServer;
    // Whether XMPP traffic goes to the diagnostic log at all (through LogSanitizer); off unless
    // switched on for diagnosis.
    bool logStanzas = false;
    // Bound of a whole configuration fetch; connecting gets at most
    // PellamServiceConfigurationFetcher::kConnectBound of it.
    std::chrono::milliseconds configTimeout{20000};
};

}  // namespace pellam::rendezvous
