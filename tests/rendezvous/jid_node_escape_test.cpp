// Escaping a configured node name into a JID node: lower case first, then the backslash, then the
// other special characters, so an already escaped node is escaped once more.
#include <gtest/gtest.h>

#include "rendezvous/xmpp/EscapeJidNode.h"

namespace pellam::rendezvous {
namespace {

TEST(EscapeJidNode, Table) {
    const struct {
        const char* node;
        const char* escaped;
    } kCases[] = {
        {"", ""},
        {"alice", "alice"},
        {"A\\B", "a\\5cb"},
        {"a@b", "a\\40b"},
        {"x:y<z>", "x\\3ay\\3cz\\3e"},
        {"Front Desk", "front\\20desk"},
        {"a\\20b", "a\\5c20b"},  // the backslash of an escape is escaped again
        {"\"&'/", "\\22\\26\\27\\2f"},
        {"::", "\\3a\\3a"},                          // every occurrence, also adjacent ones
        {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"},  // bytes above ASCII are left as they are
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(EscapeJidNode(c.node), c.escaped);
    }
}

}  // namespace
}  // namespace pellam::rendezvous
