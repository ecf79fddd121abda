// TCPServer with real clients on the loopback interface: accepting, refusing, closing, stopping.
#include <algorithm>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "core/net/TCPServer.h"
#include "core/net/TCPServerConnection.h"
#include "platform/system/RunLoop.h"

namespace pellam {
namespace {

using platform::Millis;

// The same ten-second limit is passed to the run loop on every wait below.
constexpr Millis kBound{10'000};

// Turns the platform run loop on this thread, checking done between turns. Both the server and the
// blocking Client live on this one thread, so nothing the server does happens unless a wait like
// this is running. The result is what the ASSERT_TRUE calls check.
bool runUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, Millis(10), kBound);
}

// A plain blocking client, so that the server meets a peer that shares none of its code.
class Client {
public:
    // On loopback the kernel completes the handshake into the listen backlog. connect can
    // therefore succeed before the server's loop has accepted anything, and that is why the tests
    // then wait for delegate events.
    explicit Client(uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // The result is stored rather than asserted, so a connect that is refused, as after
        // stop(), can be checked by the caller.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // After close() the descriptor is -1, so this second close fails harmlessly instead of closing
    // a descriptor the process has reused meanwhile.
    ~Client() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // would end the test process.
    void send(const std::string& text) { ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL); }
    void close() {
        ::close(m_fd);
        m_fd = -1;
    }
    // Reads until count bytes have come, running the loop meanwhile so that the server can act.
    std::string receive(std::size_t count) {
        std::string got;
        runUntil([&] {
            char buffer[256];
            // MSG_DONTWAIT keeps recv from blocking the thread that must also run the server's
            // loop. If the bound is reached, got is returned short, and the caller's EXPECT_EQ
            // reports it.
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            return got.size() >= count;
        });
        return got;
    }
    // True once the server has ended the connection (the end, or a reset), running the loop
    // meanwhile so that the server can act.
    bool seesEnd() {
        return runUntil([&] {
            pollfd p{m_fd, POLLIN, 0};
            // A zero timeout only checks readiness, so the run loop keeps turning between checks.
            if (::poll(&p, 1, 0) <= 0)
                return false;
            char c;
            // A recv of 0 (orderly end) or -1 (for example a reset) counts as the end. A data byte
            // is consumed and the wait goes on.
            return ::recv(m_fd, &c, 1, MSG_DONTWAIT) <= 0;
        });
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The server's delegate, which also echoes on each accepted connection as its delegate.
struct EchoDelegate : TCPServerDelegate, TCPConnectionDelegate {
    // Labels in the order the calls arrive, from both the server role and the connection role.
    std::vector<std::string> events;
    // The answer given to every accept question. Tests set it to false to refuse peers.
    bool accept = true;
    std::optional<SocketAddress> lastPeer;
    std::vector<std::shared_ptr<TCPServerConnection>> opened;

    void serverDidStart(TCPServer&) override { events.push_back("start"); }
    bool serverShouldAcceptConnectionFromAddress(
        TCPServer&, const std::optional<SocketAddress>& peer) override {
        lastPeer = peer;
        return accept;
    }
    void serverDidOpenConnection(TCPServer&,
                                 const std::shared_ptr<TCPServerConnection>& c) override {
        events.push_back("serverOpen");
        // Makes this object the connection's delegate, so the "open", "close" and echo calls below
        // come from each accepted connection. The echo test expects "serverOpen" before "open".
        c->setDelegate(this);
        opened.push_back(c);
    }
    void serverDidCloseConnection(TCPServer&, TCPServerConnection&) override {
        events.push_back("serverClose");
    }
    void serverWillStop(TCPServer&) override { events.push_back("stop"); }

    void connectionDidOpen(TCPConnection&) override { events.push_back("open"); }
    void connectionDidReceiveData(TCPConnection& c, std::span<const uint8_t> data) override {
        // Sends the received bytes straight back on the connection that received them.
        c.sendData(data);
    }
    void connectionDidClose(TCPConnection&) override { events.push_back("close"); }

    std::size_t count(const std::string& event) const {
        // The runUntil conditions use this count to wait for a given number of a given event.
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
};

TEST(TcpServer, BindsTheInterfaceItIsGiven) {
    const struct {
        const char* why;
        ListenAddress listen;
        uint32_t expected;
    } kCases[] = {
        {"tunnel listeners: loopback only", ListenAddress::LoopbackOnly, 0x7F000001},
        {"every interface", ListenAddress::AnyInterface, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        TCPServer server(0, c.listen);
        EchoDelegate delegate;
        server.setDelegate(&delegate);
        ASSERT_TRUE(server.startUsingRunLoop());
        // A second start fails and adds no second "start", which the events check below confirms.
        EXPECT_FALSE(server.startUsingRunLoop()) << "already started";
        EXPECT_TRUE(server.isRunning());
        EXPECT_EQ(server.localIPv4Address(), c.expected);
        EXPECT_NE(server.localPort(), 0);
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"start"}));
    }
}

TEST(TcpServer, PortInUseFailsToStart) {
    TCPServer first(0, ListenAddress::LoopbackOnly);
    ASSERT_TRUE(first.startUsingRunLoop());
    TCPServer second(first.localPort(), ListenAddress::LoopbackOnly);
    EchoDelegate delegate;
    second.setDelegate(&delegate);
    // The first server already holds the port, so binding fails, and the delegate hears nothing,
    // not even "start".
    EXPECT_FALSE(second.startUsingRunLoop());
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(delegate.events.empty());
}

TEST(TcpServer, AcceptedConnectionEchoesAndLeavesTheSetWhenThePeerCloses) {
    TCPServer server(0, ListenAddress::LoopbackOnly);
    EchoDelegate delegate;
    server.setDelegate(&delegate);
    ASSERT_TRUE(server.startUsingRunLoop());
    Client client(server.localPort());
    ASSERT_TRUE(client.connected());
    // Waiting for "open" covers both the server's hand-over and the connection's own open, since
    // "open" comes second.
    ASSERT_TRUE(runUntil([&] { return delegate.count("open") == 1; }));
    ASSERT_TRUE(delegate.lastPeer);
    EXPECT_EQ(delegate.lastPeer->ipv4Address(), 0x7F000001u);
    ASSERT_EQ(server.allConnections().size(), 1u);
    EXPECT_EQ(server.allConnections().front()->server(), &server);

    client.send("echo me");
    // 7 is the length of "echo me", so receive stops once the full echo is back.
    EXPECT_EQ(client.receive(7), "echo me");

    client.close();
    ASSERT_TRUE(runUntil([&] { return delegate.count("serverClose") == 1; }));
    // The connection's own "close" comes before the server's "serverClose". Once that has
    // happened, the connection is gone from allConnections.
    EXPECT_EQ(delegate.events,
              (std::vector<std::string>{"start", "serverOpen", "open", "close", "serverClose"}));
    EXPECT_TRUE(server.allConnections().empty());
}

TEST(TcpServer, RefusedPeerIsClosedAndNeverAdded) {
    TCPServer server(0, ListenAddress::LoopbackOnly);
    EchoDelegate delegate;
    delegate.accept = false;
    server.setDelegate(&delegate);
    ASSERT_TRUE(server.startUsingRunLoop());
    Client client(server.localPort());
    // connect succeeds even for a refused peer, because the kernel finishes the handshake. The
    // refusal shows only as the server closing the socket.
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.seesEnd());
    EXPECT_TRUE(server.allConnections().empty());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start"}));
}

TEST(TcpServer, StoppingClosesEveryConnectionAndReportsEach) {
    TCPServer server(0, ListenAddress::LoopbackOnly);
    EchoDelegate delegate;
    server.setDelegate(&delegate);
    ASSERT_TRUE(server.startUsingRunLoop());
    Client first(server.localPort());
    Client second(server.localPort());
    ASSERT_TRUE(runUntil([&] { return delegate.count("open") == 2; }));
    const uint16_t port = server.localPort();

    // stop works synchronously: every check after it runs without turning the loop again.
    server.stop();
    EXPECT_FALSE(server.isRunning());
    auto stop = std::find(delegate.events.begin(), delegate.events.end(), "stop");
    ASSERT_NE(stop, delegate.events.end());
    // The find covers only the events before "stop", so any "close" found there would mean a
    // connection closed before serverWillStop.
    EXPECT_EQ(std::find(delegate.events.begin(), stop, "close"), stop) << "told before closing";
    EXPECT_EQ(delegate.count("close"), 2u);
    EXPECT_EQ(delegate.count("serverClose"), 2u);
    EXPECT_TRUE(server.allConnections().empty());
    EXPECT_TRUE(first.seesEnd());
    EXPECT_TRUE(second.seesEnd());
    // A new temporary client is refused, because the listener was closed along with the
    // connections.
    EXPECT_FALSE(Client(port).connected()) << "no longer listening";
}

TEST(TcpServer, DestroyingTheServerClosesItsConnectionsWithoutTellingItsDelegate) {
    // delegate is declared first so that it is destroyed last, after kept, whose connection still
    // has it as its delegate.
    EchoDelegate delegate;
    std::shared_ptr<TCPServerConnection> kept;
    auto server = std::make_unique<TCPServer>(0, ListenAddress::LoopbackOnly);
    server->setDelegate(&delegate);
    ASSERT_TRUE(server->startUsingRunLoop());
    Client client(server->localPort());
    ASSERT_TRUE(runUntil([&] { return delegate.count("open") == 1; }));
    kept = server->allConnections().front();

    server.reset();
    EXPECT_EQ(delegate.count("close"), 1u) << "the connection's own delegate hears of it";
    EXPECT_EQ(delegate.count("stop"), 0u);
    EXPECT_EQ(delegate.count("serverClose"), 0u);
    // kept outlives the server, so it shows what the server's destruction left behind: no server
    // pointer and an invalid connection.
    EXPECT_EQ(kept->server(), nullptr);
    EXPECT_FALSE(kept->isValid());
    EXPECT_TRUE(client.seesEnd());
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
