// Which launch URLs the program takes: a start and the running program refuse the same ones, with
// a text that says why and never repeats the URL (it may hold a password).
#include <gtest/gtest.h>

#include "core/store/LaunchUrlCheck.h"

namespace pellam::test {
namespace {

TEST(LaunchUrlCheck, RefusesWhatNoProgramCanTake) {
    const std::string atTheBound =
        "pellam://h?name=" + std::string(kMaxLaunchUrlBytes - 16, 'x');  // 16: "pellam://h?name="
    const struct {
        const char* why;
        std::string url;
        const char* problem;  // nullptr: taken
    } kCases[] = {
        {"host and port", "pellam://host:3390?name=Office", nullptr},
        {"no port at all", "pellam://host", nullptr},
        {"an empty port after the colon", "pellam://host:", nullptr},
        {"credentials with a colon before the host", "pellam://u:p%40ss@host:3389", nullptr},
        {"an IPv6 literal with its port", "pellam://[::1]:3389", nullptr},
        {"an IPv6 literal without port", "pellam://[fe80::1%25eth0]", nullptr},
        {"an empty query port leaves the URL's", "pellam://host:3390?port=", nullptr},
        {"the lowest and the highest port", "pellam://host:1?port=65535", nullptr},
        {"at the bound", atTheBound, nullptr},
        {"one byte past the bound", atTheBound + "x", "it is longer than 8192 bytes"},
        {"a port past 65535", "pellam://host:99999",
         "the port \"99999\" is not a port (a whole number from 1 to 65535)"},
        {"port 0", "pellam://host:0",
         "the port \"0\" is not a port (a whole number from 1 to 65535)"},
        {"a port that is no number", "pellam://host:rdp",
         "the port \"rdp\" is not a port (a whole number from 1 to 65535)"},
        {"an IPv6 literal with a bad port", "pellam://[::1]:70000",
         "the port \"70000\" is not a port (a whole number from 1 to 65535)"},
        {"a query port past 65535", "pellam://host?port=99999",
         "its \"port\" value \"99999\" is not a port (a whole number from 1 to 65535)"},
        {"a query port with text after its digits", "pellam://host?name=A&port=3389x",
         "its \"port\" value \"3389x\" is not a port (a whole number from 1 to 65535)"},
        {"a long query port is cut in the text", "pellam://host?port=" + std::string(40, '9'),
         "its \"port\" value \"9999999999999999...\" is not a port (a whole number from 1 to "
         "65535)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const std::optional<std::string> problem = launchUrlProblem(c.url);
        EXPECT_EQ(c.problem ? c.problem : "(taken)", problem.value_or("(taken)"));
    }
}

}  // namespace
}  // namespace pellam::test
