// Parsing and comparing XMPP addresses.
#include "rendezvous/xmpp/Jid.h"

#include <string>

#include <gtest/gtest.h>

namespace pellam::rendezvous {
namespace {

TEST(Jid, ParsesNormalisesOrRefuses)
{
    struct Case {
        std::string text;
        std::string node, domain, resource;  // all empty: refused
    };
    // 1024 characters, one more than the 1023-character resource that is accepted; the same length
    // is refused as node, as domain and as resource.
    const std::string longPart(1024, 'a');
    const Case cases[] = {
        {"alice@xmpp.test/rdp_1", "alice", "xmpp.test", "rdp_1"},
        {"Alice@XMPP.Test./Res Ource", "alice", "xmpp.test", "Res Ource"},
        {"xmpp.test", "", "xmpp.test", ""},
        {"xmpp.test/r@x/y", "", "xmpp.test", "r@x/y"},  // '@' and '/' belong to the resource
        {"a@b/" + std::string(1023, 'r'), "a", "b", std::string(1023, 'r')},
        {"", "", "", ""},
        {"@xmpp.test", "", "", ""},
        {"alice@", "", "", ""},
        {"alice@xmpp.test/", "", "", ""},
        {"a@b@c", "", "", ""},
        {"front desk@xmpp.test", "", "", ""},
        {"al:ice@xmpp.test", "", "", ""},
        {"a@b/\x01", "", "", ""},
        {longPart + "@b", "", "", ""},
        {"a@" + longPart, "", "", ""},
        {"a@b/" + longPart, "", "", ""},
    };
    for (const Case& c : cases) {
        const Jid jid(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jid.node(), c.node);
        EXPECT_EQ(jid.domain(), c.domain);
        EXPECT_EQ(jid.resource(), c.resource);
        EXPECT_EQ(jid.isValid(), !c.domain.empty());
    }
}

// str() lower-cases node and domain but keeps the resource as given. operator== compares the
// resource exactly, while bareEquals ignores the resource and the case of the node.
TEST(Jid, TextFormAndComparisons)
{
    const Jid full("Alice@Xmpp.Test/Rdp");
    EXPECT_EQ(full.str(), "alice@xmpp.test/Rdp");
    EXPECT_EQ(full.bare().str(), "alice@xmpp.test");
    EXPECT_TRUE(full.bare().isBare());
    EXPECT_EQ(full, Jid("alice@xmpp.test/Rdp"));
    EXPECT_NE(full, Jid("alice@xmpp.test/rdp"));  // resources compare exactly
    EXPECT_TRUE(full.bareEquals(Jid("ALICE@xmpp.test/other")));
    EXPECT_FALSE(full.bareEquals(Jid("bob@xmpp.test/Rdp")));
    // A lone word parses as a domain, so "x" keeps its text, while the refused "a@" has an empty
    // text form.
    EXPECT_EQ(Jid("x").str(), "x");
    EXPECT_EQ(Jid("a@").str(), "");
    EXPECT_EQ(Jid("a", "b", "c"), Jid("a@b/c"));
}

}  // namespace
}  // namespace pellam::rendezvous
