// A session to a rendezvous computer through the controller's rendezvous service, with a stand-in
// tunnel whose "listener" is a loopback peer: the session connects to the port the tunnel bound
// (the record in the store keeps its own), holds the tunnel until it ends, and a tunnel that
// failed gives the session its alert in place of the closed connection's, whether its
// connection closed first or the rendezvous side told of the failure first.
#include <atomic>

#include "core/session/RendezvousService.h"
#include "core/tcp_test_peer.h"
#include "session_test_rig.h"

namespace pellam {
namespace {

using test::LoopbackPeer;
using test::runUntil;
using test::SessionRig;

class FakeTunnel : public RendezvousTunnel {
public:
    FakeTunnel(int port, const std::string& failure, std::atomic<int>& open)
        : m_port(port), m_failure(failure), m_open(open) {
        ++m_open;
    }
    ~FakeTunnel() override { --m_open; }
    int port() const override { return m_port; }
    std::string failure() const override { return m_failure; }

private:
    int m_port;
    const std::string& m_failure;
    std::atomic<int>& m_open;
};

class FakeRendezvous : public RendezvousService {
public:
    std::unique_ptr<RendezvousTunnel> connectToServer(const ServerInfo& record,
                                                      std::function<void()> failed) override {
        asked.push_back(record.xmppJid().toStdString());
        fail = std::move(failed);
        return port ? std::make_unique<FakeTunnel>(port, failure, open) : nullptr;
    }

    int port = 0;
    std::string failure;
    std::function<void()> fail;
    std::vector<std::string> asked;
    std::atomic<int> open{0};
};

std::shared_ptr<ServerInfo> rendezvousRecord() {
    auto record = SessionRig::record(3389);
    record->setServerType(ServerTypeJingle);
    record->setXmppJid(QStringLiteral("alice@xmpp.test/srv_rdp_1"));
    return record;
}

class SessionRendezvous : public ::testing::Test {
protected:
    SessionRendezvous() { rig.controller->setRendezvousService(&service); }
    ~SessionRendezvous() override { rig.controller->setRendezvousService(nullptr); }

    FakeRendezvous service;
    SessionRig rig;
};

TEST_F(SessionRendezvous, TheSessionGoesToTheBoundPortAndClosingItClosesTheTunnel) {
    LoopbackPeer peer(LoopbackPeer::Behaviour::Echo);
    ASSERT_TRUE(peer.ok());
    service.port = peer.port();
    auto record = rendezvousRecord();
    rig.controller->connectToServer(record);

    EXPECT_EQ(std::vector<std::string>{"alice@xmpp.test/srv_rdp_1"}, service.asked);
    EXPECT_EQ(1, service.open.load());
    // The RDP consumer's first request reaches the tunnel's port.
    EXPECT_TRUE(runUntil([&] { return peer.bytesEchoed() > 0; })) << rig.screens.joined();
    EXPECT_EQ(kTunnelLocalPort, record->connectingPort()) << "the stored record keeps its own";

    rig.controller->hideScreenView();
    EXPECT_EQ(0, service.open.load());
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
}

TEST_F(SessionRendezvous, AFailedTunnelThatClosedTheConnectionGivesTheSessionItsAlert) {
    const char* kFailure = "The tunnel to the computer did not open.";
    LoopbackPeer peer(LoopbackPeer::Behaviour::CloseOnAccept);
    ASSERT_TRUE(peer.ok());
    service.port = peer.port();
    service.failure = kFailure;
    rig.controller->connectToServer(rendezvousRecord());
    ASSERT_TRUE(runUntil([&] { return !rig.screens.alerts().empty(); })) << rig.screens.joined();
    EXPECT_EQ(std::string("Connection error|") + kFailure, rig.screens.alerts().front());
    rig.controller->hideScreenView();
    EXPECT_EQ(0, service.open.load());
}

TEST_F(SessionRendezvous, ATunnelClosedFromTheRendezvousSideEndsTheSessionWithItsAlert) {
    const char* kFailure = "You signed out of the chat account.";
    LoopbackPeer peer(LoopbackPeer::Behaviour::NeverRead);
    ASSERT_TRUE(peer.ok());
    service.port = peer.port();
    rig.controller->connectToServer(rendezvousRecord());
    ASSERT_TRUE(runUntil([&] { return rig.controller->connected(); })) << rig.screens.joined();

    service.failure = kFailure;
    auto fail = service.fail;  // the tunnel that holds the handler goes while it runs
    fail();
    EXPECT_EQ(0, service.open.load());
    EXPECT_TRUE(runUntil([&] { return !rig.controller->isConnectingOrConnected(); }));
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
    EXPECT_EQ(std::vector<std::string>{std::string("Connection error|") + kFailure},
              rig.screens.alerts());
    // The alert's button closes the session screen as usual.
    rig.controller->hideScreenView();
    EXPECT_TRUE(rig.screens.has("hide"));
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
