// One session of the connection controller: its own copy of the record, its connect thread with
// the peer and the stream, the protocol consumer and the frame buffer. The controller makes one
// per connect and keeps it, after the end, until its thread has finished.
//
// From the stream's opening to the first screen update the session watches the handshake: when
// it moves no step further for the stall time-out (a server that says nothing, sends part of a
// packet and stops, or trickles bytes that never make a whole one), the session ends with the
// time-out alert. Bytes alone are no progress. The watch holds while the user is asked about a
// changed server key, and ends for good at the first update: an established session has no idle
// time-out.
//
// Threads: the copy of the record, the peer, the consumer, the keep-alive and the handshake
// watch belong to the connect thread (the port-key step with SSH runs on the SSH thread, before
// the connect thread starts); the main thread touches only the flags (atomics) and the calls
// below marked main. What the main thread's record must learn (the pinned key, the external
// port, a save) is handed to the controller on the main thread; what the user changes in it
// during the session (the in-session options) is handed to the copy on the connect thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/session/GameClient.h"
#include "core/session/SessionHost.h"
#include "core/ssh/SSHTunnelService.h"
#include "platform/system/RunLoop.h"

namespace pellam {

class ConnectionController;
class RendezvousTunnel;
class ServerInfo;

class ConnectSession : public std::enable_shared_from_this<ConnectSession>,
                       public SessionHost,
                       public SSHTunnelSession,
                       private GameClientDelegate {
public:
    // How long the connect thread waits for the screen (the scroll view, the key question).
    static constexpr platform::Millis kScreenWaitBound{10'000};

    // Main thread. record is the session's own copy.
    ConnectSession(ConnectionController& controller, std::shared_ptr<ServerInfo> record,
                   ConsumerFactory factory, SSHTunnelService* ssh,
                   platform::Millis handshakeTimeout, platform::Millis keepAliveInterval);
    ~ConnectSession() override;

    // Main thread: starts the connect thread, which resolves the address and opens the stream.
    void startConnectThread() override;
    // Main thread: the end of the session. The connect thread drops the peer and the consumer and
    // ends; isFinished() then answers true.
    void end();
    bool isFinished() const;
    // Main thread: joins the connect thread (bounded); false when it is still running.
    bool waitForFinish(platform::Millis bound);
    // Main thread: the user accepted the changed server key; the paused consumer goes on.
    void acceptChangedServerKey(const QByteArray& key);
    // Main thread: the record the screens edit changed. The copy takes its in-session options
    // on the connect thread, so that input made after this call follows them.
    void updateSessionOptions(const ServerInfo& record);
    // Main thread, before the session starts: the session goes through this rendezvous tunnel,
    // connecting to the port its listener bound, and holds it until the session ends.
    void useTunnel(std::unique_ptr<RendezvousTunnel> tunnel);
    // Main thread: why the session's rendezvous tunnel failed, or empty.
    std::string tunnelFailure() const;

    bool isConnecting() const override { return m_connecting.load(); }
    bool wasExpectingDisconnection() const override { return m_wasExpectingDisconnection.load(); }

    // ConsumerHost
    bool connected() const override { return m_connected.load(); }
    void setWasExpectingDisconnection(bool expecting) override;
    DataConsumer* consumer() override { return m_consumer.get(); }
    void showStreamError(const std::string& text) override;

    // SessionHost
    const ServerInfo& serverInfo() const override { return *m_record; }
    QThread* connectThread() const override { return m_thread->thread(); }
    void performWithConsumer(std::function<void(DataConsumer&)> fn) override;
    void sendData(std::span<const uint8_t> bytes) override;
    bool completeHandshake(const std::string& name, const _rfbServerInitMsg& sim) override;
    void handshakeProgressed() override;
    FrameBuffer* frameBuffer() override { return m_frameBuffer.get(); }
    void queueChangedRect(const _rfbRectangle& rect) override;
    void finishedReceivingUpdate() override;
    void gotFirstUpdate() override;
    void advanceConnectionState() override;
    void closeConnection() override;
    void copyText(const QString& text) override;
    void pinServerKey(const QByteArray& key) override;
    void askAboutChangedServerKey(const QByteArray& key) override;

    // SSHTunnelSession
    std::shared_ptr<ServerInfo> recordCopy() const override;
    int didUpdateExternalConnectionInfo() override;
    void receiveTunnelData(std::span<const uint8_t> bytes) override;
    void connectionErrorWithText(const std::string& text) override;
    void setIncorrectSSHPassword(bool incorrect) override;
    void setInvalidServer(bool invalid) override;
    void askAboutSSHHostKey(const QByteArray& fingerprint, bool hadSavedFingerprint) override;
    void pinSSHHostKey(const QByteArray& fingerprint) override;

private:
    // Connect thread.
    void doConnectToServer();
    void finishOnConnectThread();
    void actualSendData(const std::vector<uint8_t>& bytes);
    void sendKeepAlive();
    void disconnectPeer();
    // The handshake watch: (re)starts the stall time-out, and what happens when it passes.
    void watchHandshake();
    void handshakeStalled();
    void gameClientDidFailConnectingToServer(GameClient&, GamePeer&) override;
    void gameClientDidConnectToServer(GameClient&, GamePeer& peer) override;
    void gameClientDidReceiveData(GameClient&, std::span<const uint8_t> data, GamePeer& peer,
                                  bool immediate) override;
    void gameClientDidDisconnectFromServer(GameClient&, GamePeer& peer) override;

    // Runs fn on the main thread with the controller, without waiting, while this is its session.
    void onMain(std::function<void(ConnectionController&)> fn);

    ConnectionController& m_controller;
    // Changed only before the session starts (useTunnel): then safe to copy anywhere.
    const std::shared_ptr<ServerInfo> m_startRecord;
    std::shared_ptr<ServerInfo> m_record;                   // the connect thread's working copy
    ConsumerFactory m_factory;
    SSHTunnelService* m_ssh;
    std::unique_ptr<platform::LoopThread> m_thread;
    std::unique_ptr<RendezvousTunnel> m_tunnel;  // main thread

    GameClient m_client;
    std::mutex m_connectMutex;  // only the first stream to open is taken
    std::shared_ptr<GamePeer> m_manualPeer;
    GamePeer* m_peer = nullptr;  // kept alive by the client's connected set
    std::unique_ptr<DataConsumer> m_consumer;
    std::shared_ptr<FrameBuffer> m_frameBuffer;
    // The frame buffer that a reactivation's replacement failed to take off the screen (the
    // wait for the screen passed, or the session ended meanwhile): its scroll view may still
    // draw from it, so it stays with the session. The consumer stops after such a failure, so
    // there is never a second one.
    std::shared_ptr<FrameBuffer> m_replacedFrameBuffer;
    std::unique_ptr<platform::Timer> m_keepAlive;
    const platform::Millis m_keepAliveInterval;
    const platform::Millis m_handshakeTimeout;
    std::unique_ptr<platform::Timer> m_handshakeWatch;
    bool m_gotFirstUpdate = false;
    int m_countReceivedUpdates = 0;

    std::atomic<bool> m_connecting{true};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_wasExpectingDisconnection{false};
    std::atomic<bool> m_started{false};
};

}  // namespace pellam
