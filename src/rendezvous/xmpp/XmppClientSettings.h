// What an XMPP sign-in needs. The host is the account's own domain: the stream's addressee, the name
// the server's certificate must carry, and the domain of the bound JID; server is only where to
// connect and may name another machine.
#pragma once

#include <string>

#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/SecretBytes.h"
#include "rendezvous/runtime/WorkerThread.h"

namespace pellam::rendezvous {

struct XmppClientSettings {
    std::string user;          // the node: the account name without domain
    std::string host;          // the account's domain
    std::string resource;      // empty: the server picks one
    SecretBytes password;
    HostAddress server;        // empty: host on port 5222
    bool useTls = true;        // kept for what configurations say; TLS is used in every case
    bool allowPlain = true;    // PLAIN when the server offers no SCRAM (only ever over verified TLS)
    std::string caFile;        // PEM certificates trusted besides the system's, for private servers
    Millis loginTimeout{60'000};  // from connecting to the open stream
};

}  // namespace pellam::rendezvous
