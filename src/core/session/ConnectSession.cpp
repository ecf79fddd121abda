/*
 * Runs one connection attempt, and then the session itself, on its own connect thread. It joins
 * the network client, the protocol consumer and the main-thread controller. Main-thread calls
 * queue lambdas that hold shared_from_this onto the connect thread. Connect-thread events reach
 * the controller through onMain, which drops them once the session is no longer the current one.
 * Opening runs from doConnectToServer through the client's connected callback, which builds the
 * consumer, arms the handshake watch and opens any SSH channel. The end runs from end() to
 * finishOnConnectThread, which quits the thread. The atomic flags are the only state that both
 * threads read.
 */
#include "core/session/ConnectSession.h"

#include <utility>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include "core/bytes/DataConsumer.h"
#include "core/bytes/FrameBuffer.h"
#include "core/net/TCPConnection.h"
#include "core/session/ConnectionController.h"
#include "core/session/RendezvousService.h"
#include "core/store/ServerInfo.h"
#include "platform/system/Localize.h"
#include "platform/system/UsageReport.h"

namespace pellam {

namespace {

Q_LOGGING_CATEGORY(lcHandshake, "pellam.session.handshake")

constexpr uint8_t kKeepAliveByte = 0x0A;
constexpr const char* kNoConsumerText = "This kind of computer is not supported.";
constexpr const char* kNoChannelText = "The SSH tunnel could not reach the computer.";

// The English text serves as both the key and the fallback, and is then converted to a standard
// string.
std::string localized(const char* text) {
    return platform::localizedString(text, text).toStdString();
}

}  // namespace

ConnectSession::ConnectSession(ConnectionController& controller, std::shared_ptr<ServerInfo> record,
                               ConsumerFactory factory, SSHTunnelService* ssh,
                               platform::Millis handshakeTimeout,
                               platform::Millis keepAliveInterval)
    : m_controller(controller),
      m_startRecord(std::make_shared<ServerInfo>(*record)),
      m_record(std::move(record)),
      m_factory(std::move(factory)),
      m_ssh(ssh),
      m_thread(std::make_unique<platform::LoopThread>("Pellam connect")),
      m_keepAliveInterval(keepAliveInterval),
      m_handshakeTimeout(handshakeTimeout) {
    // The client's callbacks come back to this session's gameClient overrides.
    m_client.setDelegate(this);
}

ConnectSession::~ConnectSession() {
    // Normally the thread has ended already; the consumer and the peers then went with it.
    m_thread->quit();
    // Joins the thread, so its loop is no longer running when the members are destroyed.
    m_thread->wait();
}

// ---------------------------------------------------------------------------------------------
// Main thread

void ConnectSession::startConnectThread() {
    // exchange lets only the first call start the thread. A session that was ended before it
    // started never starts.
    if (m_started.exchange(true) || m_wasExpectingDisconnection.load())
        return;
    m_thread->start();
    platform::performOnThread(m_thread->thread(),
                              [self = shared_from_this()] { self->doConnectToServer(); });
}

void ConnectSession::useTunnel(std::unique_ptr<RendezvousTunnel> tunnel) {
    // Both copies take the port, so recordCopy() and the working record both point at the tunnel's
    // listener.
    m_startRecord->setTunnelLocalPort(tunnel->port());
    m_record->setTunnelLocalPort(tunnel->port());
    m_tunnel = std::move(tunnel);
}

std::string ConnectSession::tunnelFailure() const {
    return m_tunnel ? m_tunnel->failure() : std::string();
}

void ConnectSession::end() {
    // Set first, so that callbacks already queued on the connect thread treat the coming
    // disconnect as expected and raise no closed-connection alert.
    m_wasExpectingDisconnection.store(true);
    m_connecting.store(false);
    m_tunnel.reset();
    if (!m_thread->isRunning())
        return;
    // If the cleanup cannot be queued, the thread is only told to quit.
    if (!platform::performOnThread(m_thread->thread(),
                                   [self = shared_from_this()] { self->finishOnConnectThread(); }))
        m_thread->quit();
}

bool ConnectSession::isFinished() const {
    return !m_thread->isRunning();
}

bool ConnectSession::waitForFinish(platform::Millis bound) {
    return m_thread->wait(bound);
}

void ConnectSession::acceptChangedServerKey(const QByteArray& key) {
    // The record is written inside the lambda because it belongs to the connect thread.
    platform::performOnThread(m_thread->thread(), [self = shared_from_this(), key] {
        self->m_record->setOldPublicKey(key);
        if (DataConsumer* consumer = self->m_consumer.get()) {
            // While the consumer waited, handshakeStalled kept rearming the watch. Restarting it
            // here gives the server a full time-out after the answer.
            self->watchHandshake();  // the server gets its full time again
            consumer->setNeedToWaitForUserInput(false);
            consumer->consumeData();
        }
    });
}

void ConnectSession::updateSessionOptions(const ServerInfo& record) {
    // Only the session options are moved into a fresh record, so the lambda carries no other
    // fields of the main thread's record.
    auto options = std::make_shared<ServerInfo>();
    options->takeSessionOptions(record);
    if (!m_started.load()) {
        // Until the connect thread starts only the SSH thread's port-key step uses the copy, and
        // it reads none of these options.
        m_record->takeSessionOptions(*options);
        return;
    }
    // Queued like the input, so that a key sent after this call is translated with the options.
    platform::performOnThread(m_thread->thread(), [self = shared_from_this(), options] {
        self->m_record->takeSessionOptions(*options);
    });
}

void ConnectSession::performWithConsumer(std::function<void(DataConsumer&)> fn) {
    platform::performOnThread(m_thread->thread(), [self = shared_from_this(), fn = std::move(fn)] {
        if (self->m_consumer)
            fn(*self->m_consumer);
    });
}

void ConnectSession::onMain(std::function<void(ConnectionController&)> fn) {
    ConnectionController& controller = m_controller;
    // self keeps the session alive until the main thread runs the lambda, so isCurrent compares a
    // live pointer.
    controller.performOnMain([self = shared_from_this(), &controller, fn = std::move(fn)] {
        if (controller.isCurrent(self.get()))
            fn(controller);
    });
}

// ---------------------------------------------------------------------------------------------
// Connect thread: opening

void ConnectSession::doConnectToServer() {
    ServerInfo& record = *m_record;
    // A refresh rate of 2 is resolved per connection: 0 when connecting externally, otherwise 1.
    // For example, 2 on an internal connection becomes 1. Any other value passes through
    // unchanged.
    const int rate =
        record.refreshRate() == 2 ? (record.willConnectExternally() ? 0 : 1) : record.refreshRate();
    record.setEffectiveRefreshRate(rate);
    // The controller's field is stored atomically because the main thread reads it.
    m_controller.m_effectiveRefreshRate.store(rate);
    // Without SSH the session refreshes the external connection info itself before it resolves the
    // address.
    if (!m_ssh)
        didUpdateExternalConnectionInfo();
    m_manualPeer = GameClient::serverWithInfo(m_record);
    // An end() that arrived during resolving stops the attempt here, before any stream opens.
    if (m_wasExpectingDisconnection.load())
        return;
    if (!m_manualPeer) {
        // A failure to resolve is reported only while the session is still connecting. After end()
        // has cleared the flag, the failure is silent.
        if (m_connecting.load()) {
            const QString text =
                platform::localizedString(ConnectionController::kUnresolvedAddressText,
                                          ConnectionController::kUnresolvedAddressText)
                    .arg(record.visibleAddress());
            connectionErrorWithText(text.toStdString());
        }
        return;
    }
    m_client.connectToServer(m_manualPeer);
}

void ConnectSession::gameClientDidFailConnectingToServer(GameClient&, GamePeer&) {
    m_manualPeer.reset();
    m_connecting.store(false);
}

void ConnectSession::gameClientDidConnectToServer(GameClient&, GamePeer& peer) {
    // The lock is held for the whole callback, so a second connect waits until the first has set
    // up the consumer, and then returns.
    std::lock_guard lock(m_connectMutex);
    if (m_peer)
        return;
    m_peer = &peer;
    m_connected.store(true);
    // This computer type gets a keep-alive byte at once, and sendKeepAlive then arms the repeating
    // timer.
    if (m_record->computerType() == ComputerTypeCindrel)
        sendKeepAlive();
    m_connecting.store(false);
    // The record is copied here, on the thread that owns it, so the main thread saves a snapshot
    // rather than the working copy.
    onMain([copy = std::make_shared<ServerInfo>(*m_record)](ConnectionController& controller) {
        controller.sessionSavedRecord(*copy);
    });
    m_manualPeer.reset();
    // A missing factory and a null result are handled alike. Marking the disconnect as expected
    // keeps a second, closed-connection alert from following this one.
    if (!m_factory || !(m_consumer = m_factory(*this))) {
        connectionErrorWithText(localized(kNoConsumerText));
        m_wasExpectingDisconnection.store(true);
        disconnectPeer();
        return;
    }
    onMain([](ConnectionController& controller) { controller.sessionOpened(); });
    // The consumer is attached before the watch starts and before the SSH channel opens, so the
    // first bytes already have a reader.
    peer.connection()->setConsumer(m_consumer.get());
    watchHandshake();
    if (m_ssh && !m_ssh->openChannel(*this)) {
        connectionErrorWithText(localized(kNoChannelText));
        m_wasExpectingDisconnection.store(true);
        disconnectPeer();
        return;
    }
    m_consumer->doPostConnectInit();
}

void ConnectSession::gameClientDidReceiveData(GameClient&, std::span<const uint8_t> data,
                                              GamePeer& peer, bool) {
    // Data that arrives before set-up, or after the consumer is gone, is dropped.
    if (!m_connected.load() || !m_consumer)
        return;
    m_consumer->receiveData(data);
    // A consumer that has stopped itself closes the stream.
    if (m_consumer->state() == DataConsumerStateStopped)
        m_client.disconnectFromServer(peer);
}

void ConnectSession::gameClientDidDisconnectFromServer(GameClient&, GamePeer& peer) {
    m_connected.store(false);
    // Read on the connect thread at disconnect time and passed by value into the main-thread
    // lambda.
    const bool expected = m_wasExpectingDisconnection.load();
    onMain([expected](ConnectionController& controller) {
        controller.releaseDevice();
        // Without screens, nothing is shown and no alert is raised.
        if (!controller.m_screens)
            return;
        controller.m_screens->setQuitting(true);
        if (!expected)
            controller.sessionConnectionError(
                localized(ConnectionController::kConnectionClosedTitle),
                localized(ConnectionController::kConnectionClosedText));
    });
    // Only the session's own peer is forgotten. Another peer's disconnect leaves m_peer in place.
    if (&peer == m_peer)
        m_peer = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Connect thread: the end

void ConnectSession::finishOnConnectThread() {
    // The timers go first, so that neither one fires into a session that is being torn down.
    m_keepAlive.reset();
    m_handshakeWatch.reset();
    disconnectPeer();
    // A stream that is still opening is cancelled too. Moving out of m_manualPeer empties it.
    if (std::shared_ptr<GamePeer> peer = std::move(m_manualPeer))
        m_client.disconnectFromServer(*peer);
    // The consumer is destroyed on the connect thread, the thread it runs on.
    m_consumer.reset();
    m_thread->quit();
}

void ConnectSession::disconnectPeer() {
    if (m_peer)
        m_client.disconnectFromServer(*m_peer);
}

void ConnectSession::closeConnection() {
    platform::performOnThread(m_thread->thread(),
                              [self = shared_from_this()] { self->disconnectPeer(); });
}

// ---------------------------------------------------------------------------------------------
// Connect thread: the handshake watch

void ConnectSession::watchHandshake() {
    if (m_gotFirstUpdate)
        return;
    // Replacing m_handshakeWatch drops the previous timer, so each call restarts the full
    // time-out.
    m_handshakeWatch =
        platform::Timer::singleShot(m_handshakeTimeout, [this] { handshakeStalled(); });
}

void ConnectSession::handshakeProgressed() {
    // Progress only restarts a watch that is already running. It never starts one before the
    // connect, after the first update or after a stall.
    if (m_handshakeWatch)
        watchHandshake();
}

void ConnectSession::handshakeStalled() {
    if (m_consumer && m_consumer->needToWaitForUserInput()) {
        watchHandshake();  // the user is being asked; the server waits for the answer
        return;
    }
    m_handshakeWatch.reset();
    qCInfo(lcHandshake) << "no handshake progress for" << m_handshakeTimeout.count()
                        << "ms: giving up on the session";
    platform::UsageReport::markSubSession(QStringLiteral("Timed out"));
    connectionErrorWithText(localized(TCPConnection::kTimedOutText));
    // Marked as expected before the disconnect, so the closed-connection alert does not follow the
    // time-out alert.
    m_wasExpectingDisconnection.store(true);
    disconnectPeer();
}

// ---------------------------------------------------------------------------------------------
// Sending

void ConnectSession::sendData(std::span<const uint8_t> bytes) {
    // The bytes are copied because the caller's span may not outlive the queued send.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // With SSH the bytes go through the tunnel service instead of the peer.
    if (m_ssh) {
        m_ssh->sendData(*this, std::move(copy));
        return;
    }
    // Queued behind whatever the connect thread is doing, so bytes leave in the order sent.
    platform::performOnThread(m_thread->thread(),
                              [self = shared_from_this(), copy] { self->actualSendData(copy); });
}

void ConnectSession::actualSendData(const std::vector<uint8_t>& bytes) {
    // A send that was queued after the peer went away is dropped.
    if (m_peer)
        m_client.sendData(bytes, *m_peer, false);
}

void ConnectSession::sendKeepAlive() {
    // Once disconnected, no byte is sent and the keep-alive timer is dropped.
    if (!m_connected.load()) {
        m_keepAlive.reset();
        return;
    }
    const uint8_t byte = kKeepAliveByte;
    sendData(std::span<const uint8_t>(&byte, 1));
    // Only the first call arms the timer; each later tick reuses it.
    if (!m_keepAlive)
        m_keepAlive = platform::Timer::repeating(m_keepAliveInterval, [this] { sendKeepAlive(); });
}

// ---------------------------------------------------------------------------------------------
// ConsumerHost and SessionHost

void ConnectSession::setWasExpectingDisconnection(bool expecting) {
    m_wasExpectingDisconnection.store(expecting);
}

void ConnectSession::showStreamError(const std::string& text) {
    // The text is copied into the lambda because the lambda runs later, on the main thread.
    onMain([text](ConnectionController& controller) {
        controller.sessionConnectionError(localized(ConnectionController::kStreamErrorTitle), text);
    });
    // A stopped consumer reads nothing more: the stream is closed rather than left open.
    closeConnection();
}

bool ConnectSession::completeHandshake(const std::string& name, const _rfbServerInitMsg& sim) {
    auto frameBuffer = std::make_shared<FrameBuffer>(name, sim);
    if (!frameBuffer->isValid())
        return false;
    // The previous frame buffer is held in replaced until the main thread confirms that it built
    // the new scroll view.
    std::shared_ptr<FrameBuffer> replaced = std::exchange(m_frameBuffer, frameBuffer);
    auto made = std::make_shared<std::atomic<bool>>(false);
    ConnectionController& controller = m_controller;
    // Blocks for at most kScreenWaitBound. made records whether the scroll view was actually
    // built, which ran alone cannot tell.
    const bool ran = platform::performOnThread(
        platform::mainThread(),
        [self = shared_from_this(), &controller, alive = controller.m_alive, frameBuffer, made] {
            // controller.m_alive guards the captured controller reference, which may have gone
            // while the call was queued.
            if (!alive->load() || !controller.isCurrent(self.get()) ||
                self->wasExpectingDisconnection())
                return;
            if (controller.m_screens)
                controller.m_screens->createScrollView(*frameBuffer);
            made->store(true);
        },
        platform::Wait::UntilDone, kScreenWaitBound);
    if (ran && made->load())
        return true;  // the replaced frame buffer's scroll view is gone: it goes too
    // Reached when the wait timed out, the session ended, or another session became current.
    m_replacedFrameBuffer = std::move(replaced);
    return false;
}

void ConnectSession::queueChangedRect(const _rfbRectangle& rect) {
    // Rects are forwarded only while connected and while the controller has screens.
    if (m_connected.load() && m_controller.m_screens)
        m_controller.m_screens->queueChangedRect(rect);
}

void ConnectSession::finishedReceivingUpdate() {
    // Updates that finish after an expected disconnect are not counted.
    if (m_wasExpectingDisconnection.load())
        return;
    ++m_countReceivedUpdates;
}

void ConnectSession::gotFirstUpdate() {
    // exchange lets only the first update clear the watch and tell the controller.
    if (std::exchange(m_gotFirstUpdate, true))
        return;
    m_handshakeWatch.reset();
    onMain([](ConnectionController& controller) { controller.sessionGotFirstUpdate(); });
}

void ConnectSession::advanceConnectionState() {
    onMain([](ConnectionController& controller) {
        if (controller.m_screens)
            controller.m_screens->advanceConnectionState();
    });
}

void ConnectSession::copyText(const QString& text) {
    onMain([text](ConnectionController&) {
        // A clipboard exists only in a GUI application. In a plain core application the text is
        // dropped.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::clipboard()->setText(text);
    });
}

void ConnectSession::pinServerKey(const QByteArray& key) {
    // The working copy learns the key at once, and the main thread's record learns it through the
    // controller.
    m_record->setOldPublicKey(key);
    onMain([key](ConnectionController& controller) { controller.sessionPinnedKey(key); });
}

void ConnectSession::askAboutChangedServerKey(const QByteArray& key) {
    m_record->setNewPublicKey(key);
    // Pausing the consumer makes handshakeStalled keep rearming the watch while the question is
    // open.
    if (m_consumer)
        m_consumer->setNeedToWaitForUserInput(true);
    ConnectionController& controller = m_controller;
    // The question runs synchronously, bounded by kScreenWaitBound, with the same alive and
    // isCurrent checks as completeHandshake.
    platform::performOnThread(
        platform::mainThread(),
        [self = shared_from_this(), &controller, alive = controller.m_alive, key] {
            if (alive->load() && controller.isCurrent(self.get()))
                controller.sessionChangedKey(key);
        },
        platform::Wait::UntilDone, kScreenWaitBound);
}

// ---------------------------------------------------------------------------------------------
// SSHTunnelSession

std::shared_ptr<ServerInfo> ConnectSession::recordCopy() const {
    // Each call makes a fresh copy of the start record, so the caller's changes never reach the
    // session.
    return std::make_shared<ServerInfo>(*m_startRecord);
}

int ConnectSession::didUpdateExternalConnectionInfo() {
    ServerInfo& record = *m_record;
    if (record.mightConnectExternally()) {
        const int before = record.externalPort();
        record.updateExternalConnectionInfo();
        // The controller hears only when the port changed, not on every refresh.
        if (const int port = record.externalPort(); port != before)
            onMain([port](ConnectionController& c) { c.sessionLearnedExternalPort(port); });
    }
    advanceConnectionState();
    // The port is returned even when the record never connects externally.
    return record.externalPort();
}

void ConnectSession::receiveTunnelData(std::span<const uint8_t> bytes) {
    // The tunnel's buffer is refilled at once: the bytes cross to the connect thread in a copy of
    // their own, moved (not copied again) into the call.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // The lambda owns the copy, and self keeps the session alive until the bytes are delivered.
    auto deliver = [self = shared_from_this(), copy = std::move(copy)] {
        if (!self->m_consumer)
            return;
        self->m_consumer->receiveData(copy);
        if (self->m_consumer->state() == DataConsumerStateStopped)
            self->disconnectPeer();
    };
    platform::performOnThread(m_thread->thread(), std::move(deliver));
}

void ConnectSession::connectionErrorWithText(const std::string& text) {
    // Sent with an empty title, unlike showStreamError, which passes the stream-error title.
    onMain(
        [text](ConnectionController& controller) { controller.sessionConnectionError({}, text); });
}

void ConnectSession::setIncorrectSSHPassword(bool incorrect) {
    onMain([incorrect](ConnectionController& c) { c.setIncorrectSSHPassword(incorrect); });
}

void ConnectSession::setInvalidServer(bool invalid) {
    onMain([invalid](ConnectionController& c) { c.setInvalidServer(invalid); });
}

void ConnectSession::askAboutSSHHostKey(const QByteArray& fingerprint, bool hadSavedFingerprint) {
    onMain([fingerprint, hadSavedFingerprint](ConnectionController& controller) {
        // Stored on the controller's own record on the main thread, not on the session's working
        // copy.
        controller.m_record->setSshNewFingerPrint(fingerprint);
        if (controller.m_screens)
            controller.m_screens->connectionWarningSSHKeyChanged(
                ServerInfo::printPublicKey(fingerprint).toStdString(), hadSavedFingerprint);
    });
}

void ConnectSession::pinSSHHostKey(const QByteArray& fingerprint) {
    onMain([fingerprint](ConnectionController& controller) {
        controller.sessionPinnedSSHKey(fingerprint);
    });
}

}  // namespace pellam
