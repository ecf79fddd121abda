/*
 * Bridges the chat account and the server list to a ConnectXmpp session. It builds the session
 * from stored defaults and signs in with the account's credentials. It turns presences and
 * server-information answers from RDP companion computers into server-list entries, and hands out
 * loopback tunnels to those computers. A state field (SignedOut, SigningIn, SignedIn, SigningOut)
 * filters the callbacks, which the proxy delivers on the creating thread. The weak m_alive pointer
 * lets queued callbacks and tunnel closures notice a destroyed client.
 */
#include "rendezvous/JingleClient.h"

#include <openssl/rand.h>

#include <QCoreApplication>

#include "core/store/ChatAccount.h"
#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/system/RunLoop.h"
#include "rendezvous/ConnectXmpp.h"
#include "rendezvous/ConnectXmppCallbackProxy.h"
#include "rendezvous/ConnectXmppTools.h"
#include "rendezvous/JingleDelegate.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/JingleTunnel.h"
#include "rendezvous/TunnelEnds.h"
#include "rendezvous/xmpp/CloseCodes.h"
#include "rendezvous/xmpp/SignInFailure.h"

namespace pellam::rendezvous {

namespace {

// The bytes of the random device identifier (written as hexadecimal).
constexpr int kDeviceIdBytes = 16;

// Only the configuration host, the CA file and the STUN server come from the defaults, each read
// as text. Every other settings field stays default-constructed.
RendezvousSettings settingsFrom(const platform::Defaults& defaults) {
    RendezvousSettings settings;
    settings.configHost =
        defaults.textSetting(QLatin1String(JingleManager::kConfigurationHostKey)).toStdString();
    settings.caFile = defaults.textSetting(QLatin1String(JingleManager::kCAFileKey)).toStdString();
    settings.stunServer =
        defaults.textSetting(QLatin1String(JingleManager::kStunServerKey)).toStdString();
    return settings;
}

// How long a session's question about its tunnel waits for the worker, at most.
constexpr Millis kTunnelSyncBound{2000};

}  // namespace

// autoReconnect is false, so an unexpected close ends in OnClose, and nothing signs in again until
// login is called.
JingleClient::JingleClient(ServerManager& sm, ChatAccount& account, platform::Defaults& defaults)
    : m_sm(sm),
      m_account(account),
      m_resource(clientResourceName(defaults)),
      m_xmpp(std::make_unique<ConnectXmpp>(settingsFrom(defaults), false)),
      m_alive(std::make_shared<JingleClient*>(this)) {
    m_xmpp->SetProductId(kProductId, QCoreApplication::applicationVersion().toStdString());
    // The proxy targets the thread running this constructor, so the client must be made on the
    // thread that is to receive its callbacks.
    m_xmppCallbacks = std::make_unique<ConnectXmppCallbackProxy>(m_xmpp.get(), m_alive,
                                                                 platform::currentThread());
    m_tunnelEnds = std::make_shared<TunnelEnds>(*m_xmpp);
    const QString localAddress =
        defaults.textSetting(QLatin1String(JingleManager::kLocalAddressKey));
    // An empty local-address setting passes an empty list; otherwise that single address is
    // passed.
    m_xmpp->SetTunnelTransport(defaults.boolSetting(QLatin1String(JingleManager::kForceRelayKey)),
                               localAddress.isEmpty()
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{localAddress.toStdString()});
}

JingleClient::~JingleClient() {
    // Resetting m_alive first makes every queued callback and tunnel closure find the client gone,
    // even one that runs later on this thread.
    m_alive.reset();
    // The worker thread ends first, so no signal reaches the proxy while it goes.
    m_xmpp.reset();
    m_xmppCallbacks.reset();
}

// Returns "rdp_" followed by a device id stored in the defaults. The id is 16 random bytes written
// as 32 lowercase hex digits, so the name is 36 characters. It is made once and reused on later
// runs.
QString JingleClient::clientResourceName(platform::Defaults& defaults) {
    const QVariant stored = defaults.object(QLatin1String(kDeviceIdKey));
    QString id = platform::Defaults::textIf(stored).value_or(QString());
    if (id.isEmpty()) {
        unsigned char bytes[kDeviceIdBytes];
        // A failing random source stops the program rather than producing a predictable
        // identifier.
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            qFatal("No random bytes for the device identifier.");
        id = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
        // A stored value of another kind is not written over: this run goes by a new identifier.
        if (!stored.isValid() || platform::Defaults::textIf(stored)) {
            // The id is written only when nothing was stored or the stored text was empty;
            // synchronize persists it at once.
            defaults.setObject(QLatin1String(kDeviceIdKey), id);
            defaults.synchronize();
        }
    }
    return QStringLiteral("rdp_") + id;
}

// Runs only from SignedOut, so calls made during a sign-in are ignored. The username and password
// are kept until OnSignOn or OnClose; the account receives the password only after the server
// accepted it.
void JingleClient::login() {
    if (m_loginState != SignedOut)
        return;
    m_loginState = SigningIn;
    m_attemptUsername = m_account.jingleUsername();
    m_attemptPassword = m_account.jinglePassword();
    m_xmpp->XmppLogin(m_attemptUsername.toStdString(), m_resource.toStdString(),
                      SecretBytes(m_attemptPassword.text()));
    if (m_delegate)
        m_delegate->willSignIn();
}

// Does nothing when signed out or already signing out. SigningOut makes OnSignOn ignore a late
// sign-on and makes OnClose report kCloseRequested.
void JingleClient::disconnect() {
    if (m_loginState != SigningIn && m_loginState != SignedIn)
        return;
    m_loginState = SigningOut;
    closeTunnels(TunnelEnds::kSignedOut);
    m_xmpp->XmppStop();
}

// Unlike disconnect, this works in any state, so tunnels are failed even when signed out. It
// returns false when the worker did not end within its bound.
bool JingleClient::shutdown() {
    if (m_loginState == SigningIn || m_loginState == SignedIn)
        m_loginState = SigningOut;
    closeTunnels(TunnelEnds::kSignedOut);
    return m_xmpp->Shutdown();
}

// Returns null unless signed in with a valid JID and a listener was bound. Port kTunnelLocalPort
// is tried first; if that yields port 0, any free loopback port is tried.
std::unique_ptr<JingleTunnel> JingleClient::createTunnelForJid(const QString& jid,
                                                               std::function<void()> failed) {
    const Jid computer(jid.toStdString());
    if (m_loginState != SignedIn || !computer.isValid())
        return nullptr;
    std::shared_ptr<TunnelEnds::Entry> entry = m_tunnelEnds->add(computer);
    ConnectXmpp::TunnelListener listener =
        m_xmpp->CreateTunnelClient(HostAddress("127.0.0.1", kTunnelLocalPort), computer, nullptr);
    if (listener.port == 0)
        listener = m_xmpp->CreateTunnelClient(HostAddress("127.0.0.1", 0), computer, nullptr);
    if (listener.port == 0)
        return nullptr;
    // The tunnel owns its failure handler, and the client keeps only a weak reference. A destroyed
    // tunnel is therefore never told, and its expired entry is pruned on the next request.
    auto handler = std::make_shared<const std::function<void()>>(std::move(failed));
    std::erase_if(m_tunnelFailed, [](const auto& weak) { return weak.expired(); });
    m_tunnelFailed.push_back(handler);
    const std::weak_ptr<JingleClient*> alive = m_alive;
    // Both closures hold only the weak m_alive, so a tunnel that outlives the client makes them do
    // nothing.
    return std::make_unique<JingleTunnel>(
        listener.port, m_tunnelEnds, std::move(entry), std::move(handler),
        [alive] {
            if (const std::shared_ptr<JingleClient*> client = alive.lock())
                (*client)->syncWorker();
        },
        [alive, request = listener.request] {
            if (const std::shared_ptr<JingleClient*> client = alive.lock())
                (*client)->m_xmpp->ReleaseTunnelListener(request);
        });
}

// Fails every TunnelEnds entry with reason, then calls each failure handler whose tunnel still
// lives. It returns whether any handler was called.
bool JingleClient::closeTunnels(int reason) {
    m_tunnelEnds->failAll(reason);
    bool told = false;
    // Each session may let go of its tunnel (or of others) while it is told.
    for (const auto& weak : std::exchange(m_tunnelFailed, {})) {
        if (const std::shared_ptr<const std::function<void()>> failed = weak.lock()) {
            (*failed)();
            told = true;
        }
    }
    return told;
}

void JingleClient::syncWorker() {
    m_xmpp->XmppSync(kTunnelSyncBound);
}

void JingleClient::OnSignOn() {
    // After a sign-out request the close is on its way: the sign-in no longer counts.
    if (m_loginState != SigningIn)
        return;
    // The state changes before the delegate is told, so a delegate that calls createTunnelForJid
    // or disconnect already sees SignedIn.
    m_loginState = SignedIn;
    // The password proved itself: "Save Password" may keep it now.
    m_account.setSignedInPassword(std::exchange(m_attemptUsername, {}),
                                  std::exchange(m_attemptPassword, {}));
    m_sm.savePrefs();
    if (m_delegate)
        m_delegate->didSignIn();
}

// Nothing to do here: login already set SigningIn and told the delegate willSignIn.
void JingleClient::OnSigningIn() {}

// Every close ends in SignedOut, wipes the attempt's credentials and fails the tunnels, even
// without a delegate. A close after disconnect or shutdown is reported as kCloseRequested with an
// empty failure, whatever the engine said. Any other close passes the engine's error and failure,
// with ToldBySession when closeTunnels reached a live tunnel. The subcode is dropped.
void JingleClient::OnClose(int error, int, const SignInFailure& failure) {
    const bool requested = m_loginState == SigningOut;
    m_loginState = SignedOut;
    m_attemptUsername.clear();
    m_attemptPassword = {};
    const bool told = closeTunnels(TunnelEnds::kChatLost);
    if (!m_delegate)
        return;
    if (requested)
        m_delegate->didSignOutWithError(kCloseRequested, SignInFailure{},
                                        JingleDelegate::CloseNotice::Untold);
    else
        m_delegate->didSignOutWithError(error, failure,
                                        told ? JingleDelegate::CloseNotice::ToldBySession
                                             : JingleDelegate::CloseNotice::Untold);
}

// Only RDP companion resources count, and only while signed in. An available computer is queried
// for its settings rather than listed. An unavailable one is passed to the server manager with
// false, as an entry that carries only its JID as soulname.
void JingleClient::OnStatusUpdate(const QString& jid, bool available) {
    if (m_loginState != SignedIn)
        return;
    const Jid computer(jid.toStdString());
    if (!ConnectXmppTools::IsServerJid(computer, ConnectXmppTools::SERVER_TYPE_RDP))
        return;
    if (available) {
        // Listed (or refreshed) only when its answer arrives.
        m_xmpp->XmppGetServerInfo(computer);
        return;
    }
    auto offline = std::make_shared<ServerInfo>();
    offline->setSoulname(jid);
    m_sm.updateOrAddJingleServer(offline, false);
}

// Builds a Jingle server entry from the answer. serverjid, added by the proxy, is the sender's
// JID; it becomes both the XMPP JID and the soulname that OnStatusUpdate uses for offline
// computers.
void JingleClient::OnServerInfo(const QMap<QString, QString>& info) {
    const QString jid = info.value(QStringLiteral("serverjid"));
    auto server = std::make_shared<ServerInfo>();
    server->setName(info.value(QStringLiteral("name")));
    server->setPassword({});
    server->setIsOnline(true);
    server->setExistsInThisRefresh(true);
    // A missing computertype means Windows; a present but non-numeric value gives 0 from toInt.
    server->setComputerType(info.contains(QStringLiteral("computertype"))
                                ? info.value(QStringLiteral("computertype")).toInt()
                                : ComputerTypeWindows);
    server->setServerType(ServerTypeJingle);
    server->setXmppJid(jid);
    server->setSoulname(jid);
    // Loopback addresses and the external port kTunnelLocalPort match the first listener that
    // createTunnelForJid tries.
    server->setExternalAddress(QStringLiteral("127.0.0.1"));
    server->setAddress(QStringLiteral("127.0.0.1"));
    // A missing or non-numeric serverport gives 0.
    server->setPort(info.value(QStringLiteral("serverport")).toInt());
    server->setSshEnabled(platform::Defaults::boolValue(info.value(QStringLiteral("sshenabled"))));
    // The SSH user name is set only when the answer carries one.
    if (info.contains(QStringLiteral("sshusername")))
        server->setSshUsername(info.value(QStringLiteral("sshusername")));
    server->setExternalPort(kTunnelLocalPort);
    m_sm.updateOrAddJingleServer(server, true);
}

}  // namespace pellam::rendezvous
