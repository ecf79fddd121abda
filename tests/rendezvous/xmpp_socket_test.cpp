// The XMPP socket against scripted servers on 127.0.0.1: Close in every state, a peer's close told
// apart from "nothing yet", bytes that come as a read ends, the bounded output buffer, and failed
// connections.
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "test_gate.h"
#include "tls_test_server.h"
#include "xmpp_test_login.h"

namespace pellam::rendezvous {
namespace {

using test::kHangGuard;
using test::TlsTestServer;

using test::Gate;

// A socket on its own worker thread, with what it signalled.
class SocketProbe {
public:
    SocketProbe()
    {
        m_worker.start();
        onWorker([this] {
            socket = std::make_unique<XmppSocket>(m_worker);
            socket->SignalConnected.connect(this, [this] { record("connected"); });
            socket->SignalSSLConnected.connect(this, [this] { record("tls"); });
            socket->SignalClosed.connect(this, [this] { record("closed"); });
            socket->SignalRead.connect(this, [this] {
                char buffer[4096];
                std::size_t count = 0;
                while (socket->Read(buffer, sizeof buffer, &count))
                    record(std::string(buffer, count));
            });
        });
    }
    ~SocketProbe()
    {
        onWorker([this] { socket.reset(); });
        m_worker.quit();
        m_worker.join(kHangGuard);
    }
    void onWorker(const std::function<void()>& fn) { ASSERT_TRUE(m_worker.send(fn, kHangGuard)); }
    bool waitFor(const std::string& event)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kHangGuard, [&] { return m_events.find(event) != std::string::npos; });
    }
    std::string events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::unique_ptr<XmppSocket> socket;

private:
    void record(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        m_events += event + ";";
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_events;
    WorkerThread m_worker;
};

TEST(XmppSocket, CloseWorksInEveryState)
{
    struct Case {
        const char* what;
        XmppSocket::State state;
    };
    for (const Case& c : {Case{"connecting", XmppSocket::STATE_CONNECTING}, Case{"open", XmppSocket::STATE_OPEN},
                          Case{"TLS connecting", XmppSocket::STATE_TLS_CONNECTING},
                          Case{"TLS open", XmppSocket::STATE_TLS_OPEN}}) {
        TlsTestServer server;  // while connecting, nobody accepts
        if (c.state != XmppSocket::STATE_CONNECTING) {
            server.run([&](TlsTestServer::Connection& connection) {
                if (c.state == XmppSocket::STATE_TLS_OPEN)
                    connection.startTls();
                connection.waitForEnd();  // TLS connecting: never answers the client's hello
            });
        }
        SocketProbe probe;
        auto closeNow = [&] {
            EXPECT_EQ(probe.socket->state(), c.state) << c.what;
            EXPECT_TRUE(probe.socket->Close()) << c.what;
            EXPECT_EQ(probe.socket->state(), XmppSocket::STATE_CLOSED);
            EXPECT_EQ(probe.socket->GetError(), XmppSocket::ERROR_NONE);
            EXPECT_FALSE(probe.socket->Close());
            EXPECT_FALSE(probe.socket->Write("x", 1));
        };
        probe.onWorker([&] {
            probe.socket->SetCaFile(server.caFile());
            ASSERT_TRUE(probe.socket->Connect(HostAddress("localhost", static_cast<uint16_t>(server.port()))));
            if (c.state == XmppSocket::STATE_CONNECTING)
                closeNow();  // in the same message: the connection cannot have come up yet
        });
        if (c.state != XmppSocket::STATE_CONNECTING) {
            ASSERT_TRUE(probe.waitFor("connected")) << c.what;
            if (c.state != XmppSocket::STATE_OPEN)
                probe.onWorker([&] { EXPECT_TRUE(probe.socket->StartTls("xmpp.test")); });
            if (c.state == XmppSocket::STATE_TLS_OPEN) {
                ASSERT_TRUE(probe.waitFor("tls")) << c.what;
            }
            probe.onWorker(closeNow);
        }
        server.join();          // the server saw the connection end
        probe.onWorker([] {});  // and anything the socket could still signal has run by now
        EXPECT_EQ(probe.events().find("closed;"), probe.events().rfind("closed;")) << c.what;
        EXPECT_NE(probe.events().find("closed;"), std::string::npos) << c.what;
    }
    SocketProbe idle;
    idle.onWorker([&] { EXPECT_FALSE(idle.socket->Close()); });
    EXPECT_EQ(idle.events(), "");
}

TEST(XmppSocket, PeerCloseIsAnErrorAndAnEmptySocketIsNot)
{
    TlsTestServer server;
    Gate gate;
    server.run([&](TlsTestServer::Connection& connection) {
        connection.write("hello");
        gate.wait();
    });
    SocketProbe probe;
    probe.onWorker([&] { probe.socket->Connect(HostAddress("127.0.0.1", static_cast<uint16_t>(server.port()))); });
    ASSERT_TRUE(probe.waitFor("hello;"));
    // Drained, the socket has nothing to read: that is no failure.
    probe.onWorker([&] {
        char buffer[16];
        std::size_t count = 1;
        EXPECT_FALSE(probe.socket->Read(buffer, sizeof buffer, &count));
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(probe.socket->state(), XmppSocket::STATE_OPEN);
    });
    gate.open();
    server.join();
    ASSERT_TRUE(probe.waitFor("closed;"));
    probe.onWorker([&] { EXPECT_EQ(probe.socket->GetError(), XmppSocket::ERROR_PEER_CLOSED); });
}

// Bytes that come after the reader was told "nothing yet", while the read signal still runs, are
// read at the next signal, in the clear and over TLS.
TEST(XmppSocket, BytesArrivingAsTheReaderFinishesWaitForTheNextRead)
{
    for (const bool tls : {false, true}) {
        TlsTestServer server;
        Gate sendSecond, secondTaken;
        server.run([&](TlsTestServer::Connection& connection) {
            if ((tls && !connection.startTls()) || !connection.write("first"))
                return;
            sendSecond.wait();
            if (connection.write("second") && connection.waitUntilTaken())
                secondTaken.open();
            connection.waitForEnd();
        });
        SocketProbe probe;
        SlotOwner slots;
        bool sent = false;
        probe.onWorker([&] {
            // After the probe's reader, which has just drained the socket.
            probe.socket->SignalRead.connect(&slots, [&] {
                if (sent || probe.events().find("first;") == std::string::npos)
                    return;
                sent = true;
                sendSecond.open();
                secondTaken.wait();
            });
            probe.socket->SetCaFile(server.caFile());
            probe.socket->Connect(HostAddress("127.0.0.1", static_cast<uint16_t>(server.port())));
        });
        ASSERT_TRUE(probe.waitFor("connected"));
        if (tls)
            probe.onWorker([&] { EXPECT_TRUE(probe.socket->StartTls("xmpp.test")); });
        EXPECT_TRUE(probe.waitFor("first;second;")) << (tls ? "TLS: " : "clear: ") << probe.events();
        probe.onWorker([&] {
            probe.socket->Close();
            slots.disconnectSlots();
        });
        server.join();
    }
}

TEST(XmppSocket, OutputBeyondTheBufferClosesTheSocket)
{
    TlsTestServer server;
    Gate gate;
    server.run([&](TlsTestServer::Connection&) { gate.wait(); });  // reads nothing
    SocketProbe probe;
    probe.onWorker([&] { probe.socket->Connect(HostAddress("127.0.0.1", static_cast<uint16_t>(server.port()))); });
    ASSERT_TRUE(probe.waitFor("connected"));
    std::size_t written = 0;
    probe.onWorker([&] {
        const std::string chunk(64 * 1024, 'x');
        while (written < 256 * XmppSocket::kMaxOutputBytes && probe.socket->Write(chunk.data(), chunk.size()))
            written += chunk.size();
        EXPECT_EQ(probe.socket->state(), XmppSocket::STATE_CLOSING);
    });
    gate.open();
    EXPECT_GE(written, XmppSocket::kMaxOutputBytes);
    EXPECT_LT(written, 256 * XmppSocket::kMaxOutputBytes);
    ASSERT_TRUE(probe.waitFor("closed;"));
    probe.onWorker([&] { EXPECT_EQ(probe.socket->GetError(), XmppSocket::ERROR_OUTPUT_FULL); });
}

// A name the resolver says has no address closes with its own error, so that it can be named; a
// refused connection with the connect error.
TEST(XmppSocket, ConnectionsThatCannotBeMadeCloseWithTheirError)
{
    const struct {
        const char* host;
        int error;
    } kCases[] = {
        {"127.0.0.1", XmppSocket::ERROR_CONNECT},
        {"no-such-host.invalid", XmppSocket::ERROR_NO_ADDRESS},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.host);
        SocketProbe probe;
        const int port = test::freeLoopbackPort();  // nothing listens there
        probe.onWorker([&] {
            ASSERT_TRUE(probe.socket->Connect(HostAddress(c.host, static_cast<uint16_t>(port))));
        });
        ASSERT_TRUE(probe.waitFor("closed;"));
        probe.onWorker([&] {
            EXPECT_EQ(probe.socket->GetError(), c.error);
            EXPECT_FALSE(probe.socket->StartTls("xmpp.test"));
        });
        EXPECT_EQ(probe.events(), "closed;");
    }
}

}  // namespace
}  // namespace pellam::rendezvous
