// The server-information answer as the phone accepts it: one setting per serverinfo attribute by
// local name (a later one wins), refused whole when it is unusable (bad port or computer type) or
// larger than its caps; and the computer's serverinfo element built from its settings.
#include <string>

#include <gtest/gtest.h>

#include "rendezvous/ConnectXmppTools.h"
#include "rendezvous/xmpp/ConnectServerInfo.h"
#include "rendezvous/xmpp/XmlElement.h"

namespace pellam::rendezvous {
namespace {

// Builds a bare element named QN_PELLAM_SERVERINFO and sets the attributes in the order given.
// Each pair takes a QName, so a row can pass either a plain local name or a namespaced QName. The
// later-wins test depends on that order reaching setAttr unchanged.
std::unique_ptr<XmlElement> serverinfo(
    std::initializer_list<std::pair<QName, std::string>> attributes) {
    auto element = std::make_unique<XmlElement>(QN_PELLAM_SERVERINFO);
    for (const auto& [name, value] : attributes) element->setAttr(name, value);
    return element;
}

// Each row is one fromElement call, and "accepted" means it returned a value. serverport must be
// decimal digits from 1 to 65535, with no sign or blanks. computertype may be absent but must be a
// known number when present. Every value may be at most kMaxValueLength characters. An element
// with a different local name in the same namespace is refused.
TEST(ServerInfoAnswer, AcceptsUsableSettingsOnly) {
    const Jid from("alice@xmpp.test/srv_rdp_1");
    // The longest value allowed, so longValue + "v" below is exactly one character over the cap.
    const std::string longValue(ConnectServerInfo::kMaxValueLength, 'v');
    const struct {
        const char* why;
        std::unique_ptr<XmlElement> element;
        bool accepted;
    } kCases[] = {
        {"port and type", serverinfo({{"serverport", "3389"}, {"computertype", "2"}}), true},
        {"no computer type: a Windows computer later", serverinfo({{"serverport", "1"}}), true},
        {"highest port", serverinfo({{"serverport", "65535"}}), true},
        {"value at its cap", serverinfo({{"serverport", "3389"}, {"name", longValue}}), true},
        {"no port", serverinfo({{"name", "Office"}}), false},
        {"port 0", serverinfo({{"serverport", "0"}}), false},
        {"port past 65535", serverinfo({{"serverport", "65536"}}), false},
        {"signed port", serverinfo({{"serverport", "+3389"}}), false},
        {"port with blanks", serverinfo({{"serverport", " 3389"}}), false},
        {"unknown computer type 4", serverinfo({{"serverport", "3389"}, {"computertype", "4"}}),
         false},
        {"computer type not a number",
         serverinfo({{"serverport", "3389"}, {"computertype", "win"}}), false},
        {"value past its cap", serverinfo({{"serverport", "3389"}, {"name", longValue + "v"}}),
         false},
        {"not serverinfo", std::make_unique<XmlElement>(QName(NS_PELLAM_SERVERINFO, "query")),
         false},
    };
    // SCOPED_TRACE adds the row's "why" to any failure, so a failing row can be told apart from
    // the others.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.accepted, ConnectServerInfo::fromElement(*c.element, from).has_value());
    }

    // serverport plus k1 to k(kMaxAttributes-1) makes exactly kMaxAttributes attributes. With a
    // cap of 32, for example, that is serverport and k1..k31. Adding "one-more" then makes 33, and
    // the whole element is refused rather than trimmed.
    auto many = serverinfo({{"serverport", "3389"}});
    for (std::size_t i = 1; i < ConnectServerInfo::kMaxAttributes; ++i)
        many->setAttr(QName(("k" + std::to_string(i)).c_str()), "v");
    // fromElement returns an optional, and its bool conversion stands for "accepted".
    EXPECT_TRUE(ConnectServerInfo::fromElement(*many, from)) << "attributes at their cap";
    many->setAttr("one-more", "v");
    EXPECT_FALSE(ConnectServerInfo::fromElement(*many, from)) << "one attribute past the cap";
}

// Both namespaced attributes have the local name "name", so they collapse into one key. The later
// one in element order, "Second", is kept. The map is ordered by key (name, serverport,
// sshenabled), and jid is taken from the from argument, not from the element.
TEST(ServerInfoAnswer, KeysAreLocalNamesAndTheLaterAttributeWins) {
    const Jid from("alice@xmpp.test/srv_rdp_1");
    auto element = serverinfo({{"serverport", "3389"},
                               {QName("urn:a", "name"), "First"},
                               {QName("urn:b", "name"), "Second"},
                               {"sshenabled", "yes"}});
    const auto info = ConnectServerInfo::fromElement(*element, from);
    ASSERT_TRUE(info);
    EXPECT_EQ(from, info->jid);
    const std::map<std::string, std::string> expected{
        {"name", "Second"}, {"serverport", "3389"}, {"sshenabled", "yes"}};
    EXPECT_EQ(expected, info->attributes);
}

// toElement walks the ordered attributes map, so the output follows key order whatever the order
// of assignment. A key such as "urn:x:ext" is split at its last colon into namespace "urn:x" and
// local name "ext". The value "Office & Den" is stored unescaped.
TEST(ServerInfoAnswer, ComputerRoleBuildsTheElementInKeyOrder) {
    ConnectServerInfo info;
    info.attributes = {{"serverport", "3389"}, {"name", "Office & Den"}, {"urn:x:ext", "1"}};
    const std::unique_ptr<XmlElement> element = info.toElement();
    EXPECT_EQ(QN_PELLAM_SERVERINFO, element->name());
    const std::vector<XmlElement::Attribute> expected{{QName("name"), "Office & Den"},
                                                      {QName("serverport"), "3389"},
                                                      {QName("urn:x", "ext"), "1"}};
    // An ASSERT, not an EXPECT, so the loop below never indexes past a shorter attribute list.
    ASSERT_EQ(expected.size(), element->attributes().size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].name, element->attributes()[i].name);
        EXPECT_EQ(expected[i].value, element->attributes()[i].value);
    }
}

// IsServerJid looks only at the resource, for that server type's marker anywhere in it. The match
// is case-sensitive, so "SRV_RDP" fails. A marker in the local part does not count, and an empty
// JID matches neither type.
TEST(ServerJid, RecognisesTheCompanionResource) {
    const struct {
        const char* jid;
        bool rdp;
        bool vnc;
    } kCases[] = {
        {"alice@xmpp.test/srv_rdp_1", true, false},
        {"alice@xmpp.test/office-srv_rdp", true, false},  // anywhere in the resource
        {"alice@xmpp.test/srv_vnc_1", false, true},
        {"alice@xmpp.test/SRV_RDP", false, false},  // case-sensitive
        {"alice@xmpp.test/rdp_1234", false, false},
        {"srv_rdp@xmpp.test", false, false},  // only the resource counts
        {"", false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.jid);
        const Jid jid(c.jid);
        EXPECT_EQ(c.rdp, ConnectXmppTools::IsServerJid(jid, ConnectXmppTools::SERVER_TYPE_RDP));
        EXPECT_EQ(c.vnc, ConnectXmppTools::IsServerJid(jid, ConnectXmppTools::SERVER_TYPE_VNC));
    }
}

}  // namespace
}  // namespace pellam::rendezvous
