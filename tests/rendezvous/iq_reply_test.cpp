// Which stanza answers a request of the signed-in device alice@xmpp.test/rdp_device: an iq result
// or error with the request's id, from the JID the request went to; for a request to the server,
// also without from, from the domain or from the account's bare JID. One row a case.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "rendezvous/xmpp/IqReply.h"
#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {
namespace {

const Jid kAccount("alice@xmpp.test/rdp_device");

std::unique_ptr<XmlElement> answer(const std::string& type, const std::string& id,
                                   const std::optional<std::string>& from) {
    auto iq = std::make_unique<XmlElement>(QN_IQ);
    iq->setAttr(QN_TYPE, type);
    iq->setAttr(QN_ID, id);
    if (from)
        iq->setAttr(QN_FROM, *from);
    return iq;
}

TEST(IqReply, OnlyTheAddresseeAnswers) {
    const std::optional<std::string> none;
    const struct {
        const char* why;
        const char* to;  // "" for a request without to
        std::string type;
        std::string id;  // the request's is q1
        std::optional<std::string> from;
        bool expected;
    } kCases[] = {
        // A request to a computer: only that resource answers.
        {"the computer's result", "alice@xmpp.test/srv_rdp_1", STR_RESULT, "q1",
         "alice@xmpp.test/srv_rdp_1", true},
        {"the computer's error", "alice@xmpp.test/srv_rdp_1", STR_ERROR, "q1",
         "alice@xmpp.test/srv_rdp_1", true},
        {"node and domain compare without case", "alice@xmpp.test/srv_rdp_1", STR_RESULT, "q1",
         "Alice@XMPP.test/srv_rdp_1", true},
        {"another id", "alice@xmpp.test/srv_rdp_1", STR_RESULT, "q2", "alice@xmpp.test/srv_rdp_1",
         false},
        {"a request with the id is no answer", "alice@xmpp.test/srv_rdp_1", STR_SET, "q1",
         "alice@xmpp.test/srv_rdp_1", false},
        {"another account", "alice@xmpp.test/srv_rdp_1", STR_ERROR, "q1", "bob@xmpp.test/srv_rdp_1",
         false},
        {"another resource of the account", "alice@xmpp.test/srv_rdp_1", STR_ERROR, "q1",
         "alice@xmpp.test/srv_rdp_2", false},
        {"the resource's case matters", "alice@xmpp.test/srv_rdp_1", STR_ERROR, "q1",
         "alice@xmpp.test/SRV_RDP_1", false},
        {"the account's bare JID does not speak for a resource", "alice@xmpp.test/srv_rdp_1",
         STR_ERROR, "q1", "alice@xmpp.test", false},
        {"nor does the server", "alice@xmpp.test/srv_rdp_1", STR_ERROR, "q1", "xmpp.test", false},
        {"nor an answer without from", "alice@xmpp.test/srv_rdp_1", STR_ERROR, "q1", none, false},
        // A request to the server, without to.
        {"the server answers without from", "", STR_RESULT, "q1", none, true},
        {"the server answers from its domain", "", STR_RESULT, "q1", "xmpp.test", true},
        {"the server answers from the account's bare JID", "", STR_ERROR, "q1", "alice@xmpp.test",
         true},
        {"another account is not the server", "", STR_ERROR, "q1", "bob@xmpp.test", false},
        {"another domain is not the server", "", STR_RESULT, "q1", "evil.test", false},
        {"the account's other resource is not the server", "", STR_RESULT, "q1",
         "alice@xmpp.test/srv_rdp_1", false},
        {"a from that does not parse is not an absent one", "", STR_ERROR, "q1", "@xmpp.test",
         false},
        {"an empty from is not an absent one", "", STR_ERROR, "q1", "", false},
        // A request to the server by name, or to the account's bare JID: the server's forms too.
        {"to the domain, answered from it", "xmpp.test", STR_RESULT, "q1", "xmpp.test", true},
        {"to the domain, answered without from", "xmpp.test", STR_RESULT, "q1", none, true},
        {"to the domain, answered by another account", "xmpp.test", STR_ERROR, "q1",
         "bob@xmpp.test", false},
        {"to the bare JID, answered without from", "alice@xmpp.test", STR_RESULT, "q1", none, true},
        {"to the bare JID, answered from it", "alice@xmpp.test", STR_RESULT, "q1",
         "alice@xmpp.test", true},
        {"to another server, answered without from", "evil.test", STR_RESULT, "q1", none, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(IsReplyTo(*answer(c.type, c.id, c.from), "q1", Jid(c.to), kAccount), c.expected);
    }
}

}  // namespace
}  // namespace pellam::rendezvous
