// Without the optional libraries that the rendezvous layer loads on first use (libcurl for the
// configuration service, libnice for the tunnels), hidden from the loader as on a system installed
// without the recommended packages (tests/support/hide_libraries.c, preloaded by ctest), each
// failure names what is missing instead of passing for a network fault.
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/JingleTunnel.h"
#include "rendezvous/TunnelRig.h"
#include "rendezvous/fetch_harness.h"
#include "rendezvous/tunnel/TunnelSocketClient.h"

namespace pellam::rendezvous {
namespace {

using namespace std::chrono_literals;

bool librariesHidden() {
    return std::getenv("PELLAM_TEST_HIDDEN_LIBRARIES") != nullptr;
}

TEST(MissingLibraries, SignInThroughAConfigurationServiceNamesLibcurl) {
    if (!librariesHidden())
        GTEST_SKIP() << "runs with libcurl hidden (ctest preloads the hiding library)";
    RendezvousSettings settings;
    settings.configHost = "127.0.0.1:1";
    const test::FetchOutcome outcome = test::fetchOnce(settings, "alice@xmpp.test");
    EXPECT_EQ(PellamServiceConfigurationFetcher::FETCH_ERROR, outcome.status);
    EXPECT_EQ(SignInFailure::Cause::NoHttpsLibrary, outcome.failure.cause);
    EXPECT_EQ("127.0.0.1:1", outcome.failure.host) << "the service it could not ask";
}

TEST(MissingLibraries, ATunnelEndsNamingLibnice) {
    if (!librariesHidden())
        GTEST_SKIP() << "runs with libnice hidden (ctest preloads the hiding library)";
    pellam::test::EchoServer echo;
    pellam::test::ContextLoop loop;
    pellam::test::FixedPortAllocator allocator(pellam::test::loopbackPorts());
    pellam::test::TestSignalling signalling(loop);
    pellam::test::Endpoint* device = signalling.add("alice@xmpp.test/rdp_device", &allocator);
    TunnelSocketClient sockets(loop.context(), &device->tunnels);
    std::vector<int> ended;
    sockets.SignalTunnelEnded.connect(&ended,
                                      [&](const Jid&, int error) { ended.push_back(error); });
    HostAddress bound;
    ASSERT_TRUE(sockets.CreateTunnelListenerToServer(Jid("alice@xmpp.test/srv_rdp_1"),
                                                     HostAddress("127.0.0.1", 0), &bound));
    pellam::test::EchoClient client(bound.port(), 100, /*keepOpen=*/true);
    ASSERT_TRUE(loop.runUntil([&] { return !ended.empty(); }, 10s));
    client.wait();  // the client thread ends once it sees the connection closed
    EXPECT_TRUE(client.sawClose());
    EXPECT_EQ(ELIBACC, ended.front());
    const std::string text = JingleTunnel::failureText(ended.front());
    EXPECT_NE(std::string::npos, text.find("libnice10")) << text;
}

}  // namespace
}  // namespace pellam::rendezvous
