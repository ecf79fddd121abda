// Asks the XMPP server for its STUN and TURN services (external service discovery, XEP-0215): the
// server issues the relay credentials, short-lived, in place of credentials made up on the device.
// The answer is checked: a service with a bad port, an over-long value or an unknown type is left
// out, and at most kMaxServices are kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/SecretBytes.h"
#include "rendezvous/runtime/Signal.h"
#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

inline const std::string NS_EXTDISCO = "urn:xmpp:extdisco:2";

struct ExternalService {
    std::string type;  // "stun" or "turn"
    HostAddress address;
    std::string transport;  // "udp" or "tcp"
    std::string username;
    SecretBytes password;
};

// The services of a services element (the answer's child).
std::vector<ExternalService> ParseExternalServices(const XmlElement& services);

class ExternalServiceDiscoveryTask : public XmppTask {
public:
    static constexpr std::size_t kMaxServices = 16;
    static constexpr int kTimeoutSeconds = 30;

    // server: the account's domain.
    ExternalServiceDiscoveryTask(XmppTaskParent* parent, Jid server);

    // The services, or none when the server answered with an error or not at all.
    Signal<const std::vector<ExternalService>&> SignalServices;

protected:
    int ProcessStart() override;
    int ProcessResponse() override;
    int OnTimeout() override;
    bool HandleStanza(const XmlElement& stanza) override;

private:
    Jid m_server;
};

}  // namespace pellam::rendezvous
