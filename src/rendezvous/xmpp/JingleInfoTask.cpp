/*
 * JingleInfoTask is a long-lived task. It queues server pushes (set iqs with the query) and,
 * through its child get task, the answers to its own queries. ProcessStart drains that queue and
 * answers each push with a result. It parses every query into a relay token, relay hosts and STUN
 * hosts and emits them on SignalJingleInfoReady. RefreshJingleInfoNow starts one child that sends
 * a get and hands its result to the parent's queue.
 */
#include "rendezvous/xmpp/JingleInfoTask.h"

#include <charconv>

#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {

namespace {

const QName QN_JINGLE_INFO_QUERY(NS_JINGLE_INFO, "query");
constexpr std::size_t kMaxHosts = 16;
constexpr std::size_t kMaxValue = 256;

}  // namespace

// The query and its one answer; an error answer is not taken and the task keeps waiting, as does
// one that never comes.
class JingleInfoTask::JingleInfoGetTask : public XmppTask {
public:
    explicit JingleInfoGetTask(JingleInfoTask* parent) : XmppTask(parent, HL_SINGLE), m_info(parent) {}

protected:
    int ProcessStart() override
    {
        XmlElement iq(QN_IQ);
        iq.setAttr(QN_TYPE, STR_GET);
        // With no to attribute the query goes to the account's server, which is why the answer is
        // matched against the empty JID.
        iq.setAttr(QN_ID, task_id());
        iq.addChild(QN_JINGLE_INFO_QUERY);
        if (SendStanza(iq) != XmppEngine::ERROR_NONE)
            return STATE_ERROR;
        return STATE_RESPONSE;
    }
    int ProcessResponse() override { return m_done ? STATE_DONE : STATE_BLOCKED; }
    bool HandleStanza(const XmlElement& stanza) override
    {
        // An error answer returns false and is left to other handlers; this child then stays
        // blocked.
        if (!MatchResponseIq(stanza, Jid(), task_id()) || stanza.attr(QN_TYPE) != STR_RESULT)
            return false;
        // The answer is queued on the parent, so the parent's ProcessStart parses it. Setting
        // m_done and waking lets this child reach STATE_DONE on its next run.
        m_info->QueueStanza(stanza);
        m_done = true;
        Wake();
        return true;
    }

private:
    JingleInfoTask* m_info;
    bool m_done = false;
};

JingleInfoTask::JingleInfoTask(XmppTaskParent* parent) : XmppTask(parent, HL_TYPE) {}

// Each call starts a separate query, so two calls send two gets and emit two signals.
void JingleInfoTask::RefreshJingleInfoNow()
{
    (new JingleInfoGetTask(this))->Start();
}

bool JingleInfoTask::HandleStanza(const XmlElement& stanza)
{
    // Only set pushes are taken here; answers to gets reach the queue through the child task.
    if (!MatchRequestIq(stanza, STR_SET, QN_JINGLE_INFO_QUERY))
        return false;
    const std::string& fromText = stanza.attr(QN_FROM);
    const Jid from(fromText);
    const Jid& own = GetClient()->jid();
    // A push is taken when it has no from, comes from any resource of the account or from the bare
    // account, or comes from the account's own domain. Any other push is left unhandled.
    if (!fromText.empty() && !from.bareEquals(own) && !(from == Jid(own.domain())))
        return false;
    QueueStanza(stanza);
    return true;
}

int JingleInfoTask::ProcessStart()
{
    // Drains every queued stanza, pushes and answers alike, and skips any without the query child,
    // so such a stanza emits nothing.
    while (std::unique_ptr<XmlElement> stanza = NextStanza()) {
        const XmlElement* query = stanza->firstChild(QN_JINGLE_INFO_QUERY);
        if (!query)
            continue;
        // Only pushes get a result; answers to our own gets need none.
        if (stanza->attr(QN_TYPE) == STR_SET) {
            // A push is a request like any other: it gets its result.
            XmlElement result(QN_IQ);
            result.setAttr(QN_TYPE, STR_RESULT);
            result.setAttr(QN_ID, stanza->attr(QN_ID));
            // The result is addressed only when the push named a sender; otherwise it goes back on
            // the stream without to.
            if (!stanza->attr(QN_FROM).empty())
                result.setAttr(QN_TO, stanza->attr(QN_FROM));
            SendStanza(result);
        }
        std::string token;
        std::vector<std::string> relayHosts;
        std::vector<HostAddress> stunHosts;
        ParseJingleInfo(*query, &token, &relayHosts, &stunHosts);
        SignalJingleInfoReady.emit(token, relayHosts, stunHosts);
    }
    // The task never finishes; it blocks until the next stanza is queued.
    return STATE_BLOCKED;
}

bool JingleInfoTask::ParseJingleInfo(const XmlElement& query, std::string* token, std::vector<std::string>* relayHosts,
                                     std::vector<HostAddress>* stunHosts)
{
    if (query.name() != QN_JINGLE_INFO_QUERY)
        return false;
    // The outputs are cleared first, so an element without stun or relay children yields empty
    // values rather than the caller's old ones.
    token->clear();
    relayHosts->clear();
    stunHosts->clear();
    if (const XmlElement* stun = query.firstChild(QName(NS_JINGLE_INFO, "stun"))) {
        for (const XmlElement* server : stun->children()) {
            // Servers past the 16-host cap, or with another name, are skipped rather than stopping
            // the loop.
            if (server->name() != QName(NS_JINGLE_INFO, "server") || stunHosts->size() == kMaxHosts)
                continue;
            const std::string& host = server->attr("host");
            const std::string& udp = server->attr("udp");
            unsigned port = 0;
            // The port comes from the udp attribute and must be plain decimal between 1 and 65535;
            // "3478" passes, "" and "0" fail.
            const auto [end, error] = std::from_chars(udp.data(), udp.data() + udp.size(), port);
            if (host.empty() || host.size() > kMaxValue || error != std::errc() || end != udp.data() + udp.size() ||
                port == 0 || port > 65535)
                continue;
            stunHosts->emplace_back(host, static_cast<uint16_t>(port));
        }
    }
    if (const XmlElement* relay = query.firstChild(QName(NS_JINGLE_INFO, "relay"))) {
        if (const XmlElement* tokenElement = relay->firstChild(QName(NS_JINGLE_INFO, "token")))
            *token = tokenElement->text().substr(0, kMaxValue);
        // A relay server needs only a host; no port is read for it.
        for (const XmlElement* server : relay->children()) {
            const std::string& host = server->attr("host");
            if (server->name() == QName(NS_JINGLE_INFO, "server") && !host.empty() && host.size() <= kMaxValue &&
                relayHosts->size() < kMaxHosts)
                relayHosts->push_back(host);
        }
    }
    return true;
}

}  // namespace pellam::rendezvous
