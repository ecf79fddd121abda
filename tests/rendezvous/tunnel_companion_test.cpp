// The device's tunnels through the sign-in controller to the test companion program, both signed
// in to prosody as resources of one account, with the relay credentials the server issues for
// coturn: an echo behind the companion, directly and with the relay forced, and a companion that
// is no longer running.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>

#include "rendezvous/ConnectXmpp.h"
#include "rendezvous/TunnelRig.h"
#include "rendezvous/companion_peer.h"
#include "rendezvous/coturn_test_peer.h"
#include "rendezvous/https_config_peer.h"
#include "rendezvous/prosody_test_peer.h"

namespace pellam::rendezvous {
namespace {

using namespace std::chrono_literals;
using test::Prosody;

const char* const kAccount = "alice@xmpp.test";
const char* const kComputer = "alice@xmpp.test/srv_rdp_1";

// The device's sign-in controller, signed in, with the transport restricted to loopback.
struct Device {
    Device(const std::string& configHost, const std::string& caFile, bool forceRelay) : xmpp(settings(configHost, caFile), false)
    {
        xmpp.SetTunnelTransport(forceRelay, {"127.0.0.1"});
        xmpp.SignalSignOn.connect(this, [this] { signedOn.set_value(); });
        xmpp.SignalTunnelEnded.connect(this, [this](const Jid&, int error) { tunnelEnded = error; });
        xmpp.XmppLogin(kAccount, "rdp_device", SecretBytes(Prosody::kPassword));
    }
    static RendezvousSettings settings(const std::string& configHost, const std::string& caFile)
    {
        RendezvousSettings settings;
        settings.configHost = configHost;
        settings.caFile = caFile;
        return settings;
    }
    bool waitSignedOn() { return signedOn.get_future().wait_for(30s) == std::future_status::ready; }

    // Why the device's latest tunnel ended, for a failure report.
    std::string tunnelEnd() const
    {
        const int error = tunnelEnded;
        if (error == kStillOpen)
            return "the device's tunnel had not ended";
        return "the device's tunnel ended: " + (error ? std::string(std::strerror(error)) : "normally");
    }

    static constexpr int kStillOpen = -1;
    std::atomic<int> tunnelEnded{kStillOpen};
    std::promise<void> signedOn;
    ConnectXmpp xmpp;
};

// What the peers logged, printed when a tunnel did not carry its bytes.
std::string report(const Device& device, const test::CompanionPeer& companion, const test::Coturn& coturn)
{
    return device.tunnelEnd() + "\n--- companion ---\n" + companion.log() + "\n--- coturn ---\n" + coturn.log();
}

TEST(TunnelCompanion, EchoesSixteenMebibytesDirectlyAndRelayedAndFailsOnceTheCompanionIsGone)
{
    test::Coturn coturn;
    ASSERT_TRUE(coturn.isRunning());
    Prosody prosody("good", std::to_string(coturn.port()) + " " + test::Coturn::kSecret);
    ASSERT_TRUE(prosody.isRunning());
    test::TempDir run;
    test::HttpsConfigPeer config(run, "serve",
                                 "xmpp=127.0.0.1:" + std::to_string(prosody.port()) +
                                     "\nstun=127.0.0.1:" + std::to_string(coturn.port()) + "\n");
    ASSERT_TRUE(config.isRunning());
    std::ofstream(run.file("trust.pem")) << test::readTextFile(prosody.caFile()) << test::readTextFile(config.caFile());
    test::EchoServer echo;

    for (const bool forceRelay : {false, true}) {
        SCOPED_TRACE(forceRelay ? "relay forced" : "direct");
        std::vector<std::string> options{"--config-host", config.host(), "--ca-file", run.file("trust.pem"),
                                         "--tunnel-target", "127.0.0.1:" + std::to_string(echo.port()),
                                         "--tunnel-local-address", "127.0.0.1"};
        if (forceRelay)
            options.push_back("--tunnel-force-relay");
        test::CompanionPeer companion(kAccount, Prosody::kPassword, "srv_rdp_1", options);
        ASSERT_TRUE(companion.waitForLine("signed-on")) << companion.log();
        Device device(config.host(), run.file("trust.pem"), forceRelay);
        ASSERT_TRUE(device.waitSignedOn());

        const int port = device.xmpp.CreateTunnelClient(HostAddress("127.0.0.1", 0), Jid(kComputer), nullptr).port;
        ASSERT_NE(port, 0);
        constexpr std::size_t kTotal = 16u << 20;
        test::EchoClient client(static_cast<uint16_t>(port), kTotal);
        client.wait();
        EXPECT_EQ(client.echoed(), kTotal) << report(device, companion, coturn);
        EXPECT_TRUE(client.intact());

        if (forceRelay)
            continue;
        // The companion signs out: a tunnel to it fails at once and closes the local connection.
        EXPECT_NE(companion.stop(), -1);  // it ended (signed out) within its bound
        const int again = device.xmpp.CreateTunnelClient(HostAddress("127.0.0.1", 0), Jid(kComputer), nullptr).port;
        ASSERT_NE(again, 0);
        test::EchoClient late(static_cast<uint16_t>(again), 100, /*keepOpen=*/true);
        late.wait();
        EXPECT_TRUE(late.sawClose());
        EXPECT_EQ(late.echoed(), 0u);
    }
}

}  // namespace
}  // namespace pellam::rendezvous
