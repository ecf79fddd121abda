#include "core/ssh/SSHTunnel.h"

#include <QLoggingCategory>

#include "core/net/LoopbackPeer.h"
#include "core/net/TCPServerConnection.h"
#include "core/ssh/SSHSession.h"
#include "core/store/ServerInfo.h"
#include "platform/system/Localize.h"

namespace pellam {

namespace {

Q_LOGGING_CATEGORY(lcSSH, "pellam.ssh")

constexpr const char* kLoopbackHost = "127.0.0.1";
// The originator the channel request names: the tunnel's own end on the SSH server's side.
constexpr int kOriginatorPort = 22;

std::string localized(const char* text) {
    return platform::localizedString(text, text).toStdString();
}

}  // namespace

SSHTunnel::SSHTunnel(std::shared_ptr<SSHTunnelSession> session, uint16_t loopbackPort)
    : m_session(std::move(session)), m_si(m_session->recordCopy()), m_loopbackPort(loopbackPort) {}

SSHTunnel::~SSHTunnel() {
    m_alive->store(false);
    cleanup();
    // The listener goes first; it closes the loopback connection it accepted.
    if (m_loopbackServer)
        m_loopbackServer->setDelegate(nullptr);
    if (m_loopbackConnection)
        m_loopbackConnection->setDelegate(nullptr);
    m_loopbackServer.reset();
    m_loopbackConnection.reset();
    m_sshConnection.reset();
}

bool SSHTunnel::keepsRunning() const {
    return m_running && (m_session->isConnecting() || m_session->connected() ||
                         !m_session->wasExpectingDisconnection());
}

void SSHTunnel::errorWithString(const std::string& text) {
    m_session->connectionErrorWithText(text);
    m_running = false;
    m_phase = Phase::Ended;
}

void SSHTunnel::cleanup() {
    m_listenRetry.reset();
    m_writeWatcher.reset();
    m_writeStallTimer.reset();
    if (m_ssh && !m_cleanedUp) {
        m_ssh->close();
        m_cleanedUp = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and signing in

void SSHTunnel::start() {
    // The port-key step: the SSH host may be the computer's address from outside.
    m_si->setExternalPort(m_session->didUpdateExternalConnectionInfo());
    m_running = true;
    m_phase = Phase::Opening;
    QString host = m_si->sshHostName();
    if (host.isEmpty())
        host = m_si->globalAddress();
    const int port =
        m_si->serverType() == ServerTypeJingle ? m_si->tunnelLocalPort() : m_si->sshHostPort();
    if (port <= 0 || port > 65535 ||
        !(m_sshConnection =
              TCPConnection::withRemoteHostName(host.toStdString(), static_cast<uint16_t>(port)))) {
        errorWithString(localized(kCouldNotConnectText));
        return;
    }
    m_sshConnection->setDelegate(this);
    // The SSH library reads the socket itself, and its reads must never wait.
    m_sshConnection->setDontRead(true);
    m_sshConnection->setStallTimeout(platform::Millis(0));
}

void SSHTunnel::connectSSH() {
    m_ssh = std::make_unique<SSHSession>(*m_sshConnection);
    QByteArray fingerprint;
    if (!m_ssh->startup() || (fingerprint = m_ssh->hostKeyMD5()).isEmpty()) {
        m_session->setInvalidServer(true);
        errorWithString(localized(kStartupFailedText));
        return;
    }
    m_si->setSshNewFingerPrint(fingerprint);
    const QByteArray& pinned = m_si->sshOldFingerPrint();
    if (ServerInfo::printPublicKey(fingerprint) == ServerInfo::printPublicKey(pinned)) {
        handshakeSSH();
        return;
    }
    m_phase = Phase::AwaitingHostKey;
    m_session->askAboutSSHHostKey(fingerprint, !pinned.isEmpty());
}

void SSHTunnel::acceptHostKey() {
    // The hosted-desktop type never takes a key from the user: it connects only to its pin.
    if (m_phase != Phase::AwaitingHostKey || m_si->computerType() == ComputerTypeCindrel)
        return;
    m_si->setSshOldFingerPrint(m_si->sshNewFingerPrint());
    m_session->pinSSHHostKey(m_si->sshNewFingerPrint());
    handshakeSSH();
}

void SSHTunnel::handshakeSSH() {
    m_phase = Phase::SigningIn;
    const QByteArray user = m_si->sshUsername().toUtf8();
    const platform::Secret& password =
        m_si->shouldSaveSSHPassword() ? m_si->sshPassword() : m_si->tempSSHPassword();
    const std::optional<std::string> methods = m_ssh->authenticationMethods(user);
    if (!m_session->isConnecting())
        return;
    if (!methods) {
        errorWithString(localized(kStartupFailedText));
        return;
    }
    auto offers = [&](const char* method) {
        return QString::fromStdString(*methods)
            .split(QLatin1Char(','))
            .contains(QLatin1String(method));
    };
    SSHSession::AuthResult result = SSHSession::AuthResult::Success;
    if (methods->empty()) {
        // The server let the user in without asking.
    } else if (offers("password")) {
        result = m_ssh->authenticateWithPassword(user, password);
        if (result == SSHSession::AuthResult::Rejected) {
            m_session->setIncorrectSSHPassword(true);
            errorWithString(localized(m_si->computerType() == ComputerTypeCindrel
                                          ? kWrongPasswordText
                                          : kWrongSSHPasswordText));
            return;
        }
    } else if (offers("keyboard-interactive")) {
        result = m_ssh->authenticateKeyboardInteractive(user, password);
        if (result == SSHSession::AuthResult::Rejected) {
            if (!m_ssh->unansweredPrompts().empty())
                errorWithString(
                    platform::localizedString(kUnansweredPromptsText, kUnansweredPromptsText)
                        .arg(QString::fromStdString(m_ssh->unansweredPrompts()))
                        .toStdString());
            else
                errorWithString(localized(kWrongKeyboardPasswordText));
            return;
        }
    } else {
        // No alert: the session stays on its progress display until the user closes it.
        qCWarning(lcSSH) << kNoMethodsText;
        cleanup();
        return;
    }
    if (result != SSHSession::AuthResult::Success) {
        errorWithString(localized(kServerClosedText));
        return;
    }
    listenForLoopback();
}

void SSHTunnel::listenForLoopback() {
    if (!m_session->isConnecting())
        return;
    m_phase = Phase::Listening;
    if (startListening())
        return;
    m_listenRetry = platform::Timer::repeating(kListenRetryInterval, [this] {
        if (!m_session->isConnecting() || m_phase != Phase::Listening) {
            m_listenRetry->cancel();
        } else if (startListening()) {
            m_listenRetry->cancel();
        } else if (++m_listenAttempts >= kListenAttempts) {
            m_listenRetry->cancel();
            errorWithString(platform::localizedString(kNoListenerText, kNoListenerText)
                                .arg(m_loopbackPort)
                                .toStdString());
        }
    });
}

bool SSHTunnel::startListening() {
    // Loopback only: the session is the one peer, and nobody else on the network may reach it.
    m_loopbackServer = std::make_unique<TCPServer>(m_loopbackPort, ListenAddress::LoopbackOnly);
    m_loopbackServer->setDelegate(this);
    if (m_loopbackServer->startUsingRunLoop())
        return true;
    m_loopbackServer.reset();
    return false;
}

void SSHTunnel::serverDidStart(TCPServer&) {
    signalConnectThreadToStart();
}

void SSHTunnel::signalConnectThreadToStart() {
    platform::performOnThread(platform::mainThread(), [session = m_session] {
        if (session->isConnecting())
            session->startConnectThread();
    });
}

bool SSHTunnel::serverShouldAcceptConnectionFromAddress(
    TCPServer&, const std::optional<SocketAddress>& address) {
    // Only the session's own stream, once: another program on this machine gets nothing.
    // The session's stream may have opened (and the channel with it) before this thread got
    // to the listener's event: the kernel completes a loopback connection by itself.
    return (m_phase == Phase::Listening || m_phase == Phase::Carrying) && !m_loopbackConnection &&
           address && isOwnLoopbackConnection(*address, m_loopbackPort);
}

void SSHTunnel::serverDidOpenConnection(TCPServer&,
                                        const std::shared_ptr<TCPServerConnection>& connection) {
    m_loopbackConnection = connection;
    connection->setDelegate(this);
}

// ---------------------------------------------------------------------------------------------
// The channel

bool SSHTunnel::connectVNCTunnel() {
    if (!m_running || m_phase != Phase::Listening ||
        !(m_session->connected() || m_session->isConnecting()))
        return false;
    const QString& address = m_si->address();
    const QString sshHost = m_si->sshHostName();
    const bool toSSHServer = sshHost.isEmpty() || sshHost == address || address.isEmpty() ||
                             m_si->computerType() == ComputerTypeCindrel;
    const std::string host = toSSHServer ? std::string(kLoopbackHost) : address.toStdString();
    if (!m_ssh->openDirectChannel(host, m_si->port(), kLoopbackHost, kOriginatorPort)) {
        errorWithString(platform::localizedString(kNoTunnelText, kNoTunnelText)
                            .arg(QString::fromStdString(host))
                            .toStdString());
        return false;
    }
    m_phase = Phase::Carrying;
    m_tunnelBuffer.resize(kTunnelBufferSize);
    m_writeWatcher = std::make_unique<platform::SocketWatcher>(
        m_sshConnection->rawSocket(), platform::SocketWatcher::Kind::Write, [this] {
            m_writeWatcher->setEnabled(false);
            pump();
        });
    m_writeWatcher->setEnabled(false);
    // What arrived with the channel's confirmation is not left waiting for the next event.
    pump();
    return true;
}

void SSHTunnel::receiveHotwiredData(std::vector<uint8_t> bytes) {
    if (m_phase != Phase::Carrying || !m_running || !m_session->connected() || bytes.empty())
        return;
    m_pendingWrites.push_back(std::move(bytes));
    pump();
}

void SSHTunnel::pump() {
    auto alive = m_alive;
    // Reads and writes alternate until neither can go on: a write may take packets off the socket
    // into the library (and the socket never tells of those again), and a read may bring the room
    // in the channel's window that queued bytes wait for.
    bool blockedBefore = false;
    while (m_phase == Phase::Carrying && m_running) {
        if (!readAvailable() || !alive->load() || !m_running)
            return;
        if (m_pendingWrites.empty()) {
            m_writeStallTimer.reset();
            return;
        }
        if (m_ssh->waitsToWrite() || m_ssh->writeWindow() == 0 || blockedBefore) {
            waitForRoom();
            return;
        }
        switch (writePending()) {
            case WriteOutcome::Failed:
                return;
            case WriteOutcome::Blocked:
                blockedBefore = true;
                break;
            case WriteOutcome::Progress:
                blockedBefore = false;
                break;
        }
        if (!alive->load())
            return;
    }
}

SSHTunnel::WriteOutcome SSHTunnel::writePending() {
    bool progress = false;
    while (!m_pendingWrites.empty()) {
        const std::vector<uint8_t>& block = m_pendingWrites.front();
        const auto rest = std::span<const uint8_t>(block).subspan(m_pendingOffset);
        const SSHSession::IoResult result = m_ssh->writeChannel(rest);
        if (result.status == SSHSession::IoStatus::Failed) {
            errorWithString(localized(kServerClosedText));
            return WriteOutcome::Failed;
        }
        if (result.status == SSHSession::IoStatus::WouldBlock || result.count == 0)
            break;
        progress = true;
        m_lastWriteProgress = std::chrono::steady_clock::now();
        // The library may take part of a block: the rest goes first in the next write.
        m_pendingOffset += result.count;
        if (m_pendingOffset == block.size()) {
            m_pendingWrites.pop_front();
            m_pendingOffset = 0;
        }
    }
    return progress ? WriteOutcome::Progress : WriteOutcome::Blocked;
}

void SSHTunnel::waitForRoom() {
    // The socket is full (wait until it takes more) or the channel's window is (the server's
    // adjustment arrives as a readable socket); either way the wait is bounded.
    if (m_ssh->waitsToWrite())
        m_writeWatcher->setEnabled(true);
    armWriteStall();
}

void SSHTunnel::armWriteStall() {
    if (m_writeStallTimer && m_writeStallTimer->isActive())
        return;
    m_lastWriteProgress = std::chrono::steady_clock::now();
    m_writeStallTimer = platform::Timer::repeating(kWriteStallBound, [this] {
        if (m_pendingWrites.empty()) {
            m_writeStallTimer->cancel();
        } else if (std::chrono::steady_clock::now() - m_lastWriteProgress >= kWriteStallBound) {
            m_writeStallTimer->cancel();
            errorWithString(localized(kServerClosedText));
        }
    });
}

bool SSHTunnel::readAvailable() {
    for (;;) {
        const SSHSession::IoResult result = m_ssh->readChannel(m_tunnelBuffer);
        switch (result.status) {
            case SSHSession::IoStatus::Done:
                m_session->receiveTunnelData(
                    std::span<const uint8_t>(m_tunnelBuffer.data(), result.count));
                if (!m_running)
                    return false;
                break;
            case SSHSession::IoStatus::WouldBlock:
                return true;
            case SSHSession::IoStatus::End:
                channelEnded();
                return false;
            case SSHSession::IoStatus::Failed:
                if (!m_session->wasExpectingDisconnection())
                    errorWithString(localized(kServerClosedText));
                m_running = false;
                return false;
        }
    }
}

void SSHTunnel::channelEnded() {
    // The desktop closed its end: the session's stream to the loopback port closes too, so the
    // session ends the way it does when the server closes a direct connection.
    m_phase = Phase::Ended;
    if (m_loopbackConnection)
        m_loopbackConnection->invalidate();
}

// ---------------------------------------------------------------------------------------------
// Connection events

void SSHTunnel::connectionDidFailOpening(TCPConnection& connection) {
    if (&connection == m_sshConnection.get())
        errorWithString(localized(kCouldNotConnectText));
}

void SSHTunnel::connectionDidOpen(TCPConnection& connection) {
    if (&connection == m_sshConnection.get())
        connectSSH();
}

void SSHTunnel::connectionDidReceiveData(TCPConnection& connection, std::span<const uint8_t> data) {
    if (&connection == m_sshConnection.get()) {
        // Until the channel opens the socket is left to the library's next blocking step.
        pump();
    } else if (&connection == m_loopbackConnection.get()) {
        receiveHotwiredData(std::vector<uint8_t>(data.begin(), data.end()));
    }
}

void SSHTunnel::connectionDidClose(TCPConnection& connection) {
    if (&connection != m_sshConnection.get())
        return;
    // Freeing the SSH session closes the connection too; that end was ours.
    if (!m_session->wasExpectingDisconnection() && m_phase != Phase::Ended && !m_cleanedUp)
        errorWithString(localized(kServerClosedText));
    m_running = false;
}

}  // namespace pellam
