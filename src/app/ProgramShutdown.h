// The ordered end of the program, run once on the main thread after the GUI loop has returned
// (the last window closed, a quit signal, the platform's quit) and before the window, the wiring
// and the application object go:
//   1. the session ends as when the user closes it (its server sees the connection close), and
//      its connect thread ends and is joined;
//   2. the SSH tunnels stop (the SSH server gets its disconnect message) and their threads are
//      joined;
//   3. the rendezvous tunnels and the chat connection close and the rendezvous worker is joined;
//   4. what those threads handed to the main thread on their way out runs.
// Each step waits at most its bound, so a server or peer that does not answer holds the exit for
// a few seconds at most. When a thread is still running after its bound, tearing the rest down
// under it could not be done safely: run() then answers false and the caller ends the process
// without destroying anything.
#pragma once

#include "platform/system/RunLoop.h"

namespace pellam {

class ConnectionController;
class SSHManager;

namespace rendezvous {
class JingleClient;
}

class ProgramShutdown {
public:
    // How long the session threads, then the SSH threads, may take to end.
    static constexpr platform::Millis kSessionBound{3'000};
    static constexpr platform::Millis kTunnelBound{3'000};

    ProgramShutdown(ConnectionController& controller, SSHManager& ssh,
                    rendezvous::JingleClient& chat);

    // True when every thread ended in time.
    bool run();

private:
    ConnectionController& m_controller;
    SSHManager& m_ssh;
    rendezvous::JingleClient& m_chat;
};

}  // namespace pellam
