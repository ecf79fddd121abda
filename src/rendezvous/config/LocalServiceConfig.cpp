/*
 * Fills a PellamServiceConfig from DNS in two steps on one SrvLookup. The first look-up finds the
 * XMPP servers. A second SRV look-up for STUN runs only when no STUN server is set. complete()
 * hands over the result. start() cancels any earlier run first, so a stale look-up cannot call
 * back into the new one.
 */
#include "rendezvous/config/LocalServiceConfig.h"

#include "rendezvous/config/ServiceConfigParsing.h"

namespace pellam::rendezvous {

void LocalServiceConfig::start(const std::string& domain, const std::string& stunServer,
                               Done done) {
    cancel();
    m_domain = domain;
    m_stunServer = stunServer;
    m_config = {};
    m_done = std::move(done);
    m_lookup.start("xmpp-client", "tcp", m_domain,
                   [this](auto servers) { onXmppServers(std::move(servers)); });
}

void LocalServiceConfig::cancel() {
    m_lookup.cancel();
    // Cancelling drops done, so nothing is reported.
    m_done = nullptr;
}

HostAddress LocalServiceConfig::StunServerFromSetting(const std::string& setting) {
    // "host:port" is parsed as a socket address. A bare name gets port 3478, and anything else
    // gives an empty address, which onXmppServers drops, leaving no STUN server.
    if (setting.find(':') != std::string::npos)
        return StringToSocketAddress(setting);
    return IsHostName(setting) ? HostAddress(setting, kStunPort) : HostAddress();
}

void LocalServiceConfig::onXmppServers(std::optional<std::vector<HostAddress>> servers) {
    // No SRV records: the domain itself. Records whose only target is "." say the domain offers
    // no such service, which leaves the list empty (for STUN servers too).
    m_config.xmpp_servers = servers
                                ? std::move(*servers)
                                : std::vector<HostAddress>{HostAddress(m_domain, kXmppClientPort)};
    // An empty setting means "look it up"; m_lookup is free again because its first answer has
    // arrived.
    if (m_stunServer.empty()) {
        m_lookup.start("stun", "udp", m_domain,
                       [this](auto found) { onStunServers(std::move(found)); });
        return;
    }
    if (HostAddress stun = StunServerFromSetting(m_stunServer); !stun.isEmpty())
        m_config.stun_servers.push_back(std::move(stun));
    complete();
}

void LocalServiceConfig::onStunServers(std::optional<std::vector<HostAddress>> servers) {
    m_config.stun_servers =
        servers ? std::move(*servers) : std::vector<HostAddress>{HostAddress(m_domain, kStunPort)};
    complete();
}

void LocalServiceConfig::complete() {
    // Moved out and cleared first, since a moved-from std::function is in no defined state and
    // done may start another run.
    Done done = std::move(m_done);
    m_done = nullptr;
    const PellamServiceConfig config = std::move(m_config);
    done(config);  // last: done may destroy this object
}

}  // namespace pellam::rendezvous
