// The XMPP client against scripted servers for what a real server does not do: a stanza of a
// megabyte, a server that does not offer TLS, and one whose SCRAM signature is false.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/XmppStreamParser.h"
#include "tls_test_server.h"
#include "xmpp_test_login.h"

namespace pellam::rendezvous {
namespace {

using test::TlsTestServer;
using test::XmppTestLogin;

XmppClientSettings aliceAt(const TlsTestServer& server)
{
    return XmppTestLogin::settings("alice", "Xmpp-Test-Pw1", "xmpp.test", server.port(), server.caFile());
}

TEST(XmppClientScripted, AMegabyteStanzaClosesTheStream)
{
    TlsTestServer server;
    server.run([](TlsTestServer::Connection& c) {
        if (!TlsTestServer::serveXmppLogin(c))
            return;
        c.write("<message from='bob@xmpp.test/x'><body>" + std::string(1024 * 1024, 'x') + "</body></message>");
        c.waitForEnd();
    });
    XmppTestLogin login;
    login.login(aliceAt(server));
    ASSERT_TRUE(login.waitForState(XmppEngine::STATE_OPEN));
    int subcode = 0;
    EXPECT_EQ(login.waitForClose(&subcode), XmppEngine::ERROR_XML);
    EXPECT_EQ(subcode, static_cast<int>(XmppStreamParser::Error::TooLarge));
    server.join();
}

TEST(XmppClientScripted, AServerWithoutTlsIsRefusedBeforeAuthentication)
{
    TlsTestServer server;
    server.run([](TlsTestServer::Connection& c) {
        c.openStream("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>");
        c.waitForEnd();
    });
    XmppTestLogin login;
    XmppClientSettings settings = aliceAt(server);
    settings.useTls = false;
    login.login(settings);
    EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_TLS);
    EXPECT_EQ(login.output().find("<auth"), std::string::npos);
    login.onWorker([&] {
        EXPECT_EQ(login.client().failure(), (SignInFailure{SignInFailure::Cause::NoStartTls, "xmpp.test", ""}));
    });
    server.join();
}

TEST(XmppClientScripted, AFalseScramServerSignatureEndsTheSignIn)
{
    TlsTestServer server;
    server.run([](TlsTestServer::Connection& c) {
        if (TlsTestServer::serveFalseScramSignature(c))
            c.waitForEnd();
    });
    XmppTestLogin login;
    login.login(aliceAt(server));
    EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_AUTH);
    const std::vector<XmppEngine::State> states = login.states();
    EXPECT_EQ(std::find(states.begin(), states.end(), XmppEngine::STATE_OPEN), states.end()) << "never signed in";
    login.onWorker([&] {
        EXPECT_EQ(login.client().failure(),
                  (SignInFailure{SignInFailure::Cause::ServerProofFailed, "xmpp.test", ""}));
    });
    server.join();
}

TEST(XmppClientScripted, ALoginThatStallsEndsWithANetworkTimeout)
{
    TlsTestServer server;
    server.run([](TlsTestServer::Connection& c) { c.waitForEnd(); });  // accepts, never speaks
    XmppTestLogin login;
    XmppClientSettings settings = aliceAt(server);
    settings.loginTimeout = Millis(300);
    login.login(settings);
    EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_NETWORK_TIMEOUT);
    server.join();
}

}  // namespace
}  // namespace pellam::rendezvous
