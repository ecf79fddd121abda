/*
 * Runs an XMPP sign-in and the session that follows on a worker thread. Public calls post messages
 * or closures to the worker, where OnMessage handles them. A login first fetches the service
 * configuration. OnXmppServiceInfo checks that configuration, rewrites the account settings and
 * starts an XmppPump; OnStateChange then tracks engine states, starting the session's tasks on
 * open and reporting every close through SignalClose. m_queries decides whether a server-info
 * query starts at once, and deferred queries run from a single delayed task. Shutdown and the
 * destructor release the worker's objects on the worker before joining it.
 */
#include "rendezvous/ConnectXmpp.h"

#include "rendezvous/xmpp/CloseCodes.h"
#include "rendezvous/xmpp/PingTask.h"
#include "rendezvous/xmpp/PresenceListenTask.h"
#include "rendezvous/xmpp/PresenceSendTask.h"
#include "rendezvous/xmpp/ServerInformationProviderTask.h"
#include "rendezvous/xmpp/ServerInformationQueryTask.h"
#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppPingTask.h"
#include "rendezvous/xmpp/XmppSocket.h"

namespace pellam::rendezvous {

using Clock = ServerInfoQueryLimiter::Clock;

ConnectXmpp::ConnectXmpp(RendezvousSettings settings, bool autoReconnect)
    : m_settings(std::move(settings)),
      m_fetcher(std::make_unique<PellamServiceConfigurationFetcher>(m_worker, m_settings)) {
    // The tunnel service runs on the worker's context and records into m_stats; its ended tunnels
    // are re-emitted as this object's SignalTunnelEnded.
    m_tunnels = std::make_unique<TunnelService>(m_worker.context(), &m_stats);
    m_tunnels->SignalTunnelEnded.connect(
        this, [this](const Jid& computer, int error) { SignalTunnelEnded.emit(computer, error); });
    m_fetcher->SignalDone.connect(
        this, [this](PellamServiceConfigurationFetcher::FetchStatus status, int code,
                     const PellamServiceConfig& config, const SignInFailure& failure) {
            OnXmppServiceInfo(status, code, config, failure);
        });
    // Only with autoReconnect is m_reconnect set, and only then does MSG_LOGIN keep
    // m_savedSettings for loginWithSavedSettings.
    if (autoReconnect) {
        m_reconnect = std::make_unique<ReconnectManager>(m_worker);
        m_reconnect->ReconnectOnDisconnect(this);
    }
}

// The result of the join is ignored here; Shutdown returns it.
ConnectXmpp::~ConnectXmpp() {
    stopWorker();
}

// Returns whether the worker ended within kShutdownBound. The closure below is queued ahead of
// stopWorker's teardown, so reconnection and tunnels are gone and a disconnect is requested before
// the pump is destroyed.
bool ConnectXmpp::Shutdown() {
    // A tunnel whose local connection has closed ends its Jingle session when the worker serves
    // that socket: one round trip lets the worker serve every source that is ready now, so those
    // sessions are terminated before the stream ends.
    m_worker.send([] {}, kShutdownBound);
    // No reconnection signs in again after the close below.
    m_worker.post([this] {
        m_reconnect.reset();
        m_tunnels.reset();
        // Disconnect is requested only when a pump exists and the engine is neither NONE nor
        // CLOSED.
        if (m_pump && !XmppIsDisconnected())
            m_pump->client()->Disconnect();
    });
    return stopWorker();
}

// The teardown send waits up to kShutdownBound; quit and join follow whether or not it ran in
// time.
bool ConnectXmpp::stopWorker() {
    // What lives on the worker goes there, before the worker ends; a worker that never started
    // has nothing running and its objects go with the members.
    m_worker.send(
        [this] {
            m_foldedQueries.reset();
            m_reconnect.reset();
            m_tunnels.reset();
            // The pump is moved out first, so m_pump is already null while it is destroyed and
            // OnStateChange ignores any state it reports then.
            std::unique_ptr<XmppPump> pump = std::move(m_pump);
            pump.reset();
            // Disconnected before Stop, so the (13, 6) result that Stop gives a fetch in flight
            // never reaches OnXmppServiceInfo or SignalClose during teardown.
            m_fetcher->SignalDone.disconnect(this);
            m_fetcher->Stop();
            m_fetcher.reset();
        },
        kShutdownBound);
    m_worker.quit();
    return m_worker.join(kShutdownBound);
}

// Runs on the calling thread, not the worker, and needs m_fetcher, which stopWorker releases.
void ConnectXmpp::SetProductId(const std::string& product, const std::string& version) {
    m_stats.SetProductId(product, version);
    m_fetcher->SetProductId(product, version);
}

// TLS stays on and plain authentication is allowed; the CA file comes from the object's settings
// and the password is moved in, not copied.
void ConnectXmpp::XmppLogin(const std::string& user, const std::string& resource,
                            SecretBytes password) {
    XmppClientSettings settings;
    settings.user = user;
    settings.resource = resource;
    settings.password = std::move(password);
    settings.useTls = true;
    settings.allowPlain = true;
    settings.caFile = m_settings.caFile;
    XmppLogin(settings);
}

// Starts the worker before posting, so a login can follow a stopped session; the settings are
// copied into the message.
void ConnectXmpp::XmppLogin(const XmppClientSettings& settings) {
    m_worker.start();
    post(MSG_LOGIN, MessageLogin{settings});
}

// Does nothing while the worker is not running.
void ConnectXmpp::XmppStop() {
    if (m_worker.isRunning())
        post(MSG_STOP, {});
}

// Only NONE and CLOSED count as disconnected; every other state, including those of a login in
// progress, counts as connected.
bool ConnectXmpp::XmppIsDisconnected() const {
    const int state = m_engineState;
    return state == XmppEngine::STATE_NONE || state == XmppEngine::STATE_CLOSED;
}

void ConnectXmpp::XmppGetServerInfo(const Jid& computer) {
    post(MSG_GET_SERVER_INFO, MessageServerInfo{computer});
}

void ConnectXmpp::XmppSetServerInfo(const ConnectServerInfo& info) {
    post(MSG_SET_SERVER_INFO, MessageSetServerInfo{info});
}

// The result is whatever listener holds when send returns. It is default-constructed when the wait
// timed out, when the tunnels are gone, or when CreateTunnelListener returned 0.
ConnectXmpp::TunnelListener ConnectXmpp::CreateTunnelClient(
    const HostAddress& requested, const Jid& computer, std::unique_ptr<ISocketToStream> factory) {
    // Shared with the worker: a send that times out may still run after this returns.
    auto listener = std::make_shared<TunnelListener>();
    auto owned = std::make_shared<std::unique_ptr<ISocketToStream>>(std::move(factory));
    m_worker.send(
        [this, requested, computer, listener, owned] {
            HostAddress actual;
            if (!m_tunnels)
                return;
            if (const uint64_t request = m_tunnels->CreateTunnelListener(
                    computer, requested, &actual, std::move(*owned)))
                *listener = TunnelListener{actual.port(), request};
        },
        kTunnelRequestBound);
    return *listener;
}

// The wait is bounded by kTunnelRequestBound and its result is ignored.
void ConnectXmpp::ReleaseTunnelListener(uint64_t request) {
    // Posted, so that it happens even when the wait for it ends first.
    m_worker.post([this, request] {
        if (m_tunnels)
            m_tunnels->ReleaseTunnelListener(request);
    });
    XmppSync(kTunnelRequestBound);
}

// True when an empty closure ran on the worker within bound.
bool ConnectXmpp::XmppSync(Millis bound) {
    return m_worker.send([] {}, bound);
}

void ConnectXmpp::XmppServeTunnels(const HostAddress& target) {
    m_worker.post([this, target] { m_tunnels->ServeTunnels(target); });
}

void ConnectXmpp::SetTunnelTransport(bool forceRelay, std::vector<std::string> localAddresses) {
    m_worker.post([this, forceRelay, localAddresses] {
        m_tunnels->SetTransportOptions(forceRelay, localAddresses);
    });
}

// The message data is moved into the closure and handed to OnMessage by reference.
void ConnectXmpp::post(MessageId id, MessageData data) {
    m_worker.post([this, id, data = std::move(data)]() mutable { OnMessage(id, data); });
}

void ConnectXmpp::OnMessage(MessageId id, MessageData& data) {
    switch (id) {
        case MSG_LOGIN: {
            // Emitted before the CA check, so a sign-in that fails at once still begins with
            // SignalSigningIn.
            SignalSigningIn.emit();
            m_activeSettings = std::get<MessageLogin>(data).settings;
            // The saved copy keeps the password for reconnection; only m_activeSettings has it
            // cleared later.
            if (m_reconnect)
                m_savedSettings = m_activeSettings;
            m_connectionLost = false;
            // Both TLS connections of a sign-in trust the CA file: one that cannot be read fails
            // the sign-in before either starts, and says so.
            if (!m_settings.caFile.empty() && !XmppSocket::CaFileLoads(m_settings.caFile)) {
                closeAttempt(XmppEngine::ERROR_TLS, 0,
                             {SignInFailure::Cause::CaFileUnreadable, m_settings.caFile, {}});
                break;
            }
            // The result comes back through SignalDone in OnXmppServiceInfo.
            m_fetcher->FetchXmppServiceInfo(m_activeSettings.user);
            break;
        }
        case MSG_GET_SERVER_INFO: {
            const Jid& computer = std::get<MessageServerInfo>(data).jid;
            // Queries are dropped unless the session is open and the JID is another resource of
            // the account.
            if (m_engineState != XmppEngine::STATE_OPEN || !isOwnComputer(computer))
                break;
            // A refused request is not lost: scheduleFoldedQueries arranges for it to run when
            // m_queries says it is due.
            if (m_queries.request(computer.str(), Clock::now()))
                startServerInfoQuery(computer);
            else
                scheduleFoldedQueries();
            break;
        }
        case MSG_SET_SERVER_INFO:
            // Stored even while signed out, so OnSignOn publishes it once the session opens.
            m_publishedInfo = std::get<MessageSetServerInfo>(data).info;
            if (m_engineState == XmppEngine::STATE_OPEN)
                startProvider();
            break;
        case MSG_STOP:
            // A fetch in flight ends at once with (13, 6).
            m_fetcher->Stop();
            if (!XmppIsDisconnected() && m_pump)
                m_pump->client()->Disconnect();
            break;
    }
}

// Closes the attempt with 13 and the fetcher's code on a fetch error. It closes with 14 and
// subcode 0 when there is no XMPP server, or with subcode 1 when use_allocator is 0 and there are
// no STUN servers.
void ConnectXmpp::OnXmppServiceInfo(PellamServiceConfigurationFetcher::FetchStatus status, int code,
                                    const PellamServiceConfig& config,
                                    const SignInFailure& failure) {
    if (status == PellamServiceConfigurationFetcher::FETCH_ERROR)
        return closeAttempt(ERROR_SERVICE_CONFIG_FETCH, code, failure);
    if (config.xmpp_servers.empty())
        return closeAttempt(ERROR_SERVICE_CONFIG_UNUSABLE, 0);
    if (config.use_allocator == 0 && config.stun_servers.empty())
        return closeAttempt(ERROR_SERVICE_CONFIG_UNUSABLE, 1);
    m_config = config;
    // The identity is the account's own, whatever the configuration says: it only names the
    // server to connect to. TLS stays on.
    const Jid account(m_activeSettings.user);
    // For example, a user of "u@d" signs in as node "u" on host "d", connecting to the first
    // configured XMPP server.
    m_activeSettings.user = account.node();
    m_activeSettings.host = account.domain();
    m_activeSettings.server = config.xmpp_servers.front();
    m_activeSettings.useTls = true;
    m_stats.SetHost(config.stats_server);

    // A pump left from an earlier sign-in is handed to the worker's dispose rather than destroyed
    // here.
    if (m_pump)
        m_worker.dispose(std::move(m_pump));
    m_pump = std::make_unique<XmppPump>(m_worker, this);
    // Each sign-in gets fresh sanitizers, and only when stanza logging is on.
    if (m_settings.logStanzas) {
        m_logInput = std::make_unique<LogSanitizer>(LogDirection::Input);
        m_logOutput = std::make_unique<LogSanitizer>(LogDirection::Output);
        m_pump->client()->SignalLogInput.connect(
            this, [this](const char* data, int length) { OnLogInput(data, length); });
        m_pump->client()->SignalLogOutput.connect(
            this, [this](const char* data, int length) { OnLogOutput(data, length); });
    }
    // The password is cleared once it has been handed to DoLogin, so the active settings do not
    // hold it for the session's life.
    m_pump->DoLogin(m_activeSettings, std::make_unique<XmppSocket>(m_worker));
    m_activeSettings.password.clear();
}

void ConnectXmpp::closeAttempt(int error, int subcode, const SignInFailure& failure) {
    m_activeSettings.password.clear();
    SignalClose.emit(error, subcode, failure);
}

// m_engineState is updated last, so the close branch still sees the previous state and can tell a
// signed-in session from a sign-in attempt.
void ConnectXmpp::OnStateChange(XmppEngine::State state) {
    if (!m_pump)
        return;  // the pump is going away
    if (state == XmppEngine::STATE_OPEN) {
        OnSignOn();
    } else if (state == XmppEngine::STATE_CLOSED) {
        int subcode = 0;
        int error = m_pump->client()->GetError(&subcode);
        // A close that reports no error after the ping task saw the connection lost is reported as
        // a network timeout.
        if (error == XmppEngine::ERROR_NONE && m_connectionLost)
            error = XmppEngine::ERROR_NETWORK_TIMEOUT;
        SignInFailure failure = m_pump->client()->failure();  // slots may replace the pump
        // A signed-in session that ends unasked lost its connection, whatever ended it.
        if (m_engineState == XmppEngine::STATE_OPEN && error != XmppEngine::ERROR_NONE &&
            failure.cause == SignInFailure::Cause::None)
            failure = {SignInFailure::Cause::ConnectionLost, m_activeSettings.host, {}};
        // Per-session query state and the provider pointer are dropped, so the next sign-on starts
        // them afresh.
        m_queries.clear();
        m_foldedQueries.reset();
        m_provider = nullptr;
        SignalClose.emit(error, subcode, failure);
    }
    m_engineState = state;
}

// Presence, ping, provider and tunnels are started before SignalSignOn; initial presence is sent
// after its slots have run.
void ConnectXmpp::OnSignOn() {
    XmppClient* client = m_pump->client();
    m_ownJid = client->jid();
    m_provider = nullptr;

    auto* presences = new PresenceListenTask(client);
    presences->SignalPresenceUpdate.connect(
        this, [this](const Jid& from, bool available) { OnPresenceUpdate(from, available); });
    presences->Start();
    (new PingTask(client))->Start();
    auto* ping = new XmppPingTask(client);
    ping->SignalConnectionLost.connect(this, [this] { connectionLost(); });
    ping->Start();
    if (m_publishedInfo)
        startProvider();
    m_tunnels->OnSignOn(client, m_config);

    SignalSignOn.emit();

    auto* presence = new PresenceSendTask(client);
    presence->Send();
    presence->Start();
}

// The flag is set at once, so the close that follows reads as a network timeout in OnStateChange.
void ConnectXmpp::connectionLost() {
    m_connectionLost = true;
    // Not from inside the task's own step.
    m_worker.post([this] {
        if (m_pump && !XmppIsDisconnected())
            m_pump->client()->Disconnect();
    });
}

bool ConnectXmpp::isOwnComputer(const Jid& jid) const {
    return jid.isOtherResourceOf(m_ownJid);
}

void ConnectXmpp::OnPresenceUpdate(const Jid& from, bool available) {
    if (!isOwnComputer(from))
        return;
    // A computer going offline has its query state forgotten in m_queries.
    if (!available)
        m_queries.forget(from.str());
    SignalStatusUpdate.emit(from, available);
}

// Results are passed on only for the account's own computers.
void ConnectXmpp::OnServerInfo(const ConnectServerInfo& info) {
    if (isOwnComputer(info.jid))
        SignalServerInfo.emit(info);
}

// The query ends with a result or a failure, and either way it releases its entry in m_queries and
// reschedules deferred queries.
void ConnectXmpp::startServerInfoQuery(const Jid& computer) {
    auto* query = new ServerInformationQueryTask(m_pump->client());
    query->SignalQueryResult.connect(this, [this](const ConnectServerInfo& info) {
        OnServerInfo(info);
        serverInfoQueryEnded(info.jid);
    });
    query->SignalQueryFailed.connect(this, [this](ServerInformationQueryTask* failed) {
        serverInfoQueryEnded(failed->computer());
    });
    query->Send(computer);
    query->Start();
}

void ConnectXmpp::serverInfoQueryEnded(const Jid& computer) {
    m_queries.finished(computer.str());
    scheduleFoldedQueries();
}

// Keeps at most one timer: each call replaces m_foldedQueries, and the timer is cancelled when
// nothing is due. The delay is rounded up and clamped at 0, so a due time 2.3 ms ahead waits 3 ms,
// and a due time already past runs at once.
void ConnectXmpp::scheduleFoldedQueries() {
    const std::optional<Clock::time_point> due = m_queries.nextDue();
    if (!due) {
        m_foldedQueries.reset();
        return;
    }
    const auto delay = std::chrono::ceil<Millis>(*due - Clock::now());
    m_foldedQueries = m_worker.postDelayed(std::max(delay, Millis(0)), [this] {
        // A timer that fires after the session closed does nothing.
        if (m_engineState != XmppEngine::STATE_OPEN)
            return;
        for (const std::string& computer : m_queries.takeDue(Clock::now()))
            startServerInfoQuery(Jid(computer));
        scheduleFoldedQueries();
    });
}

// Needs m_publishedInfo set. The provider task is created once per session, and each later call
// only updates the information it publishes.
void ConnectXmpp::startProvider() {
    if (!m_provider) {
        m_provider = new ServerInformationProviderTask(m_pump->client(), m_ownJid.bare());
        m_provider->Start();
    }
    m_provider->SetServerInfo(*m_publishedInfo);
}

// A reconnection needs the user, the resource and the password all non-empty.
bool ConnectXmpp::hasSavedLogin() const {
    return !m_savedSettings.user.empty() && !m_savedSettings.resource.empty() &&
           !m_savedSettings.password.empty();
}

void ConnectXmpp::loginWithSavedSettings() {
    XmppLogin(m_savedSettings);
}

// Stanzas are passed through the sanitizer with the account's bare JID before logging; true marks
// input and false marks output.
void ConnectXmpp::OnLogInput(const char* data, int length) {
    for (const std::string& piece :
         m_logInput->sanitize(std::string_view(data, length), m_ownJid.bare().str()))
        SignalLog.emit(piece.data(), static_cast<int>(piece.size()), true);
}

void ConnectXmpp::OnLogOutput(const char* data, int length) {
    for (const std::string& piece :
         m_logOutput->sanitize(std::string_view(data, length), m_ownJid.bare().str()))
        SignalLog.emit(piece.data(), static_cast<int>(piece.size()), false);
}

}  // namespace pellam::rendezvous
