// The XMPP client against scripted servers for what a real server does not do: stanzas of a
// megabyte, a server that does not offer TLS, one whose SCRAM signature is false, and one that
// binds a JID of another account or lets another entity answer the bind request.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/xmpp/XmppStreamParser.h"
#include "tls_test_server.h"
#include "xmpp_test_login.h"

namespace pellam::rendezvous {
namespace {

using test::TlsTestServer;
using test::XmppTestLogin;

// Settings for alice with the domain fixed to xmpp.test, pointed at the scripted server's port and
// trusting its CA file.
XmppClientSettings aliceAt(const TlsTestServer& server) {
    return XmppTestLogin::settings("alice", "Xmpp-Test-Pw1", "xmpp.test", server.port(),
                                   server.caFile());
}

TEST(XmppClientScripted, AMegabyteStanzaCostsItselfOnceSignedInAndTheSignInBefore) {
    // The same megabyte payload is used once after sign-in and once during it.
    const std::string megabyte(1024 * 1024, 'x');
    TlsTestServer server;
    server.run([&](TlsTestServer::Connection& c) {
        // The stanzas below go out only after the scripted login has succeeded.
        if (!TlsTestServer::serveXmppLogin(c))
            return;
        // From anyone on the server: a request, which gets an error, and a message, which gets
        // nothing; then a request the client can read, answered as ever.
        c.write("<iq type='set' id='big' from='bob@xmpp.test/x'><q xmlns='urn:x'>" + megabyte +
                "</q></iq><message from='bob@xmpp.test/x'><body>" + megabyte +
                "</body></message><iq type='get' id='small' from='bob@xmpp.test/x'><q "
                "xmlns='urn:x'/></iq>");
        c.waitForEnd();
    });
    {  // the connection ends with the login
        XmppTestLogin login;
        login.login(aliceAt(server));
        ASSERT_TRUE(login.waitForState(XmppEngine::STATE_OPEN));
        // output holds what the client sent. An answer to id='small' means the client read past
        // both megabyte stanzas that came before it.
        ASSERT_TRUE(login.waitForOutput("id='small'")) << login.output().substr(0, 2000);
        const std::string output = login.output();
        // The refusal is a modify-type policy-violation error, addressed to the sender and
        // carrying the request's id.
        const std::string refused =
            "<iq type='error' to='bob@xmpp.test/x' id='big'><error type='modify'><policy-violation "
            "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
        const std::size_t big = output.find(refused);
        EXPECT_NE(big, std::string::npos) << output;
        EXPECT_LT(big, output.find("id='small'"));
        // Past the refusal, id='big' does not appear again, so the request gets exactly one
        // answer.
        EXPECT_EQ(output.find("id='big'", big + refused.size()), std::string::npos) << "one answer";
        // After sign-in, an oversized stanza costs only itself: the stream stays open.
        EXPECT_EQ(login.states().back(), XmppEngine::STATE_OPEN);
    }
    server.join();

    // Before the resource is bound only the server speaks: what it says must be read.
    TlsTestServer early;
    early.run([&](TlsTestServer::Connection& c) {
        // Only if STARTTLS succeeds does the server open the new stream, with a megabyte-long
        // mechanism name.
        if (TlsTestServer::serveStartTls(c))
            c.openStream("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>" +
                         megabyte + "</mechanism></mechanisms>");
        c.waitForEnd();
    });
    XmppTestLogin signingIn;
    signingIn.login(aliceAt(early));
    int subcode = 0;
    // Before binding, an oversized element ends the connection with ERROR_XML, with the parser's
    // TooLarge error as the subcode, and the failure cause is NotXmpp.
    EXPECT_EQ(signingIn.waitForClose(&subcode), XmppEngine::ERROR_XML);
    EXPECT_EQ(subcode, static_cast<int>(XmppStreamParser::Error::TooLarge));
    signingIn.onWorker(
        [&] { EXPECT_EQ(signingIn.client().failure().cause, SignInFailure::Cause::NotXmpp); });
    early.join();
}

TEST(XmppClientScripted, AServerWithoutTlsIsRefusedBeforeAuthentication) {
    TlsTestServer server;
    server.run([](TlsTestServer::Connection& c) {
        c.openStream(
            "<mechanisms "
            "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>");
        c.waitForEnd();
    });
    XmppTestLogin login;
    XmppClientSettings settings = aliceAt(server);
    // useTls false changes nothing. With no STARTTLS offered, the client closes with ERROR_TLS and
    // cause NoStartTls, and it never sends auth.
    settings.useTls = false;
    login.login(settings);
    EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_TLS);
    EXPECT_EQ(login.output().find("<auth"), std::string::npos);
    login.onWorker([&] {
        EXPECT_EQ(login.client().failure(),
                  (SignInFailure{SignInFailure::Cause::NoStartTls, "xmpp.test", ""}));
    });
    server.join();
}

TEST(XmppClientScripted, AFalseScramServerSignatureEndsTheSignIn) {
    TlsTestServer server;
    server.run([](TlsTestServer::Connection& c) {
        // The server's final SCRAM message carries a signature that does not verify, so the client
        // closes with ERROR_AUTH and never reaches STATE_OPEN.
        if (TlsTestServer::serveFalseScramSignature(c))
            c.waitForEnd();
    });
    XmppTestLogin login;
    login.login(aliceAt(server));
    EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_AUTH);
    const std::vector<XmppEngine::State> states = login.states();
    EXPECT_EQ(std::find(states.begin(), states.end(), XmppEngine::STATE_OPEN), states.end())
        << "never signed in";
    login.onWorker([&] {
        EXPECT_EQ(login.client().failure(),
                  (SignInFailure{SignInFailure::Cause::ServerProofFailed, "xmpp.test", ""}));
    });
    server.join();
}

TEST(XmppClientScripted, TheBoundJidMustBeAResourceOfTheAccount) {
    // The bind answer for the account's own resource; the last case sends it after another
    // entity's answer.
    const std::string self = TlsTestServer::boundTo("alice@xmpp.test/rdp_test");
    const struct {
        const char* why;
        std::string bindAnswer;
        std::string bound;  // empty: the sign-in fails with ERROR_BIND
    } kCases[] = {
        {"the account's own resource", self, "alice@xmpp.test/rdp_test"},
        {"node and domain as the server spells them",
         TlsTestServer::boundTo("Alice@XMPP.test/rdp_test"), "alice@xmpp.test/rdp_test"},
        {"answered from the server's domain",
         TlsTestServer::boundTo("alice@xmpp.test/rdp_test", " from='xmpp.test'"),
         "alice@xmpp.test/rdp_test"},
        {"answered from the account's bare JID",
         TlsTestServer::boundTo("alice@xmpp.test/rdp_test", " from='alice@xmpp.test'"),
         "alice@xmpp.test/rdp_test"},
        {"another account's resource", TlsTestServer::boundTo("bob@xmpp.test/rdp_test"), ""},
        {"the account's node at another domain", TlsTestServer::boundTo("alice@evil.test/rdp_test"),
         ""},
        {"another account's answer is not taken, the server's then is",
         TlsTestServer::boundTo("bob@xmpp.test/rdp_test", " from='bob@xmpp.test/x'") + self,
         "alice@xmpp.test/rdp_test"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        TlsTestServer server;
        server.run([&](TlsTestServer::Connection& connection) {
            // The case's bind answer replaces the usual one in the scripted login.
            if (TlsTestServer::serveXmppLogin(connection, c.bindAnswer))
                connection.waitForEnd();
        });
        XmppTestLogin login;
        login.login(aliceAt(server));
        if (c.bound.empty()) {
            EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_BIND);
        } else {
            ASSERT_TRUE(login.waitForState(XmppEngine::STATE_OPEN));
            std::string bound;
            // The bound JID is read and the client disconnected, which ends the connection the
            // scripted server waits on before join.
            login.onWorker([&] {
                bound = login.client().jid().str();
                login.client().Disconnect();
            });
            EXPECT_EQ(bound, c.bound);
        }
        server.join();
    }
}

TEST(XmppClientScripted, ALoginThatStallsEndsWithANetworkTimeout) {
    TlsTestServer server;
    server.run([](TlsTestServer::Connection& c) { c.waitForEnd(); });  // accepts, never speaks
    XmppTestLogin login;
    XmppClientSettings settings = aliceAt(server);
    // With a 300 ms login timeout and a server that never speaks, the login closes with
    // ERROR_NETWORK_TIMEOUT.
    settings.loginTimeout = Millis(300);
    login.login(settings);
    EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_NETWORK_TIMEOUT);
    server.join();
}

}  // namespace
}  // namespace pellam::rendezvous
