// The request formats of the configuration and statistics services, and their value encoding.
#include <gtest/gtest.h>

#include "rendezvous/config/PellamServiceConfigurationFetcher.h"
#include "rendezvous/config/PellamStats.h"
#include "rendezvous/config/UrlEncode.h"

namespace pellam::rendezvous {
namespace {

// UrlEncode keeps letters, digits and -_.!~*'() unchanged and turns a space into "+". Every other
// byte becomes "%" with two uppercase hex digits, 0x7f and 0xff included. RequestPath always adds
// os=iphone and leaves out an empty pid and ver.
TEST(ServiceRequests, Formats) {
    EXPECT_EQ(UrlEncode("aZ09-_.!~*'() %/&=+\x7f\xff"), "aZ09-_.!~*'()+%25%2F%26%3D%2B%7F%FF");
    EXPECT_EQ(PellamServiceConfigurationFetcher::RequestPath("Alice@Example.org", "rdp", "1.2 b"),
              "/service/?uid=Alice%40Example.org&os=iphone&pid=rdp&ver=1.2+b");
    EXPECT_EQ(PellamServiceConfigurationFetcher::RequestPath("a", "", ""),
              "/service/?uid=a&os=iphone");
    // The type comes first, then the given pairs in order, then pid and ver. Keys are encoded as
    // well, so "a b" becomes "a+b".
    EXPECT_EQ(PellamStats::RequestPath("relay", {{"protocol", "udp"}}, "rdp", "1.0"),
              "/stats/?type=relay&protocol=udp&pid=rdp&ver=1.0");
    EXPECT_EQ(PellamStats::RequestPath("sessionlen", {{"secs", "42"}, {"a b", "&"}}, "", ""),
              "/stats/?type=sessionlen&secs=42&a+b=%26");
}

}  // namespace
}  // namespace pellam::rendezvous
