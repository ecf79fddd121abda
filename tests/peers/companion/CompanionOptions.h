// The command line of the test companion:
//   pellam-companion --account NODE@DOMAIN --password-file FILE --resource srv_rdp_N
//                    [--config-host HOST:PORT] [--ca-file PEM] [--stun-server HOST:PORT]
//                    [--name NAME] [--port PORT] [--computer-type N] [--ssh-enabled yes|no]
//                    [--ssh-username USER] [--log]
// The password is read from a file (its first line), never from the command line, where every
// user of the machine could read it.
#pragma once

#include <optional>
#include <string>

#include "rendezvous/config/RendezvousSettings.h"
#include "rendezvous/runtime/SecretBytes.h"
#include "rendezvous/xmpp/ConnectServerInfo.h"

namespace pellam::companion {

struct CompanionOptions {
    std::string account;
    std::string resource;
    rendezvous::SecretBytes password;
    rendezvous::RendezvousSettings settings;
    // What the computer answers to the server-information query.
    rendezvous::ConnectServerInfo serverInfo;

    // The options of argv, or nothing (with the reason on stderr).
    static std::optional<CompanionOptions> parse(int argc, char** argv);
};

}  // namespace pellam::companion
