// Builds the service configuration of a sign-in without a configuration service: the XMPP servers
// from the DNS SRV records of the account's domain (_xmpp-client._tcp), else the domain itself on
// port 5222; the STUN server from the setting when there is one, else from the SRV records
// _stun._udp of the domain, else the domain on port 3478. Nothing else is set: TLS stays on, the
// relay mechanism is off, and the identity stays the account's own.
//
// Runs on the thread of the given main context; the look-ups never block it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rendezvous/config/PellamServiceConfig.h"
#include "rendezvous/config/SrvLookup.h"

namespace pellam::rendezvous {

class LocalServiceConfig {
public:
    static constexpr uint16_t kXmppClientPort = 5222;
    static constexpr uint16_t kStunPort = 3478;

    using Done = std::function<void(const PellamServiceConfig&)>;

    explicit LocalServiceConfig(GMainContext* context) : m_lookup(context) {}

    // domain must be an ASCII host name (see IsHostName); stunServer is "host" or "host:port", or
    // empty. done is called once, later, unless cancelled first; done may destroy this object.
    void start(const std::string& domain, const std::string& stunServer, Done done);
    void cancel();
    bool isRunning() const { return m_lookup.isRunning(); }

    // The STUN server a setting names, port 3478 when it names none; empty when it is not usable.
    static HostAddress StunServerFromSetting(const std::string& setting);

private:
    void onXmppServers(std::optional<std::vector<HostAddress>> servers);
    void onStunServers(std::optional<std::vector<HostAddress>> servers);
    void complete();

    SrvLookup m_lookup;
    std::string m_domain;
    std::string m_stunServer;
    PellamServiceConfig m_config;
    Done m_done;
};

}  // namespace pellam::rendezvous
