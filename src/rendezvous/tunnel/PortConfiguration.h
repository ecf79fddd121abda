// What one tunnel's transport gathers candidates with: a STUN server, TURN relays with the
// credentials the XMPP server issued, and (for tests and locked-down hosts) the local addresses to
// use. Every address here is numeric: names are resolved before a configuration is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rendezvous/runtime/SecretBytes.h"

namespace pellam::rendezvous {

struct RelayServer {
    std::string ip;
    uint16_t port = 0;
    std::string username;
    SecretBytes password;
};

struct PortConfiguration {
    std::string stunIp;  // empty: no STUN server
    uint16_t stunPort = 0;
    std::vector<RelayServer> relays;
    // Only relayed candidates are used (a setting for tests of the relay path).
    bool forceRelay = false;
    // Local addresses to gather host candidates on; empty: every interface but loopback, and
    // loopback too with includeLoopback (a peer on the same machine that offers only loopback).
    std::vector<std::string> localAddresses;
    bool includeLoopback = false;
};

}  // namespace pellam::rendezvous
