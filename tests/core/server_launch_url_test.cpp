/*
 * Tests launchUrlQueryValue, which finds one whole, case-sensitive key in an '&'-separated query
 * and returns its value, percent-decoding both key and value. The table pins the edge cases: the
 * first of repeated keys wins, a value keeps any later '=', '+' is not a space, malformed escapes
 * pass through as written, and a missing key, a pair without '=' or an empty query all give the
 * empty string.
 */
#include <gtest/gtest.h>

#include "core/store/LaunchUrlQuery.h"

namespace pellam {
namespace {

TEST(LaunchUrlQuery, Values) {
    const struct {
        const char* why;
        const char* query;
        const char* key;
        const char* value;
    } kCases[] = {
        {"first pair", "port=3390&name=Office", "port", "3390"},
        {"missing key", "port=3390&name=Office", "domain", ""},
        {"last pair runs to the end", "port=3390&name=Big Office", "name", "Big Office"},
        {"whole keys only: name is not the tail of sshUsername", "sshUsername=bob&name=Office",
         "name", "Office"},
        {"whole keys only: no later pair", "sshUsername=bob", "name", ""},
        {"a value may hold '='", "sshPassword=a=b&x=1", "sshPassword", "a=b"},
        {"first of two", "name=a&name=b", "name", "a"},
        {"percent-decoded value", "name=Big%20Office%26Co", "name", "Big Office&Co"},
        {"percent-decoded key", "ssh%55sername=bob", "sshUsername", "bob"},
        {"UTF-8 through escapes", "name=B%C3%BCro", "name", "B\xC3\xBCro"},
        {"a plus stays a plus", "sshPassword=a+b", "sshPassword", "a+b"},
        {"a bad escape stays", "name=100%&x=%zz", "name", "100%"},
        {"a bad escape stays (2)", "name=%zz%4", "name", "%zz%4"},
        {"pair without '='", "sshEnabled&port=1", "sshEnabled", ""},
        {"empty pairs", "&&port=7&", "port", "7"},
        {"empty query", "", "port", ""},
        {"empty value", "domain=&port=1", "domain", ""},
        {"case matters", "Port=1", "port", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.value, launchUrlQueryValue(c.query, c.key));
    }
}

TEST(LaunchUrlQuery, DecodesNulAndHighBytes) {
    // The expected string is built with an explicit length of 3 so that it keeps its embedded zero
    // byte; %00 must decode to that byte inside the value rather than end it. %fF shows that hex
    // digits of either case are accepted.
    EXPECT_EQ(std::string("a\0b", 3), launchUrlQueryValue("k=a%00b", "k"));
    EXPECT_EQ("\xff", percentDecoded("%fF"));
}

}  // namespace
}  // namespace pellam
