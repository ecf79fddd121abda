// The rendezvous tunnel as the session controller uses it. Before a session to a rendezvous
// computer starts, the controller asks for a tunnel: a listener on the loopback address that takes
// the session's one connection and relays it to the computer. The session connects to the port
// the listener really bound, and holds the tunnel for as long as it lives: letting go of it closes
// the tunnel. Without a service such a session ends with an alert.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace pellam {

class ServerInfo;

// One tunnel of one session. Destroying it closes the tunnel: a listener still waiting stops, and
// a relay still running ends.
class RendezvousTunnel {
public:
    virtual ~RendezvousTunnel() = default;
    // The port on 127.0.0.1 that the listener bound.
    virtual int port() const = 0;
    // Why the tunnel failed (the text of the alert that ends the session), or empty while it has
    // not. A tunnel that fails on its way closes the session's connection; asked when that
    // closing reaches the main thread, the answer already knows the failure (it waits, bounded,
    // until the rendezvous side has handled what came before).
    virtual std::string failure() const = 0;
};

class RendezvousService {
public:
    virtual ~RendezvousService() = default;
    // Main thread: asks for a tunnel to the record's computer and waits (bounded) until its
    // listener is up; null when none could be opened. failed runs on the main thread when the
    // tunnel fails or is closed from the rendezvous side (signing out closes every tunnel), while
    // the tunnel still exists; it may destroy the tunnel.
    virtual std::unique_ptr<RendezvousTunnel> connectToServer(const ServerInfo& record,
                                                              std::function<void()> failed) = 0;
};

}  // namespace pellam
