// The rendezvous tunnel as the session controller uses it: before a session to a rendezvous
// computer starts, the local tunnel listener on 127.0.0.1 (kTunnelLocalPort) must exist. Until the
// rendezvous side is built, the controller holds no service and such a session ends with an alert.
#pragma once

namespace pellam {

class ServerInfo;

class RendezvousService {
public:
    virtual ~RendezvousService() = default;
    // Main thread: asks for the tunnel and waits (bounded) until its listener is up; false when
    // there is none.
    virtual bool connectToServer(const ServerInfo& record) = 0;
};

}  // namespace pellam
