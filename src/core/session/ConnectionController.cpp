/*
 * Takes a server record from a connect request to a running ConnectSession and back, and relays
 * the session's reports to the screens and the store. A connect first checks the screen size, then
 * waits for the password reader if one is set, then requires credentials and an address, then
 * checks reachability; only then does connectWithPasswordToServer make a session on a copy of the
 * record. That session's connect thread starts at once for a direct connection, after the
 * rendezvous tunnel is obtained, or later from the SSH service. Ending a session moves it to
 * m_endingSessions, which a repeating timer or the destructor empties once threads finish. The
 * shared m_alive flag lets deferred callbacks see that the controller is gone.
 */
#include "core/session/ConnectionController.h"

#include <QLoggingCategory>

#include "core/bytes/DataConsumer.h"
#include "core/session/ConnectSession.h"
#include "core/session/RendezvousService.h"
#include "core/ssh/SSHTunnelService.h"
#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/network/ReachabilityMonitor.h"
#include "platform/system/DeviceActivity.h"
#include "platform/system/Localize.h"
#include "platform/system/UsageReport.h"
#include "platform/widgets/Alert.h"

namespace pellam {

namespace {

Q_LOGGING_CATEGORY(lcSession, "pellam.session")

using platform::UsageReport;

// Period of the repeating reap timer, and the polling step while endSessionsForQuit turns the
// loop.
constexpr platform::Millis kReapInterval{100};
// How long the controller's destruction waits for each session thread still ending.
constexpr platform::Millis kFinishBound{5'000};

// Default presenter set by the constructor, used until setAlertPresenter replaces it.
void showPlainAlert(const QString& title, const QString& text) {
    platform::Alert::show(platform::AlertSpec::notice(title, text));
}

}  // namespace

// A value snapshot taken at connect time: later edits to record do not reach it, which is why
// serverInfoChanged forwards option changes to the session separately.
SessionFacts sessionFactsOf(const ServerInfo& record) {
    SessionFacts facts;
    facts.computerType = record.computerType();
    facts.serverType = record.serverType();
    facts.sshEnabled = record.sshEnabled();
    facts.controlsEnabled = record.controlsEnabled();
    facts.screenView = record.screenView();
    facts.isTouchScreen = record.isTouchScreen();
    facts.isQuendel = record.isQuendel();
    facts.momentum = record.momentum();
    facts.lastRemotePage = record.lastRemotePage();
    facts.supportsMediaKeys = record.supportsMediaKeys();
    facts.lockRotation = record.lockRotation();
    facts.lockRotationOrientation = record.lockRotationOrientation();
    facts.computerTypeName = record.computerTypeFriendlyName().toStdString();
    facts.name = record.name().toStdString();
    return facts;
}

ConnectionController::ConnectionController(platform::ReachabilityMonitor& monitor)
    : m_monitor(monitor), m_showAlert(showPlainAlert) {
    // Registers with TCPConnection so its wantsNoDelay and showConnectionError calls land here;
    // the destructor clears the registration.
    TCPConnection::setHost(this);
}

ConnectionController::~ConnectionController() {
    // Cleared first, so password-reader callbacks and performOnMain closures still queued find the
    // flag false and do nothing; they hold their own shared_ptr to it, so it outlives the
    // controller.
    m_alive->store(false);
    TCPConnection::setHost(nullptr);
    if (m_session) {
        m_session->end();
        m_endingSessions.push_back(std::move(m_session));
    }
    // Each ending session gets up to kFinishBound; one that runs longer is only logged, and its
    // handle is dropped with the vector.
    for (const auto& session : m_endingSessions)
        if (!session->waitForFinish(kFinishBound))
            qCWarning(lcSession) << "a session thread did not end in time";
}

bool ConnectionController::connected() const {
    return m_session && m_session->connected();
}

bool ConnectionController::connecting() const {
    return m_session && m_session->isConnecting();
}

bool ConnectionController::wasExpectingDisconnection() const {
    // With no session the controller counts as expecting disconnection, so an idle state reads as
    // an intentional end.
    return !m_session || m_session->wasExpectingDisconnection();
}

int ConnectionController::runningSessionCount() const {
    // Current session counts if its thread still runs, plus each unfinished ending one: current
    // running and two ending, one finished, gives 2.
    int count = m_session && !m_session->isFinished() ? 1 : 0;
    for (const auto& session : m_endingSessions) count += session->isFinished() ? 0 : 1;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Starting

void ConnectionController::connectToServer(const std::shared_ptr<ServerInfo>& record) {
    // A null record is ignored without an alert.
    if (!record)
        return;
    // A size the server cannot take would end the session in its handshake with a bare stream
    // error (xrdp drops a 0x0 desktop): said here, before anything starts.
    if (!record->hasUsableScreenSize()) {
        m_showAlert(platform::localizedString(kScreenSizeTitle, kScreenSizeTitle),
                    platform::localizedString(kScreenSizeText, kScreenSizeText)
                        .arg(record->name(), QString::number(record->screenWidth()),
                             QString::number(record->screenHeight()),
                             QString::number(ServerInfo::kMinimumScreenSize),
                             QString::number(ServerInfo::kMaximumScreenSize)));
        return;
    }
    m_record = record;
    // Each call takes a new number; a reader callback acts only if its number is still the latest,
    // so connecting to A then B before A's passwords arrive runs only B (A's request 1 no longer
    // equals 2).
    const int request = ++m_connectRequests;
    if (!m_passwordReader) {
        checkRecordAndConnect();
        return;
    }
    // The callback also drops out when m_record no longer points at the same record object.
    m_passwordReader(record, [this, alive = m_alive, record, request] {
        if (alive->load() && request == m_connectRequests && m_record == record)
            checkRecordAndConnect();
    });
}

void ConnectionController::checkRecordAndConnect() {
    // Precondition: m_record is set and non-null, as connectToServer guarantees before calling.
    const std::shared_ptr<ServerInfo>& record = m_record;
    if (record->sshEnabled()) {
        // The saved SSH password is checked when the record saves it, the temporary one otherwise;
        // either missing, or a missing username, opens Encryption settings instead of connecting.
        const bool missingPassword = record->shouldSaveSSHPassword()
                                         ? record->sshPassword().empty()
                                         : record->tempSSHPassword().empty();
        if (missingPassword || record->sshUsername().isEmpty()) {
            showSettings(SettingsScreen::Encryption);
            return;
        }
    }
    // Either a global address or an SSH host name is enough to go on.
    if (record->globalAddress().isEmpty() && record->sshHostName().isEmpty()) {
        showSettings(SettingsScreen::Address);
        return;
    }
    connectWithPasswordToServer();
}

void ConnectionController::connectWithPasswordToServer() {
    ServerInfo& record = *m_record;
    UsageReport::mark(QStringLiteral("connectWithPasswordToServer"));
    const bool internet = m_monitor.internetStatus() != platform::NetworkStatus::NotReachable;
    // Any one of the three statuses being reachable makes the network usable; a record that
    // connects externally needs internet in particular, e.g. local network only plus an external
    // record gives the alert.
    const bool usable = m_monitor.remoteHostStatus() != platform::NetworkStatus::NotReachable ||
                        internet ||
                        m_monitor.localNetworkStatus() != platform::NetworkStatus::NotReachable;
    // Before the monitor's first check has answered nothing is known: the connection attempt
    // itself then tells whether the computer can be reached.
    if (m_monitor.hasChecked() && (!usable || (record.willConnectExternally() && !internet))) {
        UsageReport::mark(QStringLiteral("cannotBeReached"));
        m_showAlert(
            platform::localizedString(kNetworkErrorTitle, kNetworkErrorTitle),
            platform::localizedString(kNetworkErrorText, kNetworkErrorText).arg(record.name()));
        return;
    }
    if (m_session) {  // a session still on screen is ended first
        m_session->end();
        // Kept so its thread can finish while the new session starts; the reap timer or the
        // destructor drops it later.
        m_endingSessions.push_back(std::move(m_session));
    }
    if (m_activity)
        m_activity->setNetworkActivityIndicatorVisible(true);
    // Cleared so hideScreenView after this attempt reacts only to failures of this attempt.
    m_incorrectPassword = false;
    m_incorrectSSHPassword = false;
    m_invalidServer = false;

    // The session works on its own copy; the store's record stays on this thread.
    auto copy = std::make_shared<ServerInfo>(record);
    // The SSH service is passed only when the record enables SSH; the session keeps a reference to
    // this controller.
    m_session = std::make_shared<ConnectSession>(*this, copy, m_consumerFactory,
                                                 record.sshEnabled() ? m_sshService : nullptr,
                                                 m_handshakeTimeout, m_keepAliveInterval);
    std::shared_ptr<ConnectSession> session = m_session;

    UsageReport::beginSubSession(QStringLiteral("Connected Session"), true);
    m_didViewAppear = false;
    m_didGetFirstUpdate = false;
    // A direct connection starts on its own thread before the session screen is made, so the two
    // go on side by side; what the thread reports reaches this thread's loop after the screen.
    const bool rendezvous = record.serverType() == ServerTypeJingle;
    // Three start paths: direct starts the thread now, rendezvous starts it after the tunnel is
    // set, SSH leaves the start to the SSH service.
    const bool ssh = record.canHaveSSHEncryption() && record.sshEnabled();
    if (!rendezvous && !ssh)
        session->startConnectThread();
    if (m_screens)
        m_screens->showSessionView(sessionFactsOf(record), this);
    // Set after the screen is shown; sessionGotFirstUpdate reveals the view only when both this
    // and the first update are true.
    m_didViewAppear = true;

    UsageReport::mark(QStringLiteral("Connect: screenWidth = %1").arg(record.screenWidth()));
    UsageReport::mark(QStringLiteral("Connect: screenHeight = %1").arg(record.screenHeight()));
    UsageReport::mark(QStringLiteral("Connect: audio = %1").arg(record.isRdpAudioOn() ? 1 : 0));
    UsageReport::mark(QStringLiteral("Connect: ssh = %1").arg(record.sshEnabled() ? "ON" : "off"));
    UsageReport::mark(
        QStringLiteral("Connect: isTouchscreen = %1").arg(record.isTouchScreen() ? 1 : 0));
    UsageReport::mark(
        QStringLiteral("Connect: lockRotation = %1").arg(record.lockRotation() ? 1 : 0));

    if (rendezvous) {
        std::unique_ptr<RendezvousTunnel> tunnel =
            m_rendezvousService
                ? m_rendezvousService->connectToServer(
                      record, [this, weak = std::weak_ptr<ConnectSession>(session)] {
                          if (std::shared_ptr<ConnectSession> failed = weak.lock())
                              rendezvousTunnelFailed(*failed);
                      })
                : nullptr;
        // With no service or no tunnel, the session stays current on screen with the error alert,
        // and its thread never starts.
        if (!tunnel) {
            sessionConnectionError({}, kRendezvousUnavailableText);
            return;
        }
        session->useTunnel(std::move(tunnel));
    }
    if (ssh) {
        if (!m_sshService) {
            sessionConnectionError({}, kSSHUnavailableText);
            return;
        }
        m_sshService->startTunnel(session);
    } else if (rendezvous) {
        session->startConnectThread();  // to the tunnel's local end, known from here on
    }
}

void ConnectionController::showSettings(SettingsScreen screen) {
    if (m_settingsScreens)
        m_settingsScreens->showServerSettingsView(screen);
}

void ConnectionController::serverInfoChanged(const ServerInfo& record) {
    // Compares addresses: only the very object in m_record counts, not the session's copy or an
    // equal record.
    if (m_session && m_record.get() == &record)
        m_session->updateSessionOptions(record);
}

// ---------------------------------------------------------------------------------------------
// Input

void ConnectionController::sendPointerInput(_rfbPointerEventMsg msg) {
    // Input with no current session is dropped.
    if (m_session)
        m_session->performWithConsumer([msg](DataConsumer& c) { c.sendPointerEvent(msg); });
}

void ConnectionController::sendKeyInput(_rfbKeyEventMsg msg) {
    if (m_session)
        m_session->performWithConsumer([msg](DataConsumer& c) { c.sendKeyEvent(msg); });
}

// ---------------------------------------------------------------------------------------------
// The session's reports on the main thread

void ConnectionController::sessionOpened() {
    if (m_activity)
        m_activity->setIdleTimerDisabled(true);
}

void ConnectionController::sessionGotFirstUpdate() {
    qCInfo(lcSession) << "the session's first picture has come";
    if (m_activity)
        m_activity->setNetworkActivityIndicatorVisible(false);
    if (m_screens)
        m_screens->connectionStateUpdated(4);
    m_didGetFirstUpdate = true;
    // The reveal needs both flags; otherwise the view stays hidden until the later of the two
    // events.
    if (m_didViewAppear && m_screens)
        m_screens->showView();
}

void ConnectionController::sessionSavedRecord(const ServerInfo& copy) {
    // Only the external port and effective refresh rate are taken from the session's copy.
    m_record->setExternalPort(copy.externalPort());
    m_record->setEffectiveRefreshRate(copy.effectiveRefreshRate());
    saveLearnedRecord();
}

void ConnectionController::sessionLearnedExternalPort(int port) {
    m_record->setExternalPort(port);
    saveLearnedRecord();
}

void ConnectionController::sessionPinnedKey(const QByteArray& key) {
    m_record->setOldPublicKey(key);
    saveLearnedRecord();
}

void ConnectionController::sessionPinnedSSHKey(const QByteArray& fingerprint) {
    m_record->setSshOldFingerPrint(fingerprint);
    saveLearnedRecord();
}

void ConnectionController::saveLearnedRecord() {
    // A record that no list holds is a new computer on its settings screen: what its sessions
    // learn stays in memory, "Save Server" files it with the rest and "Cancel" stores nothing.
    // A listed record is saved, and a discovered computer becomes a saved one.
    if (ServerManager::sharedManager().listsServer(m_record))
        m_record->save();
}

void ConnectionController::sessionChangedKey(const QByteArray& key) {
    // Kept only as the pending new key; it becomes the pinned key when the user accepts it through
    // acceptChangedCertificate.
    m_record->setNewPublicKey(key);
    if (m_screens)
        m_screens->connectionWarningKeyChanged();
}

void ConnectionController::rendezvousTunnelFailed(ConnectSession& session) {
    // Failures of a replaced session, or of one being ended on purpose, show nothing.
    if (!isCurrent(&session) || session.wasExpectingDisconnection())
        return;
    // The tunnel's reason takes the place of the closed connection's text.
    sessionConnectionError(platform::localizedString(kConnectionClosedTitle, kConnectionClosedTitle)
                               .toStdString(),
                           platform::localizedString(kConnectionClosedText, kConnectionClosedText)
                               .toStdString());
    // The network side ends now; the session screen stays with its alert until the user closes it.
    session.end();
}

void ConnectionController::sessionConnectionError(const std::string& title,
                                                  const std::string& text) {
    // Without session screens no error is shown at all.
    if (!m_screens)
        return;
    // A failed rendezvous tunnel closed the session's connection: its reason is the alert.
    if (const std::string failure = m_session ? m_session->tunnelFailure() : std::string();
        !failure.empty()) {
        m_screens->connectionErrorWithText(failure);
        return;
    }
    // An empty title selects the text-only alert.
    if (title.empty())
        m_screens->connectionErrorWithText(text);
    else
        m_screens->connectionErrorWithTitle(title, text);
}

void ConnectionController::acceptChangedCertificate() {
    if (!m_session || !m_record)
        return;
    // The pending key is pinned and saved first, then the session is told to go on with it.
    const QByteArray key = m_record->newPublicKey();
    sessionPinnedKey(key);
    m_session->acceptChangedServerKey(key);
}

void ConnectionController::acceptSSHKey() {
    if (m_sshService && m_session)
        m_sshService->acceptHostKey(*m_session);
}

void ConnectionController::revealFinished() {
    if (isConnectingOrConnected() && m_screens)
        m_screens->redrawBackground();
}

// ---------------------------------------------------------------------------------------------
// Ending

void ConnectionController::hideScreenView() {
    closeSessionScreen();
    if (!m_record)
        return;
    // Checked in order: a wrong password opens Credentials; a wrong SSH password opens Credentials
    // for ComputerTypeCindrel and Encryption otherwise; an invalid server opens Encryption only
    // without SSH.
    if (m_incorrectPassword)
        showSettings(SettingsScreen::Credentials);
    else if (m_incorrectSSHPassword)
        showSettings(m_record->computerType() == ComputerTypeCindrel ? SettingsScreen::Credentials
                                                                     : SettingsScreen::Encryption);
    else if (m_invalidServer && !m_record->sshEnabled())
        showSettings(SettingsScreen::Encryption);
}

bool ConnectionController::endSessionsForQuit(platform::Millis bound) {
    // A session on screen closes as in hideScreenView, but no settings screen follows; the loop
    // then polls every kReapInterval until no thread runs or bound passes.
    if (m_session)
        closeSessionScreen();
    const bool ended =
        platform::runLoopUntil([this] { return runningSessionCount() == 0; }, kReapInterval, bound);
    reapEndedSessions();
    return ended;
}

void ConnectionController::closeSessionScreen() {
    UsageReport::endSubSession(QStringLiteral("Connected Session"));
    if (m_session)
        m_session->setWasExpectingDisconnection(true);
    if (m_screens)
        m_screens->setQuitting(true);
    // A password given for this session alone does not carry into the next connect.
    if (m_record)
        m_record->setTempPassword({});
    releaseDevice();
    if (m_screens)
        m_screens->hideSessionView();
    if (m_session) {
        // The connect thread drops the peer and the consumer and ends; the session (with its
        // frame buffer) goes on this thread once it has.
        m_session->end();
        m_endingSessions.push_back(std::move(m_session));
        // Created only once; reapEndedSessions resets it when the ending list empties.
        if (!m_reapTimer)
            m_reapTimer =
                platform::Timer::repeating(kReapInterval, [this] { reapEndedSessions(); });
    }
}

void ConnectionController::releaseDevice() {
    if (!m_activity)
        return;
    m_activity->setNetworkActivityIndicatorVisible(false);
    m_activity->setIdleTimerDisabled(false);
}

void ConnectionController::reapEndedSessions() {
    std::erase_if(m_endingSessions, [](const auto& session) { return session->isFinished(); });
    if (m_endingSessions.empty())
        m_reapTimer.reset();
}

// ---------------------------------------------------------------------------------------------
// TCPConnectionHost

bool ConnectionController::wantsNoDelay() {
    // Read atomically because connections ask from their own threads; true only while the value is
    // 1, its initial value.
    return m_effectiveRefreshRate.load() == 1;
}

void ConnectionController::showConnectionError(const std::string& text) {
    // text is captured by value for the later run; the check runs on the main thread then, so a
    // session ended meanwhile gets no alert.
    performOnMain([this, text] {
        if (m_session && !m_session->wasExpectingDisconnection())
            sessionConnectionError({}, text);
    });
}

void ConnectionController::performOnMain(std::function<void()> fn) {
    // The closure holds its own shared_ptr to the flag, so it can be checked safely after the
    // controller is destroyed.
    platform::performOnThread(platform::mainThread(), [alive = m_alive, fn = std::move(fn)] {
        if (alive->load())
            fn();
    });
}

}  // namespace pellam
