// TCPConnection against real sockets on the loopback interface: peers that echo, greet, close,
// reset, never read or never answer, and a closed port.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <QCoreApplication>

#include "core/bytes/ConsumerHost.h"
#include "core/bytes/DataConsumer.h"
#include "core/net/TCPConnection.h"
#include "platform/system/RunLoop.h"
#include "support/TestSupport.h"
#include "tcp_test_peer.h"

namespace pellam {
namespace {

using platform::Millis;
using test::LoopbackPeer;
using Behaviour = LoopbackPeer::Behaviour;

constexpr Millis kBound{10'000};

bool runUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, Millis(10), kBound);
}

// Records every callback in order, with the bytes received.
struct Recorder : TCPConnectionDelegate {
    std::vector<std::string> events;
    std::string received;
    std::function<void(TCPConnection&)> onOpen;

    void connectionDidFailOpening(TCPConnection&) override { events.push_back("failOpening"); }
    void connectionDidOpen(TCPConnection& c) override {
        events.push_back("open");
        if (onOpen)
            onOpen(c);
    }
    void connectionDidReceiveData(TCPConnection&, std::span<const uint8_t> data) override {
        if (events.empty() || events.back() != "data")
            events.push_back("data");
        received.append(data.begin(), data.end());
    }
    void connectionDidClose(TCPConnection&) override { events.push_back("close"); }
    bool ended() const {
        return !events.empty() && (events.back() == "close" || events.back() == "failOpening");
    }
};

struct RecordingHost : TCPConnectionHost {
    bool noDelay = false;
    std::vector<std::string> alerts;
    bool wantsNoDelay() override { return noDelay; }
    void showConnectionError(const std::string& text) override { alerts.push_back(text); }
};

class TcpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { TCPConnection::setHost(&host); }
    void TearDown() override { TCPConnection::setHost(nullptr); }

    std::unique_ptr<TCPConnection> open(const SocketAddress& address, Millis openTimeout = kBound) {
        auto connection = TCPConnection::withRemoteAddress(address, openTimeout);
        connection->setDelegate(&recorder);
        return connection;
    }

    RecordingHost host;
    Recorder recorder;
};

std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST_F(TcpConnectionTest, EchoRoundTripWithWholeBufferWritesAndOneClose) {
    LoopbackPeer peer(Behaviour::Echo);
    ASSERT_TRUE(peer.ok());
    host.noDelay = true;
    auto connection = open(peer.address());
    EXPECT_FALSE(connection->isValid());
    EXPECT_FALSE(connection->sendData(bytesOf("early"))) << "nothing is written before opening";
    ASSERT_TRUE(runUntil([&] { return connection->isValid(); }));

    EXPECT_EQ(connection->remoteIPv4Address(), 0x7F000001u);
    EXPECT_EQ(connection->remotePort(), peer.port());
    EXPECT_NE(connection->localPort(), 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(connection->rawSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length),
              0);
    EXPECT_NE(noDelay, 0) << "the host asked for fast refresh";

    std::string payload(200'000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    EXPECT_TRUE(connection->sendData({}));
    EXPECT_TRUE(connection->sendData(bytesOf(payload)));
    ASSERT_TRUE(runUntil([&] { return recorder.received.size() >= payload.size(); }));
    EXPECT_EQ(recorder.received, payload);

    connection->invalidate();
    connection->invalidate();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "data", "close"}));
    EXPECT_FALSE(connection->sendData(bytesOf("late")));
    EXPECT_FALSE(connection->sendData({})) << "a closed connection answers no even for nothing";
    EXPECT_EQ(connection->rawSocket(), -1);
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(TcpConnectionTest, BytesSentBeforeOpeningAreDeliveredRightAfterOpen) {
    LoopbackPeer peer(Behaviour::WriteOnAccept, AF_INET, "greeting");
    ASSERT_TRUE(peer.ok());
    auto connection = open(peer.address());
    // Let the greeting arrive before the loop has seen the connection open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(runUntil([&] { return recorder.received == "greeting"; }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "data"}));
}

TEST_F(TcpConnectionTest, PeerEndsClosedOrResetCloseWithoutAlert) {
    for (Behaviour behaviour : {Behaviour::CloseOnAccept, Behaviour::ResetOnRequest}) {
        SCOPED_TRACE(behaviour == Behaviour::CloseOnAccept ? "orderly close" : "reset");
        LoopbackPeer peer(behaviour);
        ASSERT_TRUE(peer.ok());
        Recorder local;
        auto connection = TCPConnection::withRemoteAddress(peer.address());
        connection->setDelegate(&local);
        local.onOpen = [](TCPConnection& c) { c.sendData(bytesOf("x")); };
        ASSERT_TRUE(runUntil([&] { return local.ended(); }));
        EXPECT_EQ(local.events, (std::vector<std::string>{"open", "close"}));
        EXPECT_FALSE(connection->isValid());
    }
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(TcpConnectionTest, ClosedPortIsRefusedWithItsText) {
    const int port = test::freeLoopbackPort();
    auto connection = open(SocketAddress::ipv4(0x7F000001, static_cast<uint16_t>(port)));
    ASSERT_TRUE(runUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"failOpening"}));
    EXPECT_EQ(connection->error(), TCPConnectionError::Refused);
    EXPECT_EQ(host.alerts, (std::vector<std::string>{TCPConnection::kRefusedText}));
}

TEST_F(TcpConnectionTest, PeerThatNeverAnswersTimesOut) {
    // A listener whose accept queue is full drops new handshakes: the connection hears nothing.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    auto connection =
        open(SocketAddress(reinterpret_cast<sockaddr*>(&address), length), Millis(300));
    ASSERT_TRUE(runUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"failOpening"}));
    EXPECT_EQ(connection->error(), TCPConnectionError::TimedOut);
    EXPECT_EQ(host.alerts, (std::vector<std::string>{TCPConnection::kTimedOutText}));
    for (int filler : fillers) ::close(filler);
    ::close(listener);
}

TEST_F(TcpConnectionTest, OtherOpeningFailuresShowTheGenericText) {
    // A family the system has no TCP for: the socket cannot even be made.
    sockaddr unknown{};
    unknown.sa_family = AF_APPLETALK;
    auto unmade = TCPConnection::withRemoteAddress(SocketAddress(&unknown, sizeof unknown));
    ASSERT_TRUE(unmade);
    unmade->setDelegate(&recorder);
    ASSERT_TRUE(runUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(unmade->error(), TCPConnectionError::Failed);

    Recorder unresolved;
    auto nameless = TCPConnection::withRemoteHostName("no-such-host.invalid", 3389);
    ASSERT_TRUE(nameless);
    nameless->setDelegate(&unresolved);
    ASSERT_TRUE(runUntil([&] { return unresolved.ended(); }));
    EXPECT_EQ(unresolved.events, (std::vector<std::string>{"failOpening"}));

    ASSERT_EQ(host.alerts.size(), 2u);
    for (const std::string& alert : host.alerts)
        EXPECT_EQ(alert.rfind("Could not connect to the server (", 0), 0u) << alert;
}

TEST_F(TcpConnectionTest, EachAddressIsTriedInTurnInItsOwnFamily) {
    LoopbackPeer v6(Behaviour::Echo, AF_INET6);
    if (!v6.ok())
        GTEST_SKIP() << "no IPv6 loopback here";
    const auto closed =
        SocketAddress::ipv4(0x7F000001, static_cast<uint16_t>(test::freeLoopbackPort()));
    auto connection = TCPConnection::withRemoteAddresses({closed, v6.address()});
    connection->setDelegate(&recorder);
    ASSERT_TRUE(runUntil([&] { return connection->isValid() || recorder.ended(); }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open"}));
    ASSERT_TRUE(connection->remoteSocketAddress());
    EXPECT_TRUE(connection->remoteSocketAddress()->isIPv6());
    EXPECT_EQ(connection->remotePort(), v6.port());
    EXPECT_TRUE(host.alerts.empty()) << "a refused first address is not the end";

    Recorder byLiteral;
    auto literal = TCPConnection::withRemoteHostName("::1", v6.port());
    literal->setDelegate(&byLiteral);
    ASSERT_TRUE(runUntil([&] { return literal->isValid() || byLiteral.ended(); }));
    EXPECT_EQ(byLiteral.events, (std::vector<std::string>{"open"}));
}

TEST_F(TcpConnectionTest, HostNameIsResolvedOffTheConnectionsThreadAndCallbacksComeBackToIt) {
    LoopbackPeer peer(Behaviour::WriteOnAccept, AF_INET, "hi");
    ASSERT_TRUE(peer.ok());
    platform::LoopThread thread("connect");
    thread.start();
    std::unique_ptr<TCPConnection> connection;
    std::atomic<bool> done{false};
    std::atomic<bool> onOwnThread{true};
    struct ThreadCheck : Recorder {
        QThread* expected = nullptr;
        std::atomic<bool>* onOwnThread = nullptr;
        std::atomic<bool>* done = nullptr;
        void connectionDidOpen(TCPConnection& c) override {
            *onOwnThread = *onOwnThread && platform::currentThread() == expected;
            Recorder::connectionDidOpen(c);
        }
        void connectionDidReceiveData(TCPConnection& c, std::span<const uint8_t> data) override {
            *onOwnThread = *onOwnThread && platform::currentThread() == expected;
            Recorder::connectionDidReceiveData(c, data);
            if (received == "hi")
                *done = true;
        }
    } check;
    check.expected = thread.thread();
    check.onOwnThread = &onOwnThread;
    check.done = &done;
    ASSERT_TRUE(platform::performOnThread(
        thread.thread(),
        [&] {
            connection = TCPConnection::withRemoteHostName("localhost", peer.port());
            connection->setDelegate(&check);
        },
        platform::Wait::UntilDone));
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_TRUE(onOwnThread.load());
    ASSERT_TRUE(platform::performOnThread(
        thread.thread(), [&] { connection.reset(); }, platform::Wait::UntilDone));
}

// A consumer of 4-byte units, as the protocol consumers frame their input.
struct UnitHost : ConsumerHost {
    bool isConnected = true;
    bool connected() const override { return isConnected; }
    void setWasExpectingDisconnection(bool) override {}
    DataConsumer* consumer() override { return nullptr; }
    void showStreamError(const std::string&) override {}
};

struct UnitConsumer : DataConsumer {
    explicit UnitConsumer(ConsumerHost* host) : DataConsumer(host) { setExpectedLength(4); }
    std::vector<std::string> units;
    bool consumeBytes(const uint8_t* bytes, int length) override {
        units.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        return true;
    }
};

TEST_F(TcpConnectionTest, AttachedConsumerReadsTheSocketItself) {
    LoopbackPeer peer(Behaviour::Echo);
    ASSERT_TRUE(peer.ok());
    UnitHost unitHost;
    UnitConsumer consumer(&unitHost);
    recorder.onOpen = [&](TCPConnection& c) { c.setConsumer(&consumer); };
    auto connection = open(peer.address());
    ASSERT_TRUE(runUntil([&] { return connection->isValid(); }));
    connection->sendData(bytesOf("abcdefghij"));
    ASSERT_TRUE(runUntil([&] { return consumer.units.size() == 2; }));
    connection->sendData(bytesOf("kl"));
    ASSERT_TRUE(runUntil([&] { return consumer.units.size() == 3; }));
    EXPECT_EQ(consumer.units, (std::vector<std::string>{"abcd", "efgh", "ijkl"}));
    EXPECT_TRUE(recorder.received.empty()) << "the delegate is not given what the consumer reads";

    // A consumer whose session has ended answers -1, and the connection closes.
    unitHost.isConnected = false;
    connection->sendData(bytesOf("mnop"));
    ASSERT_TRUE(runUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.events.back(), "close");
}

TEST_F(TcpConnectionTest, PacedReadsLeaveNothingBehind) {
    // A read that the socket woke is followed by one more after a pace, and then the socket's
    // events take over again: bytes that come during the pace or after it, and the end, are all
    // read.
    LoopbackPeer peer(Behaviour::WriteWhenAsked);
    ASSERT_TRUE(peer.ok());
    UnitHost unitHost;
    UnitConsumer consumer(&unitHost);
    recorder.onOpen = [&](TCPConnection& c) { c.setConsumer(&consumer); };
    auto connection = open(peer.address());
    ASSERT_TRUE(runUntil([&] { return connection->isValid(); }));
    peer.write("abcd");
    ASSERT_TRUE(runUntil([&] { return consumer.units.size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return !connection->readsArePaced(); }));
    for (const char* piece : {"efghij", "kl", "mnopqrst", "uvwx"}) peer.write(piece);
    ASSERT_TRUE(runUntil([&] { return consumer.units.size() == 6; }));
    peer.write("yz01");
    peer.finish();
    ASSERT_TRUE(runUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.events.back(), "close");
    EXPECT_EQ(consumer.units,
              (std::vector<std::string>{"abcd", "efgh", "ijkl", "mnop", "qrst", "uvwx", "yz01"}));
}

// Takes 4-byte units that start with 'U'; anything else is a stream error.
struct JunkRefuser : DataConsumer {
    explicit JunkRefuser(ConsumerHost* host) : DataConsumer(host) { setExpectedLength(4); }
    bool consumeBytes(const uint8_t* bytes, int) override {
        if (bytes[0] != 'U')
            streamError("junk");
        return true;
    }
};

TEST_F(TcpConnectionTest, ConsumerStoppedByAFloodReadsNoFurtherAndTheConnectionCloses) {
    LoopbackPeer peer(Behaviour::Flood);
    ASSERT_TRUE(peer.ok());
    UnitHost unitHost;
    JunkRefuser consumer(&unitHost);
    recorder.onOpen = [&](TCPConnection& c) { c.setConsumer(&consumer); };
    auto connection = open(peer.address());
    ASSERT_TRUE(runUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.events.back(), "close");
    EXPECT_EQ(DataConsumerStateStopped, consumer.state());
    // Nothing was consumed, so the buffer holds every byte the client read: the read that
    // brought the bad unit, and nothing after it.
    const std::size_t read = consumer.bufferedLength();
    EXPECT_LE(read, 4 + DataConsumer::kReadAhead);
    ASSERT_TRUE(runUntil([&] { return peer.floodEnded(); }));
    EXPECT_LT(peer.bytesFlooded(), LoopbackPeer::kFloodBytes) << "the close stopped the flood";
    std::printf(
        "flood of %zu bytes: the client read %zu bytes, none after the stream error; the "
        "server got %zu bytes into the socket before the connection closed\n",
        LoopbackPeer::kFloodBytes, read, peer.bytesFlooded());
}

TEST_F(TcpConnectionTest, DontReadOnlySignalsUntilTheDelegateReads) {
    LoopbackPeer peer(Behaviour::Echo);
    ASSERT_TRUE(peer.ok());
    int signalCount = 0;
    struct Signals : Recorder {
        int* count = nullptr;
        void connectionDidReceiveData(TCPConnection&, std::span<const uint8_t> data) override {
            EXPECT_TRUE(data.empty());
            ++*count;
        }
    } signalled;
    signalled.count = &signalCount;
    auto connection = TCPConnection::withRemoteAddress(peer.address());
    connection->setDelegate(&signalled);
    connection->setDontRead(true);
    ASSERT_TRUE(runUntil([&] { return connection->isValid(); }));
    connection->sendData(bytesOf("ping"));
    ASSERT_TRUE(runUntil([&] { return signalCount == 1; }));
    // Not read yet: no further signal however long the loop runs.
    platform::runLoopUntil([] { return false; }, Millis(10), Millis(100));
    EXPECT_EQ(signalCount, 1);
    EXPECT_TRUE(connection->hasDataAvailable());

    uint8_t buffer[16];
    EXPECT_EQ(connection->readDataToBuffer(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "ping");
    connection->sendData(bytesOf("pong"));
    ASSERT_TRUE(runUntil([&] { return signalCount == 2; }));
    auto data = connection->receiveData();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "pong");

    // Nothing waiting: the blocking read gives up after the stall bound.
    connection->setStallTimeout(Millis(50));
    errno = 0;
    EXPECT_EQ(connection->readDataToBuffer(buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(TcpConnectionTest, WriteToAPeerThatNeverReadsGivesUpAndCloses) {
    LoopbackPeer peer(Behaviour::NeverRead);
    ASSERT_TRUE(peer.ok());
    auto connection = open(peer.address());
    ASSERT_TRUE(runUntil([&] { return connection->isValid(); }));
    connection->setStallTimeout(Millis(200));
    std::vector<uint8_t> lots(64 * 1024 * 1024, 0x55);  // far more than both socket buffers hold
    EXPECT_FALSE(connection->sendData(lots));
    EXPECT_EQ(connection->error(), TCPConnectionError::TimedOut);
    EXPECT_FALSE(connection->isValid());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open", "close"}));
}

TEST_F(TcpConnectionTest, DestroyingAConnectionInsideItsCallbacksIsSafe) {
    LoopbackPeer peer(Behaviour::WriteOnAccept, AF_INET, "bye");
    ASSERT_TRUE(peer.ok());
    std::unique_ptr<TCPConnection> connection;
    struct Dropper : TCPConnectionDelegate {
        std::unique_ptr<TCPConnection>* owner = nullptr;
        bool dropped = false;
        void connectionDidReceiveData(TCPConnection&, std::span<const uint8_t>) override {
            owner->reset();
            dropped = true;
        }
    } dropper;
    dropper.owner = &connection;
    connection = TCPConnection::withRemoteAddress(peer.address());
    connection->setDelegate(&dropper);
    ASSERT_TRUE(runUntil([&] { return dropper.dropped; }));
    platform::runLoopUntil([] { return false; }, Millis(10), Millis(50));
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
