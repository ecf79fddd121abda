// Tunnels over a real XMPP server: the device and the companion sign in to prosody as two resources
// of one account, take relay credentials from the server (external service discovery) for a
// coturn sharing its secret, and carry an echo through a tunnel whose relay is forced.
#include <cerrno>
#include <future>

#include <gtest/gtest.h>

#include "rendezvous/TunnelRig.h"
#include "rendezvous/coturn_test_peer.h"
#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/tunnel/PellamPortAllocator.h"
#include "rendezvous/tunnel/SessionManagerTask.h"
#include "rendezvous/tunnel/TunnelSocketClient.h"
#include "rendezvous/tunnel/TunnelSocketServer.h"
#include "rendezvous/xmpp/ExternalServiceDiscoveryTask.h"
#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp_test_login.h"

namespace pellam::rendezvous {
namespace {

using namespace std::chrono_literals;
using test::Prosody;
using test::XmppTestLogin;

// One signed-in resource with its Jingle session manager, all on its login's worker thread.
struct SignedIn {
    // Signs one resource in with the test login's settings and waits for the stream to open; the
    // outcome stays in signedOn for the test to assert, so a failed sign-in does not stop the
    // constructor.
    SignedIn(const Prosody& prosody, const std::string& user, const std::string& resource) {
        XmppClientSettings settings = XmppTestLogin::settings(
            user, Prosody::kPassword, prosody.domain(), prosody.port(), prosody.caFile());
        settings.resource = resource;
        login.login(settings);
        signedOn = login.waitForState(XmppEngine::STATE_OPEN);
    }
    ~SignedIn() {
        // Tears down on the worker thread, in the reverse of what each object was built on: server
        // and sockets use tunnels, tunnels uses manager, and manager uses allocator, so none
        // outlives what it points into.
        login.onWorker([this] {
            server.reset();
            sockets.reset();
            tunnels.reset();
            manager.reset();
            allocator.reset();
        });
    }

    // Asks the server for its relay services and sets up the session manager with them.
    std::size_t startSessions() {
        // Filled on the worker thread by the discovery task's signal and waited for on the calling
        // thread.
        std::promise<std::vector<ExternalService>> answer;
        login.onWorker([&] {
            XmppClient* client = &login.client();
            auto* task = new ExternalServiceDiscoveryTask(client, Jid(client->jid().domain()));
            task->SignalServices.connect(
                &answer, [&answer](const std::vector<ExternalService>& services) {
                    // Builds a copy field by field (type, address, transport, username, password),
                    // and it is this copy that goes through the promise to the waiting thread.
                    std::vector<ExternalService> copy;
                    for (const ExternalService& s : services)
                        copy.push_back(ExternalService{s.type, s.address, s.transport, s.username,
                                                       s.password});
                    answer.set_value(std::move(copy));
                });
            task->Start();
        });
        std::future<std::vector<ExternalService>> services = answer.get_future();
        // A server that does not answer within 30 s yields 0 services, which the test's check for
        // 2 reports as a failure.
        if (services.wait_for(30s) != std::future_status::ready)
            return 0;
        const std::vector<ExternalService> found = services.get();
        // The session stack is built only after the services are known, so the allocator starts
        // with the server's STUN and TURN entries.
        login.onWorker([&] {
            XmppClient* client = &login.client();
            jid = client->jid();
            allocator = std::make_unique<PellamPortAllocator>(login.worker().context(), jid.str(),
                                                              std::vector<HostAddress>{}, nullptr);
            allocator->SetExternalServices(found);
            // With the relay forced and only loopback as a local address, the tunnel's bytes have
            // to pass through coturn, using the credentials the server issued.
            allocator->SetForceRelay(true);
            allocator->SetLocalAddresses({"127.0.0.1"});
            manager =
                std::make_unique<SessionManager>(login.worker().context(), jid, allocator.get());
            (new SessionManagerTask(client, manager.get()))->Start();
            tunnels = std::make_unique<TunnelSessionClient>(jid, manager.get());
        });
        // The number of services the server named; the test expects a STUN and a TURN one.
        return found.size();
    }

    XmppTestLogin login;
    ::testing::AssertionResult signedOn = ::testing::AssertionFailure();
    Jid jid;
    std::unique_ptr<PellamPortAllocator> allocator;
    std::unique_ptr<SessionManager> manager;
    std::unique_ptr<TunnelSessionClient> tunnels;
    std::unique_ptr<TunnelSocketClient> sockets;
    std::unique_ptr<TunnelSocketServer> server;
};

TEST(TunnelProsody, RelayCredentialsFromTheServerCarrySixteenMebibytesAndOtherAccountsAreRefused) {
    test::Coturn coturn;
    ASSERT_TRUE(coturn.isRunning());
    // Prosody is given coturn's port and shared secret, so the TURN credentials it hands out are
    // ones coturn accepts.
    Prosody prosody("good", std::to_string(coturn.port()) + " " + test::Coturn::kSecret);
    ASSERT_TRUE(prosody.isRunning());
    test::EchoServer echo;

    SignedIn companion(prosody, "alice", "srv_rdp_1");
    SignedIn device(prosody, "alice", "rdp_device");
    // A second account, bob, whose offer to alice's companion must be refused.
    SignedIn other(prosody, "bob", "srv_rdp_2");
    ASSERT_TRUE(companion.signedOn);
    ASSERT_TRUE(device.signedOn);
    ASSERT_TRUE(other.signedOn);
    // The server answers a STUN and a TURN service, the latter with credentials.
    ASSERT_EQ(companion.startSessions(), 2u);
    ASSERT_EQ(device.startSessions(), 2u);
    ASSERT_EQ(other.startSessions(), 2u);

    // The companion forwards each tunnel it accepts to the echo server on loopback.
    companion.login.onWorker([&] {
        companion.server = std::make_unique<TunnelSocketServer>(companion.login.worker().context(),
                                                                companion.jid.bare());
        companion.server->SetServerAddress(HostAddress("127.0.0.1", echo.port()));
        companion.server->Attach(companion.tunnels.get());
    });
    // Stays 0 if the listener cannot be created, and the assertion below catches that.
    uint16_t port = 0;
    device.login.onWorker([&] {
        device.sockets = std::make_unique<TunnelSocketClient>(device.login.worker().context(),
                                                              device.tunnels.get());
        HostAddress actual;
        // Port 0 lets the system choose a free port; actual receives the address that was bound.
        if (device.sockets->CreateTunnelListenerToServer(companion.jid, HostAddress("127.0.0.1", 0),
                                                         &actual))
            port = actual.port();
    });
    ASSERT_NE(port, 0);

    constexpr std::size_t kTotal = 16u << 20;
    {
        test::EchoClient client(port, kTotal);
        client.wait();
        EXPECT_EQ(client.echoed(), kTotal);
        EXPECT_TRUE(client.intact());
    }

    // Another account's offer is refused with an error (the server stamps its real sender), before
    // the companion's tunnels see it.
    std::promise<int> closed;
    std::unique_ptr<JingleSession> offer;
    other.login.onWorker([&] {
        offer = other.manager->CreateSession(companion.jid, kTunnelDescription);
        offer->setEventHandler([&closed](ByteStream* stream, int events, int error) {
            if (events & SE_CLOSE) {
                // The handler is cleared before set_value, so a second close event cannot set the
                // promise twice, which would throw.
                stream->setEventHandler({});
                closed.set_value(error);
            }
        });
    });
    std::future<int> refused = closed.get_future();
    ASSERT_EQ(refused.wait_for(30s), std::future_status::ready);
    // The refused offer closes with EHOSTUNREACH.
    EXPECT_EQ(refused.get(), EHOSTUNREACH);
    int accepted = 0;
    // The count is read on the companion's worker; 1 means only the device's tunnel got through
    // and bob's offer never reached the server.
    companion.login.onWorker([&] { accepted = companion.server->accepted(); });
    EXPECT_EQ(accepted, 1);
    // The offer is released on the worker thread it was created on.
    other.login.onWorker([&] { offer.reset(); });
}

}  // namespace
}  // namespace pellam::rendezvous
