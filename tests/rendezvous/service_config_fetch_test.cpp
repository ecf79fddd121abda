// Fetching the service configuration from a real HTTPS server (tests/peers/https-config.sh) with a
// certificate from the run's test authority: what counts as an answer, what fails and with which
// code, and how a stop ends a fetch that hangs.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fetch_harness.h"
#include "https_config_peer.h"

namespace pellam::rendezvous {
namespace {

using pellam::test::HttpsConfigPeer;
using pellam::test::TempDir;
using test::FetchHarness;
using test::fetchOnce;
using test::FetchOutcome;
using Fetcher = PellamServiceConfigurationFetcher;

constexpr const char* kAccount = "alice@xmpp.test";
constexpr int kCancelled = static_cast<int>(HttpsError::Cancelled);

// A body of exactly size bytes that names one XMPP server; the rest is lines without "=".
std::string bodyOfSize(std::size_t size) {
    std::string body = "xmpp1=127.0.0.1:5222\n";
    while (body.size() < size)
        body += std::string(std::min<std::size_t>(size - body.size(), 64) - 1, '#') + "\n";
    return body.substr(0, size);
}

RendezvousSettings settingsFor(const std::string& host, const std::string& caFile,
                               Millis timeout = Millis(30000)) {
    RendezvousSettings s;
    s.configHost = host;
    s.caFile = caFile;
    s.configTimeout = timeout;
    return s;
}

TEST(ServiceConfigFetch, AnswersOfTheConfigurationServer) {
    const std::string config = "xmpp1 = 127.0.0.1:5222\nstun=127.0.0.1:3478\nuse_tls=false\n";
    const struct {
        const char* why;
        const char* mode;
        std::string body;
        Fetcher::FetchStatus status;
        int code;
        std::size_t xmppServers;
    } kCases[] = {
        {"a configuration", "serve", config, Fetcher::FETCH_OK, 0, 1},
        {"no XMPP server named: still an answer", "serve", "stun=127.0.0.1:3478\n",
         Fetcher::FETCH_OK, 0, 0},
        {"chunked answer", "chunked", config, Fetcher::FETCH_OK, 0, 1},
        {"exactly the size bound", "serve", bodyOfSize(Fetcher::kMaxAnswerBytes), Fetcher::FETCH_OK,
         0, 1},
        {"one byte past the bound, length announced", "serve",
         bodyOfSize(Fetcher::kMaxAnswerBytes + 1), Fetcher::FETCH_ERROR,
         static_cast<int>(HttpsError::TooLarge), 0},
        {"one byte past the bound, chunked", "chunked", bodyOfSize(Fetcher::kMaxAnswerBytes + 1),
         Fetcher::FETCH_ERROR, static_cast<int>(HttpsError::TooLarge), 0},
        {"answer cut short after status 200", "truncate", config, Fetcher::FETCH_ERROR,
         static_cast<int>(HttpsError::Disconnected), 0},
        {"redirect not followed: a status other than 200", "redirect", config, Fetcher::FETCH_ERROR,
         0, 0},
        // 2026-12 fuzz/httpsget: libcurl took it as a completed transfer without a status, which
        // the fetch then reported as a status other than 200 (code 0).
        {"a status line that cannot be read", "raw",
         "HTTP/200 OK\r\nContent-Length: " + std::to_string(config.size()) + "\r\n\r\n" + config,
         Fetcher::FETCH_ERROR, static_cast<int>(HttpsError::Protocol), 0},
        {"certificate from an authority not trusted", "untrusted", config, Fetcher::FETCH_ERROR,
         static_cast<int>(HttpsError::Tls), 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        TempDir run;
        HttpsConfigPeer server(run, c.mode, c.body);
        ASSERT_TRUE(server.isRunning());
        // The untrusted server's run has no authority of its own to give as the CA file (and one
        // that cannot be read fails the fetch before any certificate is seen): that row asks the
        // system's store alone, which does not trust it either.
        const bool refused = c.code == static_cast<int>(HttpsError::Tls);
        const FetchOutcome outcome =
            fetchOnce(settingsFor(server.host(), refused ? "" : server.caFile()), kAccount);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.config.xmpp_servers.size(), c.xmppServers);
        // One request, by the documented path (a redirect is not followed); none at all to a server
        // whose certificate is refused.
        EXPECT_EQ(server.requests(),
                  refused ? "" : "/service/?uid=alice%40xmpp.test&os=iphone&pid=rdp&ver=1.0\n");
        // A refused certificate is named, with OpenSSL's reason, for the sign-in's alert.
        const SignInFailure named{SignInFailure::Cause::CertificateRefused, server.host(),
                                  "unable to get local issuer certificate"};
        EXPECT_EQ(outcome.failure, refused ? named : SignInFailure());
        if (c.status == Fetcher::FETCH_ERROR) {
            EXPECT_EQ(outcome.config, PellamServiceConfig());
        }
    }
}

TEST(ServiceConfigFetch, ConfigurationIsParsedAndTlsStaysAnOverrideOnly) {
    TempDir run;
    HttpsConfigPeer server(run, "serve", "xmpp2=b.test:5223\nxmpp1=a.test:5222\nuse_tls=false\n");
    ASSERT_TRUE(server.isRunning());
    const FetchOutcome outcome = fetchOnce(settingsFor(server.host(), server.caFile()), kAccount);
    ASSERT_EQ(outcome.status, Fetcher::FETCH_OK);
    const std::vector<HostAddress> expected = {{"a.test", 5222}, {"b.test", 5223}};
    EXPECT_EQ(outcome.config.xmpp_servers, expected);
    EXPECT_EQ(outcome.config.use_tls, 0);  // kept as told; the client never turns TLS off
}

TEST(ServiceConfigFetch, UnreachableOrUnusableHost) {
    const struct {
        const char* why;
        std::string host;
        int code;
    } kCases[] = {
        {"nothing listens", "127.0.0.1:" + std::to_string(pellam::test::freeLoopbackPort()),
         static_cast<int>(HttpsError::ConnectFailed)},
        {"not a host", "a b/c", static_cast<int>(HttpsError::Protocol)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const FetchOutcome outcome = fetchOnce(settingsFor(c.host, {}), kAccount);
        EXPECT_EQ(outcome.status, Fetcher::FETCH_ERROR);
        EXPECT_EQ(outcome.code, c.code);
    }
}

TEST(ServiceConfigFetch, StalledServerEndsWithItsTimeout) {
    TempDir run;
    HttpsConfigPeer server(run, "stall");
    ASSERT_TRUE(server.isRunning());
    const FetchOutcome outcome =
        fetchOnce(settingsFor(server.host(), server.caFile(), Millis(500)), kAccount);
    EXPECT_EQ(outcome.status, Fetcher::FETCH_ERROR);
    EXPECT_EQ(outcome.code, static_cast<int>(HttpsError::TimedOut));
}

TEST(ServiceConfigFetch, StopEndsAStalledFetchAtOnceAndOnce) {
    TempDir run;
    HttpsConfigPeer server(run, "stall");
    ASSERT_TRUE(server.isRunning());
    FetchHarness harness(settingsFor(server.host(), server.caFile(), Millis(600000)));
    harness.fetch(kAccount);
    // Wait until the server holds the request, so the stop hits a fetch that hangs.
    const auto until = std::chrono::steady_clock::now() + test::kHangGuard;
    while (server.requests().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(Millis(20));
    ASSERT_FALSE(server.requests().empty());

    harness.onWorker([&] {
        harness.fetcher().Stop();
        EXPECT_EQ(harness.outcomes().size(), 1u);  // emitted inside Stop()
        EXPECT_FALSE(harness.fetcher().isFetching());
        harness.fetcher().Stop();  // idle: nothing
    });
    // A new fetch ends the one in flight first.
    harness.fetch(kAccount);
    harness.onWorker([&] {
        harness.fetcher().FetchXmppServiceInfo(kAccount);
        EXPECT_EQ(harness.outcomes().size(), 2u);
        EXPECT_TRUE(harness.fetcher().isFetching());
        harness.fetcher().Stop();
    });
    harness.onWorker([] {});  // nothing late follows
    const auto outcomes = harness.outcomes();
    ASSERT_EQ(outcomes.size(), 3u);
    for (const FetchOutcome& o : outcomes) {
        EXPECT_EQ(o.status, Fetcher::FETCH_ERROR);
        EXPECT_EQ(o.code, kCancelled);
    }
}

}  // namespace
}  // namespace pellam::rendezvous
