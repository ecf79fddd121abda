// The session's peer and client against real sockets on the loopback interface: a peer made from
// a record, its stream opening, data both ways, and the bookkeeping of the connecting and
// connected sets through the end of the stream from either side.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <net/if.h>

#include <QCoreApplication>

#include "core/session/GameClient.h"
#include "core/store/ServerInfo.h"
#include "platform/system/RunLoop.h"
#include "support/TestSupport.h"
#include "tcp_test_peer.h"

namespace pellam {
namespace {

using test::LoopbackPeer;

// Pumps the platform run loop in 10 ms steps until done holds, giving up after 10 s. The tests
// assert on the result as the sign that done was reached.
bool runUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, platform::Millis(10), platform::Millis(10'000));
}

// Records the client's callbacks in order, with the bytes received.
struct Recorder : GameClientDelegate {
    // Only the fail, connect and disconnect callbacks go into events, in the order they arrive.
    // Data goes to received instead, so the event lists compared below stay short.
    std::vector<std::string> events;
    std::string received;
    void gameClientDidFailConnectingToServer(GameClient&, GamePeer&) override {
        events.push_back("fail");
    }
    void gameClientDidConnectToServer(GameClient&, GamePeer&) override {
        events.push_back("connect");
    }
    void gameClientDidReceiveData(GameClient&, std::span<const uint8_t> data, GamePeer&,
                                  bool) override {
        received.append(data.begin(), data.end());
    }
    void gameClientDidDisconnectFromServer(GameClient&, GamePeer&) override {
        events.push_back("disconnect");
    }
};

// Builds an IPv4 loopback record named Office at the given port. serverWithInfo turns it into a
// peer, and tests change its address where they need another form.
std::shared_ptr<ServerInfo> recordAt(int port) {
    auto record = std::make_shared<ServerInfo>();
    record->setName("Office");
    record->setAddress("127.0.0.1");
    record->setPort(port);
    return record;
}

TEST(SessionPeer, ServerWithInfoNamesThePeerAndKeepsTheRecord) {
    auto record = recordAt(5894);
    auto peer = GameClient::serverWithInfo(record);
    ASSERT_NE(nullptr, peer);
    EXPECT_EQ("Office", peer->name());
    // A peer made from a record gets the fixed unique ID random, and its address joins the
    // record's address and port as host:port.
    EXPECT_EQ("random", peer->uniqueID());
    EXPECT_EQ(std::optional<std::string>("127.0.0.1:5894"), peer->address());
    EXPECT_EQ(5894, peer->port());
    EXPECT_EQ(0x7F000001u, peer->IPv4Address());
    EXPECT_TRUE(peer->isServer());
    EXPECT_FALSE(peer->isConnecting());
    EXPECT_EQ(record, peer->serverInfo());

    // The name is split at its colon: the part before it becomes the unique ID and the part after
    // it becomes the display name, so id-1:Den gives id-1 and Den.
    auto named = GamePeer::withNameAndAddress("id-1:Den", *peer->socketAddress());
    EXPECT_EQ("id-1", named->uniqueID());
    EXPECT_EQ("Den", named->name());
}

// A record's address and port are two fields: an IPv6 literal's colons never pass for the one
// before the port, with or without brackets, and a zone goes with its literal.
TEST(SessionPeer, IPv6LiteralsConnectAtTheRecordsPort) {
    // The resolver takes a zone by name for link-local literals only; by number for any.
    const std::string zone = "::1%" + std::to_string(if_nametoindex("lo"));
    const struct {
        const char* why;
        std::string address;
    } kCases[] = {
        {"a literal written out", "0:0:0:0:0:0:0:1"},
        {"a literal in brackets", "[::1]"},
        {"a literal with its zone", zone},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // Each case gets a fresh IPv6 echo listener on its own port. The record's port must reach
        // the socket unchanged whatever form the address takes, and only a connect event proves it
        // did.
        LoopbackPeer listener(LoopbackPeer::Behaviour::Echo, AF_INET6);
        ASSERT_TRUE(listener.ok());
        auto record = recordAt(listener.port());
        record->setAddress(QString::fromStdString(c.address));
        auto peer = GameClient::serverWithInfo(record);
        ASSERT_NE(nullptr, peer);
        EXPECT_EQ(listener.port(), peer->port());
        GameClient client("test");
        Recorder recorder;
        client.setDelegate(&recorder);
        ASSERT_TRUE(client.connectToServer(peer));
        ASSERT_TRUE(runUntil([&] { return !recorder.events.empty(); }));
        EXPECT_EQ(std::vector<std::string>{"connect"}, recorder.events);
        // Disconnecting before the loop moves on releases the peer and its socket before the next
        // case's listener is made.
        client.disconnectFromServer(*peer);
    }
    for (const char* address : {"fd00::7", "fe80::7%lo"}) {  // not connected: not on this host
        SCOPED_TRACE(address);
        auto remote = recordAt(3389);
        remote->setAddress(address);
        auto peer = GameClient::serverWithInfo(remote);
        ASSERT_NE(nullptr, peer);
        EXPECT_EQ(3389, peer->port());
        EXPECT_EQ(AF_INET6, peer->socketAddress()->family());
    }
}

TEST(SessionPeer, ConnectSendAndDisconnectKeepTheSetsRight) {
    LoopbackPeer echo(LoopbackPeer::Behaviour::Echo);
    ASSERT_TRUE(echo.ok());
    GameClient client("test");
    Recorder recorder;
    client.setDelegate(&recorder);
    auto peer = GamePeer::withNameAndAddress("echo", echo.address());
    // The weak pointer watches the peer's lifetime without keeping it alive, so the test can later
    // see when the client let go of it.
    std::weak_ptr<GamePeer> watch = peer;

    ASSERT_TRUE(client.connectToServer(peer));
    // While the peer is in the connecting set, a second connectToServer is refused.
    EXPECT_FALSE(client.connectToServer(peer)) << "a connecting peer is not connected twice";
    const std::vector<uint8_t> hello = {'h', 'i'};
    // sendData returns false while the stream has not yet opened.
    EXPECT_FALSE(client.sendData(hello, *peer, false)) << "nothing goes out before it opens";
    ASSERT_TRUE(runUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"connect"}, recorder.events);
    EXPECT_EQ(1u, client.connectedServers().size());

    EXPECT_TRUE(client.sendData(hello, *peer, false));
    EXPECT_TRUE(runUntil([&] { return recorder.received == "hi"; }));

    // After the reset, only the client holds the peer. lock() gives the reference that
    // disconnectFromServer needs.
    peer.reset();  // the connected set keeps it alive
    ASSERT_FALSE(watch.expired());
    client.disconnectFromServer(*watch.lock());
    // The events are checked right after the call without running the loop, so the disconnect
    // callback must come during disconnectFromServer itself.
    EXPECT_EQ((std::vector<std::string>{"connect", "disconnect"}), recorder.events);
    EXPECT_TRUE(client.connectedServers().empty());
    EXPECT_TRUE(watch.expired()) << "the client let go of the peer";
}

TEST(SessionPeer, AClosedPortReportsAFailedOpeningAndNothingElse) {
    GameClient client("test");
    Recorder recorder;
    client.setDelegate(&recorder);
    // freeLoopbackPort gives a port that nothing listens on, so the opening is refused.
    auto peer = GameClient::serverWithInfo(recordAt(test::freeLoopbackPort()));
    std::weak_ptr<GamePeer> watch = peer;
    ASSERT_TRUE(client.connectToServer(peer));
    peer.reset();
    ASSERT_TRUE(runUntil([&] { return !recorder.events.empty(); }));
    // Runs the loop for another 300 ms with a condition that never holds, so any late connect or
    // disconnect event would be recorded before the check.
    platform::runLoopUntil([] { return false; }, platform::Millis(10),
                           platform::Millis(300));  // nothing more comes
    EXPECT_EQ(std::vector<std::string>{"fail"}, recorder.events);
    // The test dropped its own reference earlier, so an expired watch shows that the client also
    // let go of the peer after the failure.
    EXPECT_TRUE(watch.expired());
}

TEST(SessionPeer, TheServerClosingIsReportedOnce) {
    LoopbackPeer closing(LoopbackPeer::Behaviour::CloseOnAccept);
    GameClient client("test");
    Recorder recorder;
    client.setDelegate(&recorder);
    ASSERT_TRUE(client.connectToServer(GamePeer::withNameAndAddress("c", closing.address())));
    // A CloseOnAccept listener lets the stream open and then ends it, so exactly two events are
    // awaited: connect, then a single disconnect.
    ASSERT_TRUE(runUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"connect", "disconnect"}), recorder.events);
    EXPECT_TRUE(client.connectedServers().empty());
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The tests run inside a QCoreApplication that is made after gtest has taken its own flags
    // from argc and argv.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
