// The XMPP session controller: the one object that owns a sign-in to the chat account and what
// hangs off it: its own worker thread, the XMPP pump and client, the service-configuration fetch
// and the protocol tasks. Its creator (the chat-client bridge, or the test companion) talks to it
// from its own thread through a few calls that post messages to the worker; it answers through six
// signals, always emitted on the worker thread.
//
// A sign-in: the login posts MSG_LOGIN; on the worker the controller signals SignalSigningIn and
// fetches the service configuration; the result either closes the attempt (13, 14) or names the
// XMPP server to connect to, and the engine's login starts with the account's own domain and user
// name (the configuration never changes the identity, and TLS is always on); at the open state the
// tasks start, SignalSignOn goes out and then the presence; when the client closes, SignalClose
// reports the engine's error and subcode. A stop ends a sign-in at any point, also during the
// fetch.
//
// Only the user's own account is trusted: presences and server-information answers are passed on
// only from a sender with the signed-in bare JID and a full JID other than our own, and only such
// computers are asked for their settings (at most one query in flight per computer, rate-limited).
// The computer's role (answering queries of the same account) serves the test companion.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "rendezvous/ReconnectManager.h"
#include "rendezvous/ReconnectTarget.h"
#include "rendezvous/ServerInfoQueryLimiter.h"
#include "rendezvous/config/PellamServiceConfig.h"
#include "rendezvous/config/PellamServiceConfigurationFetcher.h"
#include "rendezvous/config/PellamStats.h"
#include "rendezvous/config/RendezvousSettings.h"
#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/SecretBytes.h"
#include "rendezvous/runtime/Signal.h"
#include "rendezvous/runtime/SlotOwner.h"
#include "rendezvous/runtime/WorkerThread.h"
#include "rendezvous/tunnel/ISocketToStream.h"
#include "rendezvous/tunnel/TunnelService.h"
#include "rendezvous/xmpp/ConnectServerInfo.h"
#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/LogSanitizer.h"
#include "rendezvous/xmpp/SignInFailure.h"
#include "rendezvous/xmpp/XmppClientSettings.h"
#include "rendezvous/xmpp/XmppPump.h"
#include "rendezvous/xmpp/XmppPumpNotify.h"

namespace pellam::rendezvous {

class ServerInformationProviderTask;

class ConnectXmpp : public SlotOwner, public XmppPumpNotify, public ReconnectTarget {
public:
    enum MessageId {
        MSG_GET_SERVER_INFO = 0,
        MSG_SET_SERVER_INFO = 1,
        MSG_LOGIN = 3,
        MSG_STOP = 5,
    };

    // How long the creator waits, at most, for the worker to tear down and end.
    static constexpr Millis kShutdownBound{5000};

    // autoReconnect wires a ReconnectManager that signs in again after an unexpected close.
    ConnectXmpp(RendezvousSettings settings, bool autoReconnect);
    ~ConnectXmpp() override;
    ConnectXmpp(const ConnectXmpp&) = delete;
    ConnectXmpp& operator=(const ConnectXmpp&) = delete;

    // Creator's thread, before the first login: the product id and version of the configuration
    // fetch. (SignalLog carries the sanitised traffic only when the settings switch it on.)
    void SetProductId(const std::string& product, const std::string& version);

    // Creator's thread. Signs in as the account (the name as typed: node@domain) with resource.
    void XmppLogin(const std::string& user, const std::string& resource, SecretBytes password);
    void XmppLogin(const XmppClientSettings& settings);
    // Creator's thread. Ends the sign-in attempt or session; nothing before the first login.
    void XmppStop();
    // Creator's thread, when the program quits, after the local connections of its tunnels have
    // closed. On the worker, the tunnels end first (their Jingle sessions are terminated while
    // the stream still carries the message), then the stream ends as at a sign-out (SignalClose
    // reports it, still on the worker), then what lives there goes, as at destruction; the
    // worker thread ends and is joined. Each wait is bounded by kShutdownBound; false when the
    // worker did not end in time. Later calls that need the worker do nothing. (Destruction alone
    // emits no signal: its receivers may be going too.)
    bool Shutdown();
    // Any thread: the engine is in state none or closed.
    bool XmppIsDisconnected() const;
    // Creator's thread. Asks a computer of the account for its settings.
    void XmppGetServerInfo(const Jid& computer);
    // Creator's thread. Answers the account's server-information queries with info from now on
    // (in this and every later sign-in), as the computer's companion program does.
    void XmppSetServerInfo(const ConnectServerInfo& info);

    // What a tunnel request got: the port its listener really bound (0: none) and the request's
    // number, which ReleaseTunnelListener names.
    struct TunnelListener {
        int port = 0;
        uint64_t request = 0;
    };
    // Creator's thread. The next connection to requested (a loopback address; port 0 picks one)
    // tunnels to computer, a computer of the account announced in this sign-in; only a connection
    // made by this process counts. Waits, bounded, until the listener is up. factory makes the
    // local streams (null: plain socket streams).
    TunnelListener CreateTunnelClient(const HostAddress& requested, const Jid& computer,
                                      std::unique_ptr<ISocketToStream> factory);
    // Creator's thread. The requester lets go of the listener of request: unless a later request
    // took it over or it took its connection already, it stops waiting, and once this returns
    // (bounded) it refuses connections.
    void ReleaseTunnelListener(uint64_t request);
    // Creator's thread. Accepts the account's tunnels to target from now on, in this and every
    // later sign-in (the computer's role); forceRelay and localAddresses restrict the transport
    // (for tests), from the next sign-in.
    void XmppServeTunnels(const HostAddress& target);
    void SetTunnelTransport(bool forceRelay, std::vector<std::string> localAddresses);
    // How long the creator waits, at most, for a tunnel listener.
    static constexpr Millis kTunnelRequestBound{5000};
    // Creator's thread. Waits, at most bound, until the worker has handled everything posted
    // and signalled before; false when it did not in time.
    bool XmppSync(Millis bound);
    // The signals, emitted on the worker thread.
    Signal<const Jid&, bool> SignalStatusUpdate;
    Signal<const ConnectServerInfo&> SignalServerInfo;
    Signal<> SignalSignOn;
    Signal<> SignalSigningIn;
    // (close code, subcode, what refused to go on when the code alone cannot say it)
    Signal<int, int, const SignInFailure&> SignalClose;
    Signal<const char*, int, bool> SignalLog;
    // A device tunnel ended: the computer's JID and 0, or why it failed (an errno value).
    Signal<const Jid&, int> SignalTunnelEnded;

    // XmppPumpNotify (worker thread)
    void OnStateChange(XmppEngine::State state) override;

    // ReconnectTarget (worker thread)
    Signal<int, int, const SignInFailure&>& closeSignal() override { return SignalClose; }
    Signal<>& signOnSignal() override { return SignalSignOn; }
    int engineState() const override { return m_engineState; }
    bool hasSavedLogin() const override;
    void loginWithSavedSettings() override;

private:
    struct MessageLogin {
        XmppClientSettings settings;
    };
    struct MessageServerInfo {
        Jid jid;
    };
    struct MessageSetServerInfo {
        ConnectServerInfo info;
    };
    using MessageData =
        std::variant<std::monostate, MessageLogin, MessageServerInfo, MessageSetServerInfo>;

    // Releases what lives on the worker there, then ends and joins the worker (bounded).
    bool stopWorker();
    void post(MessageId id, MessageData data);
    void OnMessage(MessageId id, MessageData& data);
    void OnXmppServiceInfo(PellamServiceConfigurationFetcher::FetchStatus status, int code,
                           const PellamServiceConfig& config, const SignInFailure& failure);
    void OnSignOn();
    void OnPresenceUpdate(const Jid& from, bool available);
    void OnServerInfo(const ConnectServerInfo& info);
    void OnLogInput(const char* data, int length);
    void OnLogOutput(const char* data, int length);

    void connectionLost();
    bool isOwnComputer(const Jid& jid) const;
    void startServerInfoQuery(const Jid& computer);
    void serverInfoQueryEnded(const Jid& computer);
    void scheduleFoldedQueries();
    void startProvider();
    void closeAttempt(int error, int subcode, const SignInFailure& failure = {});

    WorkerThread m_worker;
    RendezvousSettings m_settings;
    std::unique_ptr<LogSanitizer> m_logInput;
    std::unique_ptr<LogSanitizer> m_logOutput;
    // The ping found the connection dead: the close that follows reports a network time-out.
    bool m_connectionLost = false;
    // Worker thread only, from here on (made and released there).
    std::unique_ptr<XmppPump> m_pump;
    ServerInformationProviderTask* m_provider = nullptr;  // owned by the client's task tree
    std::optional<ConnectServerInfo> m_publishedInfo;
    std::atomic<int> m_engineState{XmppEngine::STATE_NONE};
    Jid m_ownJid;
    PellamStats m_stats;
    std::unique_ptr<TunnelService> m_tunnels;  // made here, used and released on the worker
    std::unique_ptr<PellamServiceConfigurationFetcher> m_fetcher;
    PellamServiceConfig m_config;
    XmppClientSettings m_activeSettings;
    XmppClientSettings m_savedSettings;
    std::unique_ptr<ReconnectManager> m_reconnect;
    ServerInfoQueryLimiter m_queries;
    std::unique_ptr<WorkerThread::DelayedCall> m_foldedQueries;
};

}  // namespace pellam::rendezvous
