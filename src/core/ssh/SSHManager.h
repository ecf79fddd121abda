// The process-wide owner of the SSH tunnels: each session with SSH gets an SSH thread of its own,
// which runs that session's SSHTunnel until the tunnel stops or the session's end was expected,
// then frees the SSH session and ends. The session controller reaches the current tunnel
// through the SSHTunnelService calls, which are carried to its thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/ssh/SSHTunnelService.h"
#include "platform/system/RunLoop.h"

class QThread;

namespace pellam {

class SSHTunnel;

class SSHManager : public SSHTunnelService {
public:
    // How long the connect thread waits for the channel to open: beyond the SSH library's own
    // bound for the step.
    static constexpr platform::Millis kOpenChannelBound{30'000};
    static constexpr platform::Millis kLoopSlice{100};
    // How long the manager's destruction waits for the SSH threads to end.
    static constexpr platform::Millis kFinishBound{5'000};

    static SSHManager& sharedManager();

    // loopbackPort: where each tunnel listens for its session (kSSHLoopbackPort but in tests).
    explicit SSHManager(uint16_t loopbackPort);
    ~SSHManager() override;
    SSHManager(const SSHManager&) = delete;
    SSHManager& operator=(const SSHManager&) = delete;

    // SSHTunnelService
    void startTunnel(std::shared_ptr<SSHTunnelSession> session) override;
    bool openChannel(const SSHTunnelSession& session) override;
    void sendData(const SSHTunnelSession& session, std::vector<uint8_t> bytes) override;
    void acceptHostKey(const SSHTunnelSession& session) override;

    // Stops the current tunnel.
    void disconnect();
    // Main thread, when the program quits (after its sessions have ended) and at destruction: the
    // current tunnel stops, and every SSH thread is waited for, at most bound in all; each frees
    // its SSH session (the server gets its disconnect message) and ends. False when one still
    // runs.
    bool endTunnels(platform::Millis bound);
    // The SSH threads still running (the current one and ending ones).
    int runningThreadCount() const;

private:
    // The SSH thread's body.
    static void connectWithConnectionController(std::shared_ptr<SSHTunnel> tunnel);
    // Runs fn with the current tunnel on its thread, if it is still there and belongs to
    // session (any session: nullptr).
    bool performWithTunnel(const SSHTunnelSession* session, std::function<void(SSHTunnel&)> fn,
                           platform::Wait wait = platform::Wait::No,
                           platform::Millis bound = platform::kDefaultWaitBound);
    void reapFinishedThreads();

    uint16_t m_loopbackPort;
    mutable std::mutex m_mutex;
    // Only the SSH thread holds its tunnel; the rest of the program reaches it there.
    std::weak_ptr<SSHTunnel> m_theTunnel;
    const SSHTunnelSession* m_tunnelSession = nullptr;  // compared, never called
    // Held while a call is carried to it, so that reaping never frees it under a caller.
    std::shared_ptr<platform::LoopThread> m_tunnelThread;
    std::vector<std::shared_ptr<platform::LoopThread>> m_threads;
};

}  // namespace pellam
