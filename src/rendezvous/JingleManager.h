// The rendezvous manager: the process-wide facade that the Internet tab, its sign-in form and the
// session controller use. It keeps the chat account (user name, password and the save switch, held
// by the server store's ChatAccount, which saves them with its preferences), owns the chat-client
// bridge, signs in and out, and opens the tunnel of a session to a rendezvous computer. Main
// thread only.
#pragma once

#include <memory>

#include <QString>

#include "core/session/RendezvousService.h"
#include "platform/storage/SecretStore.h"

namespace pellam {
class ServerManager;
}
namespace pellam::platform {
class Defaults;
}

namespace pellam::rendezvous {

class JingleClient;

class JingleManager : public RendezvousService {
public:
    // Defaults keys of the rendezvous settings, read when the manager is made. The configuration
    // host ("host" or "host:port" of the HTTPS configuration service) is empty by default: the
    // configuration is then built from the account's domain, with the STUN server of its own key
    // when one is named. The CA file names extra trust anchors (PEM) for a private XMPP or
    // configuration server; the system's store is always trusted too.
    static constexpr char kConfigurationHostKey[] = "rendezvousConfigurationHost";
    static constexpr char kCAFileKey[] = "rendezvousCAFile";
    static constexpr char kStunServerKey[] = "rendezvousStunServer";
    // Tunnel transport for locked-down hosts and tests: only relayed candidates (TURN), off by
    // default; host candidates only on this local address, empty (every interface) by default.
    static constexpr char kForceRelayKey[] = "rendezvousForceRelay";
    static constexpr char kLocalAddressKey[] = "rendezvousLocalAddress";

    JingleManager(ServerManager& sm, platform::Defaults& defaults);
    ~JingleManager() override;
    JingleManager(const JingleManager&) = delete;
    JingleManager& operator=(const JingleManager&) = delete;

    // The one manager of the process, on the shared store and the standard defaults; made on
    // first use and never destroyed.
    static JingleManager& sharedManager();

    JingleClient& jingleClient() const { return *m_jingleClient; }

    const QString& jingleUsername() const;
    void setJingleUsername(QString username);
    const platform::Secret& jinglePassword() const;
    void setJinglePassword(platform::Secret password);
    bool jingleSavePassword() const;
    void setJingleSavePassword(bool save);

    // Signed out: starts signing in; signing in or signed in: starts signing out; signing out:
    // nothing.
    void loginout();

    // RendezvousService: the tunnel of a session to the record's computer (its xmppJid), while
    // signed in. The bytes from the computer pass through the session's own connection to the
    // tunnel's listener, with or without SSH.
    std::unique_ptr<RendezvousTunnel> connectToServer(const ServerInfo& record,
                                                      std::function<void()> failed) override;

private:
    ServerManager& m_sm;
    std::unique_ptr<JingleClient> m_jingleClient;
};

}  // namespace pellam::rendezvous
