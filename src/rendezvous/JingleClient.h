// The chat-client bridge: owns the one ConnectXmpp of the process and turns the main thread's
// requests (sign in, sign out) into its calls. The six signals of ConnectXmpp come back through a
// ConnectXmppCallbackProxy as calls of the On... operations, with plain values, on the thread that
// made the bridge; there the bridge keeps loginState, feeds the server store's rendezvous merge and
// tells its delegate (the Internet tab).
//
// A computer is listed only from its own server-information answer: an available presence of a
// "srv_rdp" resource of the user's own account asks for it, an unavailable one marks the computer
// offline. ConnectXmpp already dropped presences and answers of every other account.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QMap>
#include <QString>

#include "platform/storage/SecretStore.h"

namespace pellam {
class ChatAccount;
class ServerManager;
}  // namespace pellam
namespace pellam::platform {
class Defaults;
}

namespace pellam::rendezvous {

class ConnectXmpp;
class ConnectXmppCallbackProxy;
class JingleDelegate;
class JingleTunnel;
class TunnelEnds;
struct SignInFailure;

class JingleClient {
public:
    enum LoginState { SignedOut = 0, SigningIn = 1, SignedIn = 2, SigningOut = 3 };

    // The product id sent with the configuration fetch.
    static constexpr char kProductId[] = "rdp";
    // Defaults key of this installation's random device identifier.
    static constexpr char kDeviceIdKey[] = "rendezvousDeviceId";

    // The account is read at each sign-in, and told of a password that signed in (which the store
    // then saves); the defaults give the resource and the rendezvous settings (JingleManager names
    // their keys), read once.
    JingleClient(ServerManager& sm, ChatAccount& account, platform::Defaults& defaults);
    ~JingleClient();
    JingleClient(const JingleClient&) = delete;
    JingleClient& operator=(const JingleClient&) = delete;

    // This program's XMPP resource: "rdp_" and a random identifier made once per installation
    // and kept in the defaults (never derived from the machine).
    static QString clientResourceName(platform::Defaults& defaults);

    // Starts a sign-in while signed out.
    void login();
    // Ends the sign-in while signing in (also during the configuration fetch) or signed in. The
    // tunnels of running sessions close at once.
    void disconnect();
    // When the program quits: the tunnels still held fail as at a sign-out, the tunnels and the
    // chat connection close (ConnectXmpp::Shutdown) and the worker thread is joined, each wait
    // bounded. The close that comes back is the one asked for. Nothing of the rendezvous layer
    // runs afterwards; later requests do nothing. False when the worker did not end in time.
    bool shutdown();
    // While signed in: a tunnel for one session to the computer (its full JID), listening on
    // 127.0.0.1 at kTunnelLocalPort or, when that port is taken, at a free one; null when none
    // could be opened. Waits (bounded) for the worker. failed runs when the account signs out or
    // loses its connection while the tunnel is held. No write-through: the computer's bytes reach
    // the session through its own connection to the listener, which carries them with bounded
    // buffers and back-pressure, and ends with the session. Letting go of the tunnel before the
    // session connected closes the listener at once.
    std::unique_ptr<JingleTunnel> createTunnelForJid(const QString& jid,
                                                     std::function<void()> failed);

    int loginState() const { return m_loginState; }
    void setLoginState(int state) { m_loginState = state; }
    JingleDelegate* delegate() const { return m_delegate; }
    void setDelegate(JingleDelegate* delegate) { m_delegate = delegate; }

    // The signals of ConnectXmpp, on the main thread.
    void OnSignOn();
    void OnSigningIn();
    void OnClose(int error, int subcode, const SignInFailure& failure);
    void OnStatusUpdate(const QString& jid, bool available);
    // The computer's settings by key, and "serverjid": the full JID of the resource that answered.
    void OnServerInfo(const QMap<QString, QString>& info);

private:
    // Fails every held tunnel for reason and tells their sessions; true when a session was told.
    bool closeTunnels(int reason);
    void syncWorker();

    ServerManager& m_sm;
    ChatAccount& m_account;
    // The account and password of the sign-in on its way, until it signed in or ended.
    QString m_attemptUsername;
    platform::Secret m_attemptPassword;
    QString m_resource;
    std::unique_ptr<ConnectXmpp> m_xmpp;
    std::unique_ptr<ConnectXmppCallbackProxy> m_xmppCallbacks;
    std::shared_ptr<TunnelEnds> m_tunnelEnds;
    // The failure handlers of the tunnels sessions hold (expired once a tunnel is let go).
    std::vector<std::weak_ptr<const std::function<void()>>> m_tunnelFailed;
    // Lets callbacks already on their way to the main thread find out that the bridge is gone.
    std::shared_ptr<JingleClient*> m_alive;
    int m_loginState = SignedOut;
    JingleDelegate* m_delegate = nullptr;
};

}  // namespace pellam::rendezvous
