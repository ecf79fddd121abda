// Host addresses and secrets.
#include <gtest/gtest.h>

#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/SecretBytes.h"

namespace pellam::rendezvous {
namespace {

TEST(HostAddress, TextForm)
{
    EXPECT_TRUE(HostAddress().isEmpty());
    EXPECT_EQ(HostAddress("xmpp.test", 5222).toString(), "xmpp.test:5222");
    // An IPv6 host is bracketed in the text form so that its colons cannot be read as the port
    // separator.
    EXPECT_EQ(HostAddress("::1", 5222).toString(), "[::1]:5222");
    EXPECT_EQ(HostAddress("a", 1), HostAddress("a", 1));
}

TEST(SecretBytes, CopiesAreSeparateAndMovesEmptyTheSource)
{
    SecretBytes secret("Xmpp-Test-Pw1");
    SecretBytes copy = secret;
    // Different data pointers show that the copy holds its own buffer and does not share the
    // original's.
    EXPECT_NE(copy.view().data(), secret.view().data());
    EXPECT_EQ(copy.view(), "Xmpp-Test-Pw1");
    SecretBytes moved = std::move(secret);
    EXPECT_EQ(moved.view(), "Xmpp-Test-Pw1");
    EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    copy = moved;
    // Clearing the source of the copy assignment at 316 leaves the copy intact, so assignment
    // copies the bytes too.
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(copy.view(), "Xmpp-Test-Pw1");
    EXPECT_EQ(SecretBytes().view(), "");
}

}  // namespace
}  // namespace pellam::rendezvous
