// The session controller: takes a server record from a tap in a server list to a live session and
// back. It checks the record's credentials and the network, shows the session screen, starts the
// session's connect thread (or the SSH tunnel, which starts it later), lets the session make the
// protocol consumer when the stream opens and the frame buffer when the handshake completes,
// reveals the screen at the first update and ends the session, reopening the settings screen that
// a credential failure calls for.
//
// The controller never sees a widget or a protocol: it reaches the screens through
// SessionScreens and SettingsScreens, makes consumers through a ConsumerFactory, and the SSH and
// rendezvous tunnels through their services; the application wires them. Without a service, a
// session that needs it ends with an alert.
//
// Threads: every public call is made on the main thread, except the TCPConnectionHost calls. A
// session's own work runs on its connect thread (ConnectSession).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

#include "core/bytes/RfbTypes.h"
#include "core/net/TCPConnection.h"
#include "core/session/SessionHost.h"
#include "core/session/SessionScreens.h"
#include "platform/system/RunLoop.h"

namespace pellam::platform {
class DeviceActivity;
class ReachabilityMonitor;
}

namespace pellam {

class ConnectSession;
class RendezvousService;
class SSHTunnelService;
class ServerInfo;

// The settings of record that the session screens read.
SessionFacts sessionFactsOf(const ServerInfo& record);

class ConnectionController : public SessionScreenEvents, public TCPConnectionHost {
public:
    // The controller's own alerts (title, text; one button "OK").
    using AlertPresenter = std::function<void(const QString& title, const QString& text)>;

    static constexpr const char* kNetworkErrorTitle = "Network Error";
    static constexpr const char* kNetworkErrorText =
        "%1 cannot be reached with the current network configuration.";
    static constexpr const char* kUnresolvedAddressText =
        "Can't find %1.  Check to make sure the address is correct and that you're connected to "
        "the correct network.";
    static constexpr const char* kScreenSizeTitle = "Screen Size Not Supported";
    static constexpr const char* kScreenSizeText =
        "%1 is set to a remote screen of %2 x %3 pixels, which a server cannot show. Choose a "
        "width and height from %4 to %5 under Advanced, Resolution in its settings.";
    static constexpr const char* kConnectionClosedTitle = "Connection Closed";
    static constexpr const char* kConnectionClosedText = "The server closed the connection.";
    static constexpr const char* kStreamErrorTitle = "Stream Error";
    static constexpr const char* kSSHUnavailableText = "SSH tunnels are not available.";
    static constexpr const char* kRendezvousUnavailableText =
        "The rendezvous tunnel to this computer could not be opened.";
    // How long a session's handshake may go without a step of progress, from the stream's
    // opening to the first screen update, before the session ends with the time-out alert.
    static constexpr platform::Millis kHandshakeStallTimeout{25'000};
    // How often a hosted-desktop session (computer type 5) sends its keep-alive byte.
    static constexpr platform::Millis kKeepAliveInterval{10'000};

    // The monitor's statuses are read at every connect; whoever owns it keeps them current.
    explicit ConnectionController(platform::ReachabilityMonitor& monitor);
    ~ConnectionController() override;
    ConnectionController(const ConnectionController&) = delete;
    ConnectionController& operator=(const ConnectionController&) = delete;

    // Wiring, done once by the application (tests give stand-ins).
    void setSessionScreens(SessionScreens* screens) { m_screens = screens; }
    void setSettingsScreens(SettingsScreens* screens) { m_settingsScreens = screens; }
    void setConsumerFactory(ConsumerFactory factory) { m_consumerFactory = std::move(factory); }
    void setSSHTunnelService(SSHTunnelService* service) { m_sshService = service; }
    void setRendezvousService(RendezvousService* service) { m_rendezvousService = service; }
    void setAlertPresenter(AlertPresenter presenter) { m_showAlert = std::move(presenter); }
    // The activity indicator while connecting and the idle timer while a session is open.
    void setDeviceActivity(platform::DeviceActivity* activity) { m_activity = activity; }
    // Calls then once the record's saved passwords have been read (the store's
    // whenPasswordsRead): a session never starts with a password still on its way. Without one,
    // sessions start at once.
    using PasswordReader =
        std::function<void(const std::shared_ptr<ServerInfo>& record, std::function<void()> then)>;
    void setPasswordReader(PasswordReader reader) { m_passwordReader = std::move(reader); }
    // For sessions started from now on (tests shorten them).
    void setHandshakeTimeout(platform::Millis timeout) { m_handshakeTimeout = timeout; }
    void setKeepAliveInterval(platform::Millis interval) { m_keepAliveInterval = interval; }

    // The entry of every connect: checks the record, then starts the session.
    void connectToServer(const std::shared_ptr<ServerInfo>& record);
    // Ends the session on screen: the session screen goes, the session ends, and a settings
    // screen opens when a credential failure asks for one.
    void hideScreenView() override;
    // A settings screen wrote record back. When it is the running session's record, the session
    // follows the options that may change during a session (the switches of the settings screen
    // shown over it) from the next input on.
    void serverInfoChanged(const ServerInfo& record);
    // The program is quitting: a session on screen ends as hideScreenView() ends it (its server
    // sees the connection close), but no settings screen opens. Then the main loop turns (a
    // session thread may be waiting for it) until every session thread has ended, at most bound,
    // and the ended sessions go. False when a session thread still runs.
    bool endSessionsForQuit(platform::Millis bound);

    const std::shared_ptr<ServerInfo>& serverInfo() const { return m_record; }
    bool connected() const;
    bool connecting() const;
    bool wasExpectingDisconnection() const;
    bool incorrectPassword() const { return m_incorrectPassword; }
    bool incorrectSSHPassword() const { return m_incorrectSSHPassword; }
    bool invalidServer() const { return m_invalidServer; }
    void setIncorrectSSHPassword(bool incorrect) { m_incorrectSSHPassword = incorrect; }
    void setInvalidServer(bool invalid) { m_invalidServer = invalid; }
    // The sessions whose connect threads still run (the current one and ending ones).
    int runningSessionCount() const;

    // SessionScreenEvents
    void acceptChangedCertificate() override;
    void acceptSSHKey() override;
    void setIncorrectPassword(bool incorrect) override { m_incorrectPassword = incorrect; }
    void revealFinished() override;
    bool isConnectingOrConnected() const override { return connecting() || connected(); }
    bool isInvalidServer() const override { return m_invalidServer; }
    // Input from the screen, carried to the consumer on the connect thread in the order made.
    void sendPointerInput(_rfbPointerEventMsg msg) override;
    void sendKeyInput(_rfbKeyEventMsg msg) override;

    // TCPConnectionHost, any thread.
    bool wantsNoDelay() override;
    void showConnectionError(const std::string& text) override;

private:
    friend class ConnectSession;

    void checkRecordAndConnect();
    void connectWithPasswordToServer();
    // The session screen goes and the session ends; the connect thread ends on its own.
    void closeSessionScreen();
    void showSettings(SettingsScreen screen);
    void reapEndedSessions();
    // The activity indicator goes off and the idle timer runs again.
    void releaseDevice();
    bool isCurrent(const ConnectSession* session) const { return m_session.get() == session; }
    // Runs fn on the main thread without waiting, unless the controller is gone by then.
    void performOnMain(std::function<void()> fn);

    // From the current session, on the main thread.
    void sessionOpened();
    void sessionGotFirstUpdate();
    void sessionSavedRecord(const ServerInfo& copy);
    void sessionLearnedExternalPort(int port);
    void sessionPinnedKey(const QByteArray& key);
    void sessionPinnedSSHKey(const QByteArray& fingerprint);
    // Saves the record with what its session learned, when the store lists it.
    void saveLearnedRecord();
    void sessionChangedKey(const QByteArray& key);
    void sessionConnectionError(const std::string& title, const std::string& text);
    void rendezvousTunnelFailed(ConnectSession& session);

    platform::ReachabilityMonitor& m_monitor;
    SessionScreens* m_screens = nullptr;
    SettingsScreens* m_settingsScreens = nullptr;
    ConsumerFactory m_consumerFactory;
    SSHTunnelService* m_sshService = nullptr;
    RendezvousService* m_rendezvousService = nullptr;
    AlertPresenter m_showAlert;
    platform::DeviceActivity* m_activity = nullptr;
    platform::Millis m_handshakeTimeout = kHandshakeStallTimeout;
    platform::Millis m_keepAliveInterval = kKeepAliveInterval;

    std::shared_ptr<ServerInfo> m_record;
    PasswordReader m_passwordReader;
    int m_connectRequests = 0;  // a later request replaces one still waiting for its passwords
    std::shared_ptr<ConnectSession> m_session;
    std::vector<std::shared_ptr<ConnectSession>> m_endingSessions;
    std::unique_ptr<platform::Timer> m_reapTimer;
    std::atomic<int> m_effectiveRefreshRate{1};
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    bool m_didGetFirstUpdate = false;
    bool m_didViewAppear = false;
    bool m_incorrectPassword = false;
    bool m_incorrectSSHPassword = false;
    bool m_invalidServer = false;
};

}  // namespace pellam
