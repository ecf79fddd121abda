// The SSH tunnel as the session controller uses it. A session with SSH on starts the tunnel
// instead of its connect thread; the tunnel connects to the SSH host on a thread of its own, opens
// the loopback listener and then has the session start its connect thread. Until the SSH side is
// built, the controller holds no service and such a session ends with an alert.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QByteArray>

namespace pellam {

class ServerInfo;

// The session as the tunnel sees it. Any thread unless told.
class SSHTunnelSession {
public:
    virtual ~SSHTunnelSession() = default;
    // A copy of the session's record.
    virtual std::shared_ptr<ServerInfo> recordCopy() const = 0;
    // Main thread: the loopback listener is up; the session starts its connect thread.
    virtual void startConnectThread() = 0;
    // Bytes that came through the channel, for the session's consumer.
    virtual void receiveTunnelData(std::span<const uint8_t> bytes) = 0;
    // The session's fatal alert titled "Connection error".
    virtual void connectionErrorWithText(const std::string& text) = 0;
    virtual void setIncorrectSSHPassword(bool incorrect) = 0;
    virtual void setInvalidServer(bool invalid) = 0;
    // The end of the session is expected: the tunnel's thread leaves its loop.
    virtual bool wasExpectingDisconnection() const = 0;
    virtual bool isConnecting() const = 0;
    virtual bool connected() const = 0;
    // SSH thread, before the connect thread starts: the port-key step (the record's port-key
    // lookup when it might connect from outside, its answer kept in the record, then one progress
    // step). Answers the record's external port after it.
    virtual int didUpdateExternalConnectionInfo() = 0;
    // The SSH host key's MD5 fingerprint differs from the pinned one (none pinned when
    // hadSavedFingerprint is false): the session screen asks the user on the main thread
    // (connectionWarningSSHKeyChanged), without the caller waiting. Accepting comes back through
    // the service's acceptHostKey(); anything else ends the session.
    virtual void askAboutSSHHostKey(const QByteArray& fingerprint, bool hadSavedFingerprint) = 0;
    // The user accepted this fingerprint: it is pinned in the record (on the main thread).
    virtual void pinSSHHostKey(const QByteArray& fingerprint) = 0;
};

// Each call after startTunnel names its session and reaches only that session's tunnel: a session
// that is ending while the next one starts never acts on the next one's tunnel.
class SSHTunnelService {
public:
    virtual ~SSHTunnelService() = default;
    // Main thread: starts the tunnel of this session on its own thread.
    virtual void startTunnel(std::shared_ptr<SSHTunnelSession> session) = 0;
    // Connect thread, once the session's stream to the listener is open: opens the channel to the
    // desktop port, waiting for it (bounded); false when it could not be opened.
    virtual bool openChannel(const SSHTunnelSession& session) = 0;
    // Any thread: the session's outgoing bytes, written on the tunnel's thread in order.
    virtual void sendData(const SSHTunnelSession& session, std::vector<uint8_t> bytes) = 0;
    // Main thread: the user accepted the SSH host key that the session's screen showed.
    virtual void acceptHostKey(const SSHTunnelSession& session) = 0;
};

}  // namespace pellam
