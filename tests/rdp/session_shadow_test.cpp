// Sessions with a second RDP server implementation, FreeRDP's shadow server, which offers no
// standard RDP security this program could use: allowing only TLS or only NLA it refuses the
// Connection Request, allowing only standard RDP security it offers no encryption. Each session
// ends with the alert that says so (not as unreadable data), and the program goes on to the next.
#include "session_test_rig.h"
#include "support/ShadowPeer.h"

namespace pellam {
namespace {

using test::runUntil;
using test::SessionRig;
using test::ShadowPeer;

TEST(SessionShadow, EachRefusalSaysWhatTheServerDemands) {
    const struct {
        const char* why;
        ShadowPeer::Security security;
        std::string alert;  // "<title>|<text>"
    } kCases[] = {
        {"TLS only: a negotiation failure, TLS required", ShadowPeer::Security::Tls,
         "Connection error|" + RDPConsumer::negotiationFailureText(1)},
        {"NLA only: a negotiation failure, NLA required", ShadowPeer::Security::Nla,
         "Connection error|" + RDPConsumer::negotiationFailureText(5)},
        {"standard RDP security: no encryption offered", ShadowPeer::Security::Rdp,
         std::string("Connection error|") + RDPConsumer::kNoEncryptionText},
    };
    SessionRig rig;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ShadowPeer shadow(c.security);
        ASSERT_GT(shadow.port(), 0) << "the shadow server did not start";
        auto record = SessionRig::record(shadow.port());
        const std::size_t before = rig.screens.alerts().size();
        rig.controller->connectToServer(record);
        ASSERT_TRUE(runUntil([&] { return rig.screens.alerts().size() > before; }))
            << rig.screens.joined() << "shadow server log:\n"
            << shadow.log();
        EXPECT_EQ(c.alert, rig.screens.alerts().back()) << shadow.log();
        // This side closed the connection and expected its end: no "Connection Closed" follows.
        EXPECT_TRUE(runUntil([&] { return !rig.controller->connected(); }));
        EXPECT_TRUE(record->oldPublicKey().isEmpty());
        rig.controller->hideScreenView();
        EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
        EXPECT_EQ(before + 1, rig.screens.alerts().size()) << rig.screens.joined();
    }
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
