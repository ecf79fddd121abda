// One ICE candidate of a tunnel's transport as the signalling carries it (the attributes of an
// ICE-UDP candidate element), and the transport parameters of one side: credentials and candidates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellam::rendezvous {

struct IceCandidate {
    std::string foundation;
    unsigned component = 1;
    unsigned generation = 0;
    std::string id;
    std::string ip;
    uint16_t port = 0;
    uint32_t priority = 0;
    std::string protocol = "udp";
    std::string type;  // "host", "srflx", "prflx" or "relay"
    std::string relAddr;
    uint16_t relPort = 0;

    bool operator==(const IceCandidate& other) const = default;
};

struct IceParameters {
    std::string ufrag;
    std::string pwd;  // a credential: carried in the signalling, never logged
    std::vector<IceCandidate> candidates;
};

}  // namespace pellam::rendezvous
