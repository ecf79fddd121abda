// The XMPP client against a real prosody on 127.0.0.1 (tests/peers/prosody.sh): sign-in over
// verified TLS with SCRAM, refused credentials, certificates that must stop the sign-in before any
// credentials go out, TLS whatever the settings say, and closing in each phase of a login.
#include <string>

#include <gtest/gtest.h>

#include "prosody_test_peer.h"
#include "rendezvous/runtime/Base64.h"
#include "rendezvous/xmpp/XmppNames.h"
#include "xmpp_test_login.h"

namespace pellam::rendezvous {
namespace {

using test::Prosody;
using test::XmppTestLogin;

// Settings for the alice account on the running Prosody, trusting its CA file; the password can be
// replaced to test refused credentials.
XmppClientSettings aliceAt(const Prosody& prosody, const std::string& password = Prosody::kPassword)
{
    return XmppTestLogin::settings("alice", password, prosody.domain(), prosody.port(), prosody.caFile());
}

TEST(XmppClientProsody, SignsInOverVerifiedTlsWithScramAndKeepsThePasswordOutOfTheLogs)
{
    Prosody prosody;
    ASSERT_TRUE(prosody.isRunning());
    XmppTestLogin login;
    login.login(aliceAt(prosody));
    // On failure, the client's input log is printed.
    ASSERT_TRUE(login.waitForState(XmppEngine::STATE_OPEN)) << login.input();
    EXPECT_EQ(login.states(), (std::vector<XmppEngine::State>{XmppEngine::STATE_START, XmppEngine::STATE_OPENING,
                                                               XmppEngine::STATE_OPEN}));
    login.onWorker([&] {
        EXPECT_EQ(login.client().jid().str(), "alice@xmpp.test/rdp_test");
        // Each call hands out a fresh id.
        EXPECT_NE(login.client().NextId(), login.client().NextId());
    });
    const std::string output = login.output();
    const auto starttls = output.find("<starttls");
    const auto auth = output.find("<auth");
    ASSERT_NE(starttls, std::string::npos);
    ASSERT_NE(auth, std::string::npos);
    // starttls must go out before auth, so credentials are only ever sent over TLS.
    EXPECT_LT(starttls, auth);
    EXPECT_NE(output.find("mechanism='SCRAM-SHA-1'"), std::string::npos);
    EXPECT_EQ(output.find(Prosody::kPassword), std::string::npos);
    // Neither the password nor the base64 of a PLAIN message (the 7 bytes "\0alice\0" followed by
    // the password) shows up in the output log.
    EXPECT_EQ(output.find(base64Encode(std::string("\0alice\0", 7) + Prosody::kPassword)), std::string::npos);
    EXPECT_EQ(output.find("n=alice,r="), std::string::npos);  // SASL content stays out of the log

    login.onWorker([&] { login.client().Disconnect(); });
    int subcode = -1;
    // A client-side Disconnect closes with ERROR_NONE and subcode 0, after sending the stream's
    // end tag.
    EXPECT_EQ(login.waitForClose(&subcode), XmppEngine::ERROR_NONE);
    EXPECT_EQ(subcode, 0);
    EXPECT_NE(login.output().find("</stream:stream>"), std::string::npos);
}

TEST(XmppClientProsody, WrongPasswordEndsUnauthorized)
{
    Prosody prosody;
    XmppTestLogin login;
    login.login(aliceAt(prosody, "not-the-password"));
    EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_UNAUTHORIZED);
    EXPECT_EQ(login.states().back(), XmppEngine::STATE_CLOSED);
}

TEST(XmppClientProsody, CertificatesThatCannotBeTrustedStopTheSignInBeforeAuthentication)
{
    struct Case {
        const char* what;
        std::string cert;
        bool withCa;
        std::string reason;  // OpenSSL's
    };
    // Without the CA file, a good certificate cannot be chained to a trusted issuer; with it, a
    // wrong name or an expired certificate still fails. Each failure names the domain and
    // OpenSSL's reason.
    for (const Case& c : {Case{"CA unknown to the system", "good", false, "unable to get local issuer certificate"},
                          Case{"name of another domain", "wrong-name", true, "hostname mismatch"},
                          Case{"expired", "expired", true, "certificate has expired"}}) {
        Prosody prosody(c.cert);
        ASSERT_TRUE(prosody.isRunning());
        XmppTestLogin login;
        XmppClientSettings settings = aliceAt(prosody);
        if (!c.withCa)
            settings.caFile.clear();
        login.login(settings);
        int subcode = 0;
        EXPECT_EQ(login.waitForClose(&subcode), XmppEngine::ERROR_TLS) << c.what;
        // The subcode singles out a certificate problem among TLS errors.
        EXPECT_EQ(subcode, XmppSocket::ERROR_CERTIFICATE) << c.what;
        login.onWorker([&] {
            EXPECT_EQ(login.client().failure(),
                      (SignInFailure{SignInFailure::Cause::CertificateRefused, "xmpp.test", c.reason}))
                << c.what;
        });
        EXPECT_NE(login.output().find("<starttls"), std::string::npos) << c.what;
        // starttls went out but auth never did, so the refusal comes before any credentials are
        // sent.
        EXPECT_EQ(login.output().find("<auth"), std::string::npos) << c.what;
    }
}

TEST(XmppClientProsody, SettingsCannotTurnTlsOff)
{
    Prosody prosody;
    XmppTestLogin login;
    XmppClientSettings settings = aliceAt(prosody);
    settings.useTls = false;
    // Even with TLS turned off and plain allowed, starttls is still sent before auth.
    settings.allowPlain = true;
    login.login(settings);
    ASSERT_TRUE(login.waitForState(XmppEngine::STATE_OPEN));
    EXPECT_NE(login.output().find("<starttls"), std::string::npos);
    EXPECT_LT(login.output().find("<starttls"), login.output().find("<auth"));
}

// Disconnect in each phase of a login ends it cleanly, closed without error, however far it got.
TEST(XmppClientProsody, DisconnectWorksInEveryPhase)
{
    Prosody prosody;
    struct Phase {
        const char* what;
        std::string after;  // disconnect once this text was received; empty: at once after the login call
    };
    // Each marker is text from the server that starts the next phase; for example, "<proceed"
    // begins the TLS handshake and "<success" ends SASL before binding.
    const Phase phases[] = {
        {"connecting", ""},
        {"stream opened, before TLS", "<starttls"},
        {"TLS handshake", "<proceed"},
        {"authenticating", "<challenge"},
        {"binding", "<success"},
        {"open", "<bind"},
    };
    for (const Phase& phase : phases) {
        XmppTestLogin login;
        if (!phase.after.empty()) {
            login.onWorker([&] {
                // Disconnect is posted, so it runs on the worker after this input handler returns,
                // not inside it.
                login.client().SignalLogInput.connect(&login, [&login, after = phase.after](const char* data, int length) {
                    if (std::string(data, static_cast<std::size_t>(length)).find(after) != std::string::npos)
                        login.worker().post([&login] { login.client().Disconnect(); });
                });
            });
        }
        login.login(aliceAt(prosody));
        if (phase.after.empty())
            login.onWorker([&] { login.client().Disconnect(); });
        EXPECT_EQ(login.waitForClose(), XmppEngine::ERROR_NONE) << phase.what;
        login.onWorker([&] {
            login.client().Disconnect();  // again: nothing more happens
            // Once closed, sending a stanza returns ERROR_CONNECTION_CLOSED.
            EXPECT_EQ(login.client().SendStanza(XmlElement({NS_CLIENT, "presence"})),
                      XmppEngine::ERROR_CONNECTION_CLOSED);
        });
        EXPECT_EQ(login.states().back(), XmppEngine::STATE_CLOSED) << phase.what;
    }
    XmppTestLogin never;  // before any login
    never.onWorker([&] { never.client().Disconnect(); });
    // A Disconnect before any login records no state at all.
    EXPECT_TRUE(never.states().empty());
}

}  // namespace
}  // namespace pellam::rendezvous
