// One session's SSH tunnel: opens the TCP connection to the SSH server, starts the SSH session,
// checks the host key against the pinned fingerprint (asking the user when they differ), signs
// in, listens on the loopback port until the session's own stream has connected, opens the direct
// TCP/IP channel to the desktop port and then carries the session's bytes between the channel and
// the session in both directions.
//
// Threads: made, used and destroyed on the SSH thread (SSHManager), except where noted.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/net/TCPConnection.h"
#include "core/net/TCPServer.h"
#include "core/ssh/SSHTunnelService.h"
#include "platform/system/RunLoop.h"

namespace pellam {

class SSHSession;
class ServerInfo;
class TCPServerConnection;

class SSHTunnel : private TCPConnectionDelegate, private TCPServerDelegate {
public:
    static constexpr std::size_t kTunnelBufferSize = 0x20000;
    // A tunnel of an earlier session may still hold the loopback port for a moment.
    static constexpr platform::Millis kListenRetryInterval{100};
    static constexpr int kListenAttempts = 30;
    // How long queued bytes may wait for the server to take any of them.
    static constexpr platform::Millis kWriteStallBound{30'000};

    static constexpr const char* kCouldNotConnectText = "Could not connect to server";
    static constexpr const char* kStartupFailedText = "Failure establishing SSH session";
    static constexpr const char* kWrongSSHPasswordText = "Your SSH username/password is incorrect.";
    static constexpr const char* kWrongPasswordText = "Your username/password is incorrect.";
    static constexpr const char* kWrongKeyboardPasswordText = "Your password is incorrect.";
    static constexpr const char* kUnansweredPromptsText =
        "The SSH server asked for more than the password: %1";
    static constexpr const char* kNoMethodsText = "No supported authentication methods found!";
    static constexpr const char* kNoTunnelText = "Could not create tunnel to %1.";
    static constexpr const char* kServerClosedText = "The SSH server closed the connection";
    static constexpr const char* kNoListenerText =
        "The SSH tunnel could not listen on its local port %1.";

    // loopbackPort: the local port the session connects to (kSSHLoopbackPort but in tests).
    SSHTunnel(std::shared_ptr<SSHTunnelSession> session, uint16_t loopbackPort);
    ~SSHTunnel() override;
    SSHTunnel(const SSHTunnel&) = delete;
    SSHTunnel& operator=(const SSHTunnel&) = delete;

    // The port-key step, then opens the connection to the SSH server; the rest follows from its
    // events.
    void start();
    // The user accepted the host key shown: it is pinned (in the session's record and, through
    // the session, in the saved one) and sign-in goes on. Nothing unless the tunnel is waiting
    // for that answer.
    void acceptHostKey();
    // The stream to the loopback port has opened: opens the channel to the desktop port.
    bool connectVNCTunnel();
    // The session's outgoing bytes, written to the channel in order; dropped before it opens.
    void receiveHotwiredData(std::vector<uint8_t> bytes);
    // The session's fatal alert with text, then the tunnel stops.
    void errorWithString(const std::string& text);
    // Frees the SSH session, once.
    void cleanup();

    bool running() const { return m_running; }
    void setRunning(bool running) { m_running = running; }
    // The SSH thread's loop goes on while this holds.
    bool keepsRunning() const;
    const std::shared_ptr<SSHTunnelSession>& session() const { return m_session; }

private:
    enum class Phase { Opening, AwaitingHostKey, SigningIn, Listening, Carrying, Ended };
    enum class WriteOutcome { Progress, Blocked, Failed };

    void connectSSH();
    void handshakeSSH();
    void listenForLoopback();
    bool startListening();
    void signalConnectThreadToStart();
    // Reads the channel until it would block and writes what is queued, in turn, until neither
    // can go on.
    void pump();
    WriteOutcome writePending();
    void waitForRoom();
    bool readAvailable();
    void armWriteStall();
    void channelEnded();

    // TCPConnectionDelegate
    void connectionDidFailOpening(TCPConnection& connection) override;
    void connectionDidOpen(TCPConnection& connection) override;
    void connectionDidReceiveData(TCPConnection& connection,
                                  std::span<const uint8_t> data) override;
    void connectionDidClose(TCPConnection& connection) override;
    // TCPServerDelegate
    void serverDidStart(TCPServer& server) override;
    bool serverShouldAcceptConnectionFromAddress(
        TCPServer& server, const std::optional<SocketAddress>& address) override;
    void serverDidOpenConnection(TCPServer& server,
                                 const std::shared_ptr<TCPServerConnection>& connection) override;

    std::shared_ptr<SSHTunnelSession> m_session;
    std::shared_ptr<ServerInfo> m_si;
    uint16_t m_loopbackPort;
    Phase m_phase = Phase::Opening;
    bool m_running = false;
    bool m_cleanedUp = false;  // the SSH session has been freed

    std::unique_ptr<TCPConnection> m_sshConnection;
    std::unique_ptr<SSHSession> m_ssh;
    std::unique_ptr<TCPServer> m_loopbackServer;
    std::unique_ptr<platform::Timer> m_listenRetry;
    int m_listenAttempts = 0;
    std::shared_ptr<TCPServerConnection> m_loopbackConnection;
    std::vector<uint8_t> m_tunnelBuffer;

    std::deque<std::vector<uint8_t>> m_pendingWrites;
    std::size_t m_pendingOffset = 0;  // bytes of the first queued block already written
    std::chrono::steady_clock::time_point m_lastWriteProgress;
    std::unique_ptr<platform::SocketWatcher> m_writeWatcher;
    std::unique_ptr<platform::Timer> m_writeStallTimer;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace pellam
