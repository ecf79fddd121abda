// The SSH tunnel against a real OpenSSH sshd on 127.0.0.1 (tests/peers/sshd.sh) forwarding to
// small servers inside the test: bytes through the channel in both directions, the host-key
// check and question, the sign-in methods and their failures, and the loopback listener.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "core/ssh/SSHManager.h"
#include "core/ssh/SSHSession.h"
#include "core/ssh/SSHTunnel.h"
#include "core/store/ServerInfo.h"
#include "platform/system/RunLoop.h"
#include "ssh_test_peer.h"
#include "support/TestSupport.h"

namespace pellam {
namespace {

using platform::Millis;
using platform::Secret;

// Each wait has a 60 s upper bound. Passing runs reach their condition far sooner.
constexpr Millis kBound{60'000};  // a guard against a hang only
using test::Sshd;
// These are the sshd script's test credentials; sshRecord puts them into each record.
constexpr const char* kUser = Sshd::kUser;
constexpr const char* kPassword = Sshd::kPassword;

// Polls the run loop every 10 ms. The bound defaults to kBound and can be shortened per call.
bool runUntil(const std::function<bool()>& done, Millis bound = kBound) {
    return platform::runLoopUntil(done, Millis(10), bound);
}

// A server on 127.0.0.1 that echoes what it gets, or closes each connection at once.
class LocalServer {
public:
    // Echo sends back every byte it reads. CloseAtOnce skips the read loop, so each accepted
    // connection is closed without being read.
    enum class Mode { Echo, CloseAtOnce };
    explicit LocalServer(Mode mode) : m_mode(mode) {
        // The listener exists before the thread starts, so port() is valid as soon as the
        // constructor returns.
        m_listener = test::listenOnLoopback(4, &m_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters. m_stopping is set first. Shutting the listener makes a blocked accept
    // fail so serve() returns, and shutting the current client makes a blocked recv return 0. Only
    // after join is the listener closed, so the serve thread never uses a closed descriptor.
    ~LocalServer() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (const int client = m_client.load(); client >= 0)
            ::shutdown(client, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            // The accepted descriptor is published before m_stopping is read. A connection
            // accepted while the destructor runs is therefore shut down here if the destructor
            // read m_client too early to see it.
            m_client = fd;
            if (m_stopping)
                ::shutdown(fd, SHUT_RDWR);
            if (m_mode == Mode::Echo) {
                char buffer[65536];
                ssize_t n;
                // MSG_NOSIGNAL turns a write to a peer that has gone into an error return rather
                // than a signal. A short or failed send ends this connection.
                while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                    if (::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                        break;
            }
            // m_client is cleared before close, so the destructor stops targeting this descriptor
            // once it is about to be released.
            m_client = -1;
            ::close(fd);
        }
    }

    Mode m_mode;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_client{-1};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// The session as the tunnel sees it, recording what the tunnel asks of it. On startConnectThread
// it connects to the loopback listener the way the session's connect thread does.
class FakeSession : public SSHTunnelSession {
public:
    // Holds the record the tunnel reads and the loopback port that startConnectThread connects to.
    explicit FakeSession(std::shared_ptr<ServerInfo> record, uint16_t loopbackPort)
        : m_record(std::move(record)), m_loopbackPort(loopbackPort) {}
    ~FakeSession() override {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    // Returns a new copy on every call, so changes the tunnel makes to its copy never reach
    // m_record.
    std::shared_ptr<ServerInfo> recordCopy() const override {
        return std::make_shared<ServerInfo>(*m_record);
    }
    // Connects synchronously on the calling thread. streamOpen is set only when that connect
    // succeeds, and startCount lets tests check whether the tunnel ever got this far.
    void startConnectThread() override {
        ++startCount;
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_loopbackPort);
        if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            streamOpen = true;
    }
    // These callbacks take m_mutex because the tests read the same fields through the locking
    // accessors below from the main thread.
    void receiveTunnelData(std::span<const uint8_t> bytes) override {
        std::lock_guard lock(m_mutex);
        m_received.append(bytes.begin(), bytes.end());
    }
    void connectionErrorWithText(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_errors.push_back(text);
    }
    void setIncorrectSSHPassword(bool incorrect) override { incorrectSSHPassword = incorrect; }
    void setInvalidServer(bool invalid) override { invalidServer = invalid; }
    bool wasExpectingDisconnection() const override { return expecting; }
    bool isConnecting() const override { return connecting; }
    bool connected() const override { return isConnected; }
    // Counts the port-key step and hands back the record's external port.
    int didUpdateExternalConnectionInfo() override {
        ++progressSteps;
        return m_record->externalPort();
    }
    // Stores the fingerprint offered and whether a pin had been saved. askCount lets a test wait
    // for the question.
    void askAboutSSHHostKey(const QByteArray& fingerprint, bool hadSaved) override {
        std::lock_guard lock(m_mutex);
        m_asked = fingerprint;
        m_hadSaved = hadSaved;
        ++askCount;
    }
    void pinSSHHostKey(const QByteArray& fingerprint) override {
        std::lock_guard lock(m_mutex);
        m_pinned = fingerprint;
    }

    // What the connect thread does once its stream opened.
    void streamOpened() {
        isConnected = true;
        connecting = false;
    }
    // Mirrors the controller ending a session: the disconnection is marked as expected and both
    // states are cleared. The tunnel reads all three through wasExpectingDisconnection,
    // isConnecting and connected.
    void end() {
        expecting = true;
        connecting = false;
        isConnected = false;
    }
    std::string received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    std::vector<std::string> errors() const {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    QByteArray asked() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    bool hadSaved() const {
        std::lock_guard lock(m_mutex);
        return m_hadSaved;
    }
    QByteArray pinned() const {
        std::lock_guard lock(m_mutex);
        return m_pinned;
    }
    // The session's own socket to the loopback listener: the end of the stream the tunnel
    // closes when the desktop closes its end.
    bool loopbackClosedByTunnel() const {
        // A 5 s receive timeout bounds the wait. recv returns 0 only on an orderly close, so a
        // timeout, an error or a stray byte all give false.
        char byte;
        timeval timeout{5, 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return ::recv(m_socket, &byte, 1, 0) == 0;
    }

    // These fields are atomics because the tests and the tunnel's thread read and write them
    // without m_mutex. connecting starts true because a session begins in its connecting state.
    std::atomic<int> startCount{0};
    std::atomic<int> askCount{0};
    std::atomic<int> progressSteps{0};
    std::atomic<bool> streamOpen{false};
    std::atomic<bool> incorrectSSHPassword{false};
    std::atomic<bool> invalidServer{false};
    std::atomic<bool> expecting{false};
    std::atomic<bool> connecting{true};
    std::atomic<bool> isConnected{false};

private:
    std::shared_ptr<ServerInfo> m_record;
    uint16_t m_loopbackPort;
    // Stays -1 until startConnectThread runs; the destructor closes it only if it was opened.
    int m_socket = -1;
    mutable std::mutex m_mutex;
    std::string m_received;
    std::vector<std::string> m_errors;
    QByteArray m_asked;
    bool m_hadSaved = false;
    QByteArray m_pinned;
};

std::shared_ptr<ServerInfo> sshRecord(int sshPort, int desktopPort, const QByteArray& pin,
                                      const char* password = kPassword) {
    auto record = std::make_shared<ServerInfo>();
    record->setName(QStringLiteral("tunnelled"));
    record->setAddress(QStringLiteral("127.0.0.1"));
    record->setPort(desktopPort);
    record->setSshEnabled(true);
    record->setSshHost(QStringLiteral("127.0.0.1:%1").arg(sshPort));
    record->setSshUsername(QString::fromLatin1(kUser));
    record->setSshPassword(Secret(password));
    record->setSshOldFingerPrint(pin);
    return record;
}

class SshTunnelTest : public ::testing::Test {
protected:
    // Replaces session with a new fake. A test that needs an earlier session afterwards keeps its
    // own shared pointer to it.
    void start(std::shared_ptr<ServerInfo> record) {
        session = std::make_shared<FakeSession>(std::move(record), loopbackPort);
        manager.startTunnel(session);
    }
    // Ends the session the way the controller does and waits for the SSH thread to go.
    void endSession() {
        // session is null if a test ended before start, and TearDown still calls this.
        if (session)
            session->end();
        // The wait ends only when the manager reports no running SSH thread, so the next case or
        // test starts with none left over.
        EXPECT_TRUE(runUntil([&] { return manager.runningThreadCount() == 0; }));
    }
    void TearDown() override { endSession(); }

    // loopbackPort is declared before manager, so it is already chosen when manager is constructed
    // with it.
    uint16_t loopbackPort = static_cast<uint16_t>(test::freeLoopbackPort());
    SSHManager manager{loopbackPort};
    std::shared_ptr<FakeSession> session;
};

TEST_F(SshTunnelTest, MegabyteThroughTheChannelArrivesByteForByte) {
    Sshd sshd;
    ASSERT_GT(sshd.port(), 0);
    LocalServer echo(LocalServer::Mode::Echo);
    start(sshRecord(sshd.port(), echo.port(), sshd.fingerprint()));
    // streamOpen means the tunnel signed in and listened, and that the fake's connect to that
    // listener succeeded.
    ASSERT_TRUE(runUntil([&] { return session->streamOpen.load(); })) << sshd.log();
    EXPECT_EQ(0, session->askCount.load()) << "the pinned key matched";
    // One call to didUpdateExternalConnectionInfo is expected per start.
    EXPECT_EQ(1, session->progressSteps.load()) << "the port-key step";
    session->streamOpened();

    // Bytes handed over before the channel opens are dropped, as the session expects.
    manager.sendData(*session, {'x'});
    // openChannel succeeds only once the session reports it is connected, which is why
    // streamOpened() is called first.
    ASSERT_TRUE(manager.openChannel(*session)) << sshd.log();

    std::vector<uint8_t> sent(1 << 20);
    // A fixed seed makes a failing run send the same bytes again.
    std::mt19937 random(7);
    std::generate(sent.begin(), sent.end(), [&] { return static_cast<uint8_t>(random()); });
    // Blocks of many sizes, in order, from the one byte of a key press to more than a window.
    std::size_t offset = 0;
    // Each size is size*3 % 300007 + 1, which gives 1, 4, 13, 40, …, 265720, 197147, 291435. By
    // then 887156 bytes have gone, so the next block is cut by min to the 161420 bytes left.
    for (std::size_t size = 1; offset < sent.size(); size = size * 3 % 300'007 + 1) {
        const std::size_t n = std::min(size, sent.size() - offset);
        manager.sendData(*session,
                         std::vector<uint8_t>(sent.begin() + static_cast<long>(offset),
                                              sent.begin() + static_cast<long>(offset + n)));
        offset += n;
    }
    // Waiting for at least the sent length, then requiring an exact length, means an x that leaked
    // through before the channel opened would show up as one extra byte.
    ASSERT_TRUE(runUntil([&] { return session->received().size() >= sent.size(); }))
        << session->received().size() << " bytes came back";
    const std::string received = session->received();
    ASSERT_EQ(sent.size(), received.size());
    EXPECT_EQ(0, std::memcmp(sent.data(), received.data(), sent.size()));
    EXPECT_TRUE(session->errors().empty());
}

// Two sessions in a row, the first ending while the second starts: its connect thread may still
// ask for its channel or send queued input after the second session's tunnel has taken over.
// None of that reaches the second tunnel, whose channel carries its own session's bytes only.
TEST_F(SshTunnelTest, AnEndingSessionNeverReachesTheNextSessionsTunnel) {
    Sshd sshd;
    ASSERT_GT(sshd.port(), 0);
    LocalServer firstDesktop(LocalServer::Mode::Echo);
    LocalServer secondDesktop(LocalServer::Mode::Echo);
    start(sshRecord(sshd.port(), firstDesktop.port(), sshd.fingerprint()));
    // Keeps the first session alive, and reachable for checks, after start() replaces session.
    const std::shared_ptr<FakeSession> first = session;
    ASSERT_TRUE(runUntil([&] { return first->streamOpen.load(); }))
        << testing::PrintToString(first->errors()) << sshd.log();
    first->streamOpened();
    ASSERT_TRUE(manager.openChannel(*first));
    manager.sendData(*first, {'1'});
    ASSERT_TRUE(runUntil([&] { return first->received() == "1"; })) << first->received();

    // The second session starts while the first one's tunnel is still up.
    start(sshRecord(sshd.port(), secondDesktop.port(), sshd.fingerprint()));
    const std::shared_ptr<FakeSession> second = session;
    ASSERT_TRUE(runUntil([&] { return second->streamOpen.load(); }))
        << testing::PrintToString(second->errors()) << sshd.log();
    second->streamOpened();
    // Once the second tunnel has taken over, the first session can no longer open a channel.
    EXPECT_FALSE(manager.openChannel(*first)) << "the first session took the second's channel";
    ASSERT_TRUE(manager.openChannel(*second));
    manager.sendData(*first, {'x'});
    manager.sendData(*second, {'2'});
    // Bytes are written in the order handed over: a stray x would come back before the 2.
    ASSERT_TRUE(runUntil([&] { return !second->received().empty(); }));
    // Exactly "2": a stray x written first would have made the string start with x.
    EXPECT_EQ("2", second->received());
    EXPECT_EQ("1", first->received());
    EXPECT_TRUE(second->errors().empty());
    // TearDown ends only the current session, so the first is ended here too; otherwise its thread
    // could keep the running thread count above zero.
    first->end();
}

TEST_F(SshTunnelTest, DesktopClosingItsEndClosesTheSessionStream) {
    Sshd sshd;
    LocalServer closing(LocalServer::Mode::CloseAtOnce);
    start(sshRecord(sshd.port(), closing.port(), sshd.fingerprint()));
    ASSERT_TRUE(runUntil([&] { return session->streamOpen.load(); })) << sshd.log();
    session->streamOpened();
    ASSERT_TRUE(manager.openChannel(*session));
    // The CloseAtOnce desktop ends the forwarded connection as soon as the channel opens, and the
    // tunnel must then close the fake's loopback socket within the 5 s timeout.
    EXPECT_TRUE(session->loopbackClosedByTunnel());
}

TEST_F(SshTunnelTest, HostKeyThatDiffersFromThePinAsksTheUser) {
    Sshd sshd;
    LocalServer echo(LocalServer::Mode::Echo);
    const QByteArray real = sshd.fingerprint();
    ASSERT_EQ(16, real.size());
    QByteArray changed = real;
    // Flipping the lowest bit of the first byte makes a pin that differs from the real key by a
    // single bit.
    changed[0] = static_cast<char>(changed[0] ^ 1);
    const struct {
        const char* why;
        QByteArray pin;
        bool hadSaved;
        bool accept;
    } kCases[] = {
        {"first sight, accepted", {}, false, true},
        {"changed key, rejected", changed, true, false},
        {"changed key, accepted", changed, true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // Every case starts a new session on the same manager and ends it before the next case, so
        // each waits for exactly one question.
        start(sshRecord(sshd.port(), echo.port(), c.pin));
        ASSERT_TRUE(runUntil([&] { return session->askCount.load() == 1; })) << sshd.log();
        EXPECT_EQ(real, session->asked());
        EXPECT_EQ(c.hadSaved, session->hadSaved());
        if (c.accept) {
            // Accepting resumes sign-in, and the stream then opens. The accepted key reaches
            // pinSSHHostKey, whereas a rejected key never gets there.
            manager.acceptHostKey(*session);
            ASSERT_TRUE(runUntil([&] { return session->streamOpen.load(); }));
            EXPECT_EQ(real, session->pinned());
        } else {
            // Reject (or escape) ends the session: nothing signs in, nothing listens.
            endSession();
            // No call to startConnectThread, no pin and no listener on the loopback port.
            EXPECT_EQ(0, session->startCount.load());
            EXPECT_TRUE(session->pinned().isEmpty());
            EXPECT_FALSE(test::isListening(loopbackPort));
        }
        EXPECT_TRUE(session->errors().empty());
        endSession();
    }
}

TEST_F(SshTunnelTest, WrongPasswordSetsTheFlagThatReopensTheSSHSettings) {
    Sshd sshd;
    // The desktop port is never reached, because sign-in fails first.
    start(sshRecord(sshd.port(), 3389, sshd.fingerprint(), "not-the-password"));
    ASSERT_TRUE(runUntil([&] { return !session->errors().empty(); })) << sshd.log();
    // Exactly one error with the wrong-password text. incorrectSSHPassword is set while
    // invalidServer stays false.
    EXPECT_EQ(std::vector<std::string>{SSHTunnel::kWrongSSHPasswordText}, session->errors());
    EXPECT_TRUE(session->incorrectSSHPassword.load());
    EXPECT_FALSE(session->invalidServer.load());
    EXPECT_EQ(0, session->startCount.load());
}

TEST_F(SshTunnelTest, KeyboardInteractiveAnswersThePasswordPrompt) {
    Sshd sshd("keyboard-interactive");
    start(sshRecord(sshd.port(), 3389, sshd.fingerprint()));
    ASSERT_TRUE(runUntil([&] { return session->streamOpen.load(); })) << sshd.log();
    EXPECT_TRUE(runUntil([&] {
        // The sshd log line is the server's own proof that keyboard-interactive sign-in succeeded
        // through PAM.
        return sshd.log().find("Accepted keyboard-interactive/pam") != std::string::npos;
    })) << sshd.log();
}

TEST_F(SshTunnelTest, KeyboardInteractiveWithAWrongPasswordSaysSo) {
    Sshd sshd("keyboard-interactive");
    start(sshRecord(sshd.port(), 3389, sshd.fingerprint(), "not-the-password"));
    ASSERT_TRUE(runUntil([&] { return !session->errors().empty(); })) << sshd.log();
    EXPECT_EQ(std::vector<std::string>{SSHTunnel::kWrongKeyboardPasswordText}, session->errors());
    // Keyboard-interactive has its own error text and leaves incorrectSSHPassword false.
    EXPECT_FALSE(session->incorrectSSHPassword.load());
}

TEST_F(SshTunnelTest, NoUsableMethodShowsNothingAndDoesNotListen) {
    Sshd sshd("publickey");
    start(sshRecord(sshd.port(), 3389, sshd.fingerprint()));
    // sshd logs the connection's end once the tunnel has freed its session.
    ASSERT_TRUE(runUntil([&] {
        return sshd.log().find("Connection closed") != std::string::npos ||
               sshd.log().find("Disconnected from") != std::string::npos;
    })) << sshd.log();
    EXPECT_TRUE(session->errors().empty());
    EXPECT_EQ(0, session->startCount.load());
    EXPECT_FALSE(test::isListening(loopbackPort));
}

TEST_F(SshTunnelTest, UnreachableSSHServer) {
    // Nothing listens on closedPort, so the TCP connect itself fails.
    const int closedPort = test::freeLoopbackPort();
    start(sshRecord(closedPort, 3389, {}));
    ASSERT_TRUE(runUntil([&] { return !session->errors().empty(); }));
    EXPECT_EQ(std::vector<std::string>{SSHTunnel::kCouldNotConnectText}, session->errors());
}

TEST_F(SshTunnelTest, NotAnSSHServer) {
    LocalServer closing(LocalServer::Mode::CloseAtOnce);
    // The CloseAtOnce server accepts TCP but never sends an SSH banner, so startup fails. Only the
    // first error is checked.
    start(sshRecord(closing.port(), 3389, {}));
    ASSERT_TRUE(runUntil([&] { return !session->errors().empty(); }));
    EXPECT_EQ(SSHTunnel::kStartupFailedText, session->errors().front());
    EXPECT_TRUE(session->invalidServer.load());
}

TEST_F(SshTunnelTest, LoopbackListenerTakesOnlyTheSessionsOwnConnection) {
    Sshd sshd;
    LocalServer echo(LocalServer::Mode::Echo);
    auto record = sshRecord(sshd.port(), echo.port(), sshd.fingerprint());
    // Another program on this machine connects first: it is closed at once, and the session's own
    // connection still gets in afterwards.
    std::string otherOutput;
    int otherStatus = -1;
    // Probe runs beforeOwn ahead of the real connect, so another client reaches the loopback
    // listener first.
    class Probe : public FakeSession {
    public:
        using FakeSession::FakeSession;
        std::function<void()> beforeOwn;
        void startConnectThread() override {
            beforeOwn();
            FakeSession::startConnectThread();
        }
    };
    auto probe = std::make_shared<Probe>(record, loopbackPort);
    probe->beforeOwn = [&] {
        // The script connects, then waits up to 10 s for one byte and prints how many it got,
        // printing 0 also on a reset. It runs synchronously inside startConnectThread, so the
        // session's own connect comes only after it finishes.
        otherStatus = test::runCommand({"/usr/bin/python3", "-c",
                                        "import socket,sys\n"
                                        "s=socket.create_connection(('127.0.0.1'," +
                                            std::to_string(loopbackPort) +
                                            "))\n"
                                            "s.settimeout(10)\n"
                                            "try:\n  print(len(s.recv(1)))\n"
                                            "except ConnectionResetError:\n  print(0)\n"},
                                       &otherOutput, std::chrono::seconds(20));
    };
    session = probe;
    manager.startTunnel(session);
    ASSERT_TRUE(runUntil([&] { return session->streamOpen.load(); })) << sshd.log();
    EXPECT_EQ(0, otherStatus);
    EXPECT_EQ("0\n", otherOutput) << "the other program's connection was closed unread";
    session->streamOpened();
    EXPECT_TRUE(manager.openChannel(*session));

    std::string listening;
    test::runCommand({"ss", "-ltnH", "sport = :" + std::to_string(loopbackPort)}, &listening);
    EXPECT_NE(std::string::npos, listening.find("127.0.0.1:" + std::to_string(loopbackPort)))
        << listening;
}

TEST_F(SshTunnelTest, ListenerWaitsForAnEarlierTunnelToLetGoOfThePort) {
    Sshd sshd;
    LocalServer echo(LocalServer::Mode::Echo);
    // Another listener holds the port until this tunnel has signed in.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(loopbackPort);
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(holder, 1));
    start(sshRecord(sshd.port(), echo.port(), sshd.fingerprint()));
    // The holder is closed only after sshd logs the password sign-in, so the tunnel already wants
    // the port while it is taken. The stream opening afterwards, with no error, shows that the
    // tunnel got the port once it was freed.
    ASSERT_TRUE(runUntil([&] {
        return sshd.log().find("Accepted password") != std::string::npos;
    })) << sshd.log();
    ::close(holder);
    ASSERT_TRUE(runUntil([&] { return session->streamOpen.load(); }));
    session->streamOpened();
    EXPECT_TRUE(manager.openChannel(*session));
    EXPECT_TRUE(session->errors().empty());
}

TEST(SshSessionRules, KeyboardInteractiveAnswersOnlyOneHiddenPrompt) {
    using Prompt = SSHSession::Prompt;
    // Each Prompt holds its text and whether the answer echoes. In these cases only a single
    // non-echoing prompt gets the password, at index 0.
    const struct {
        const char* why;
        std::vector<Prompt> prompts;
        std::optional<std::size_t> answered;
    } kCases[] = {
        {"the one hidden password prompt", {{"Password: ", false}}, 0},
        {"a prompt that echoes is not a password prompt", {{"Login: ", true}}, std::nullopt},
        {"two prompts: neither gets the password",
         {{"Password: ", false}, {"Verification code: ", false}},
         std::nullopt},
        {"an information round asks nothing", {}, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.answered, SSHSession::passwordPromptIndex(c.prompts));
    }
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
