/*
 * Builds and parses the Jingle iq stanzas of a tunnel session. BuildJingleIq writes an iq set
 * holding one jingle element: a session-terminate carries only a reason, and every other action
 * carries one content named "tunnel" with the description (except in transport-info) and, when
 * present, an ICE-UDP transport with its candidates. ParseJingleIq reads the same shape back and
 * refuses unknown actions, overlong text, more than 64 candidates and out-of-range attributes. It
 * writes the message only when the whole stanza passed. BuildIqResult and BuildIqError answer a
 * request by addressing it back to its sender under the same id.
 */
#include "rendezvous/tunnel/JingleMessage.h"

#include <charconv>

namespace pellam::rendezvous {

namespace {

const std::string kNsClient = "jabber:client";
const std::string kNsStanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";
// A stanza with a 65th candidate is refused as a whole, not cut short.
constexpr std::size_t kMaxCandidates = 64;
// Bounds each text field by its byte count; shortText applies it.
constexpr std::size_t kMaxText = 256;

bool knownAction(const std::string& action)
{
    return action == "session-initiate" || action == "session-accept" || action == "session-terminate" ||
           action == "transport-info";
}

// The whole text must be one number in [min, max]: "80x" fails because from_chars stops before the
// x, and "70000" as uint16_t fails with result_out_of_range. Signs other than '-' are refused, and
// so is an empty text. On failure *out is left untouched.
template <class T>
bool parseNumber(const std::string& text, T min, T max, T* out)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < min || value > max)
        return false;
    *out = value;
    return true;
}

// Empty text passes only when mayBeEmpty is set.
bool shortText(const std::string& text, bool mayBeEmpty = false)
{
    return text.size() <= kMaxText && (mayBeEmpty || !text.empty());
}

// The network attribute is always "0". rel-addr and rel-port are written together, and only for a
// candidate that has a related address.
void writeCandidate(XmlElement* transport, const IceCandidate& c)
{
    XmlElement* e = transport->addChild(QName(NS_JINGLE_ICE_UDP, "candidate"));
    e->setAttr("component", std::to_string(c.component));
    e->setAttr("foundation", c.foundation);
    e->setAttr("generation", std::to_string(c.generation));
    e->setAttr("id", c.id);
    e->setAttr("ip", c.ip);
    e->setAttr("network", "0");
    e->setAttr("port", std::to_string(c.port));
    e->setAttr("priority", std::to_string(c.priority));
    e->setAttr("protocol", c.protocol);
    e->setAttr("type", c.type);
    if (!c.relAddr.empty()) {
        e->setAttr("rel-addr", c.relAddr);
        e->setAttr("rel-port", std::to_string(c.relPort));
    }
}

// The fields are filled as they are read, so on false the candidate is half-filled and the caller
// drops it. rel-port is required only when rel-addr is present and may be 0, while port must be at
// least 1. The type must be one of the four ICE candidate types.
bool readCandidate(const XmlElement& e, IceCandidate* c)
{
    c->foundation = e.attr("foundation");
    c->id = e.attr("id");
    c->ip = e.attr("ip");
    c->protocol = e.attr("protocol");
    c->type = e.attr("type");
    c->relAddr = e.attr("rel-addr");
    if (!parseNumber<unsigned>(e.attr("component"), 1, 256, &c->component) ||
        !parseNumber<unsigned>(e.attr("generation"), 0, 255, &c->generation) ||
        !parseNumber<uint16_t>(e.attr("port"), 1, 65535, &c->port) ||
        !parseNumber<uint32_t>(e.attr("priority"), 0, UINT32_MAX, &c->priority))
        return false;
    if (!c->relAddr.empty() && !parseNumber<uint16_t>(e.attr("rel-port"), 0, 65535, &c->relPort))
        return false;
    return shortText(c->foundation) && shortText(c->id, true) && shortText(c->ip) && shortText(c->protocol) &&
           (c->type == "host" || c->type == "srflx" || c->type == "prflx" || c->type == "relay") &&
           shortText(c->relAddr, true);
}

}  // namespace

// The parts are written in the order ParseJingleIq looks for them: jingle, then reason or content,
// then description and transport.
std::unique_ptr<XmlElement> BuildJingleIq(const Jid& to, const std::string& id, const JingleMessage& message)
{
    auto iq = std::make_unique<XmlElement>(QName(kNsClient, "iq"));
    iq->setAttr("to", to.str());
    iq->setAttr("type", "set");
    iq->setAttr("id", id);
    XmlElement* jingle = iq->addChild(QName(NS_JINGLE, "jingle"));
    jingle->setAttr("action", message.action);
    jingle->setAttr("sid", message.sid);
    if (message.initiator.isValid())
        jingle->setAttr("initiator", message.initiator.str());
    if (message.responder.isValid())
        jingle->setAttr("responder", message.responder.str());
    // A terminate carries no content. An empty reason is sent as "success", and the reason's text
    // becomes the local name of the condition element.
    if (message.action == "session-terminate") {
        XmlElement* reason = jingle->addChild(QName(NS_JINGLE, "reason"));
        reason->addChild(QName(NS_JINGLE, message.reason.empty() ? "success" : message.reason));
        return iq;
    }
    XmlElement* content = jingle->addChild(QName(NS_JINGLE, "content"));
    content->setAttr("creator", "initiator");
    content->setAttr("name", "tunnel");
    // A transport-info carries candidates only, so its content has no description.
    if (message.action != "transport-info")
        content->addChild(QName(NS_PELLAM_TUNNEL, "description"))->addText(message.description);
    if (message.hasTransport) {
        XmlElement* transport = content->addChild(QName(NS_JINGLE_ICE_UDP, "transport"));
        transport->setAttr("ufrag", message.transport.ufrag);
        transport->setAttr("pwd", message.transport.pwd);
        for (const IceCandidate& candidate : message.transport.candidates)
            writeCandidate(transport, candidate);
        if (message.endOfCandidates)
            transport->addChild(QName(NS_JINGLE_ICE_UDP, "end-of-candidates"));
    }
    return iq;
}

bool ParseJingleIq(const XmlElement& stanza, JingleMessage* message)
{
    if (stanza.name() != QName(kNsClient, "iq") || stanza.attr("type") != "set")
        return false;
    const XmlElement* jingle = stanza.firstChild(QName(NS_JINGLE, "jingle"));
    if (!jingle)
        return false;
    JingleMessage m;
    m.action = jingle->attr("action");
    m.sid = jingle->attr("sid");
    if (!knownAction(m.action) || !shortText(m.sid))
        return false;
    // The initiator and responder are taken as given, without validation; whoever uses them checks
    // isValid.
    m.initiator = Jid(jingle->attr("initiator"));
    m.responder = Jid(jingle->attr("responder"));
    if (m.action == "session-terminate") {
        const XmlElement* reason = jingle->firstChild(QName(NS_JINGLE, "reason"));
        const XmlElement* condition = reason ? reason->firstChild() : nullptr;
        // The reason is the local name of the reason element's first child, whatever its
        // namespace. A terminate without one reads as "success".
        m.reason = condition ? condition->name().local : "success";
        *message = std::move(m);
        return true;
    }
    const XmlElement* content = jingle->firstChild(QName(NS_JINGLE, "content"));
    if (!content)
        return false;
    // The description is optional for accept and transport-info and required only to initiate.
    if (const XmlElement* description = content->firstChild(QName(NS_PELLAM_TUNNEL, "description"))) {
        m.description = description->text();
        if (!shortText(m.description, true))
            return false;
    } else if (m.action == "session-initiate") {
        return false;  // not a tunnel
    }
    // Without a transport element, hasTransport stays false and the credentials stay empty.
    if (const XmlElement* transport = content->firstChild(QName(NS_JINGLE_ICE_UDP, "transport"))) {
        m.hasTransport = true;
        m.transport.ufrag = transport->attr("ufrag");
        m.transport.pwd = transport->attr("pwd");
        if (!shortText(m.transport.ufrag, true) || !shortText(m.transport.pwd, true))
            return false;
        for (const XmlElement* child : transport->children()) {
            // end-of-candidates may stand anywhere among the children. Other unknown children are
            // skipped.
            if (child->name() == QName(NS_JINGLE_ICE_UDP, "end-of-candidates"))
                m.endOfCandidates = true;
            if (child->name() != QName(NS_JINGLE_ICE_UDP, "candidate"))
                continue;
            IceCandidate candidate;
            // The count is checked before the push, so 64 candidates pass and a 65th fails the
            // stanza.
            if (m.transport.candidates.size() == kMaxCandidates || !readCandidate(*child, &candidate))
                return false;
            m.transport.candidates.push_back(std::move(candidate));
        }
    }
    *message = std::move(m);
    return true;
}

std::unique_ptr<XmlElement> BuildIqResult(const XmlElement& request)
{
    auto iq = std::make_unique<XmlElement>(QName(kNsClient, "iq"));
    iq->setAttr("to", request.attr("from"));
    iq->setAttr("type", "result");
    iq->setAttr("id", request.attr("id"));
    return iq;
}

// The error carries a stanza condition and, when given, a Jingle-specific condition beside it.
std::unique_ptr<XmlElement> BuildIqError(const XmlElement& request, const std::string& type,
                                         const std::string& condition, const std::string& jingleCondition)
{
    auto iq = std::make_unique<XmlElement>(QName(kNsClient, "iq"));
    iq->setAttr("to", request.attr("from"));
    iq->setAttr("type", "error");
    iq->setAttr("id", request.attr("id"));
    XmlElement* error = iq->addChild(QName(kNsClient, "error"));
    error->setAttr("type", type);
    error->addChild(QName(kNsStanzas, condition));
    if (!jingleCondition.empty())
        error->addChild(QName(NS_JINGLE_ERRORS, jingleCondition));
    return iq;
}

}  // namespace pellam::rendezvous
