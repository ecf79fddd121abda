/*
 * Sends one get iq with an empty services child to the server and waits for the matching answer.
 * ProcessResponse emits the services that ParseExternalServices keeps from a result. An error
 * answer, a result without services, or a time-out emits an empty list instead.
 * ParseExternalServices skips each bad service on its own, not the whole answer.
 */
#include "rendezvous/xmpp/ExternalServiceDiscoveryTask.h"

#include <charconv>

#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {

namespace {

constexpr std::size_t kMaxValue = 256;

// Refuses an empty text, a sign, trailing characters, 0 and anything above 65535. "3478" gives
// 3478, while "3478/udp" fails because parsing stops before the end.
bool parsePort(const std::string& text, uint16_t* port)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

std::vector<ExternalService> ParseExternalServices(const XmlElement& services)
{
    std::vector<ExternalService> out;
    // A root with the wrong name yields an empty list rather than failing.
    if (services.name() != QName(NS_EXTDISCO, "services"))
        return out;
    for (const XmlElement* child : services.children()) {
        if (child->name() != QName(NS_EXTDISCO, "service"))
            continue;
        ExternalService service;
        service.type = child->attr("type");
        // A missing transport defaults to udp, but an explicit other value such as "tls" drops the
        // service in the check below.
        service.transport = child->attr("transport").empty() ? "udp" : child->attr("transport");
        service.username = child->attr("username");
        const std::string& host = child->attr("host");
        uint16_t port = 0;
        // Each condition drops just this service; the loop goes on to the next one.
        if ((service.type != "stun" && service.type != "turn") || host.empty() || host.size() > kMaxValue ||
            !parsePort(child->attr("port"), &port) || service.username.size() > kMaxValue ||
            child->attr("password").size() > kMaxValue || (service.transport != "udp" && service.transport != "tcp"))
            continue;
        service.address = HostAddress(host, port);
        service.password = SecretBytes(child->attr("password"));
        out.push_back(std::move(service));
        // Parsing stops once 16 valid services are kept; later children are not read at all.
        if (out.size() == ExternalServiceDiscoveryTask::kMaxServices)
            break;
    }
    return out;
}

ExternalServiceDiscoveryTask::ExternalServiceDiscoveryTask(XmppTaskParent* parent, Jid server)
    : XmppTask(parent, HL_SINGLE), m_server(std::move(server))
{
    set_timeout_seconds(kTimeoutSeconds);
}

int ExternalServiceDiscoveryTask::ProcessStart()
{
    XmlElement iq(QN_IQ);
    iq.setAttr(QN_TYPE, STR_GET);
    iq.setAttr(QN_TO, m_server.str());
    iq.setAttr(QN_ID, task_id());
    iq.addChild(QName(NS_EXTDISCO, "services"));
    if (SendStanza(iq) != XmppEngine::ERROR_NONE)
        return STATE_ERROR;
    return STATE_RESPONSE;
}

bool ExternalServiceDiscoveryTask::HandleStanza(const XmlElement& stanza)
{
    // A stanza that is not this request's answer returns false, so other handlers can still take
    // it.
    if (!MatchResponseIq(stanza, m_server, task_id()))
        return false;
    QueueStanza(stanza);
    return true;
}

int ExternalServiceDiscoveryTask::ProcessResponse()
{
    std::unique_ptr<XmlElement> stanza = NextStanza();
    // The task stays blocked until HandleStanza has queued the answer.
    if (!stanza)
        return STATE_BLOCKED;
    const XmlElement* services = stanza->firstChild(QName(NS_EXTDISCO, "services"));
    // An error-type answer and a result without services both emit an empty list, the same as a
    // time-out.
    if (stanza->attr(QN_TYPE) == STR_RESULT && services)
        SignalServices.emit(ParseExternalServices(*services));
    else
        SignalServices.emit({});
    return STATE_DONE;
}

int ExternalServiceDiscoveryTask::OnTimeout()
{
    SignalServices.emit({});
    return STATE_DONE;
}

}  // namespace pellam::rendezvous
