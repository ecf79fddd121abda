// The ports that one tunnel's connectivity checks go to, counted as the checks leave: a peer that
// names a few server-reflexive candidates, far enough apart that no two of their prediction cycles
// meet, draws checks to its own ports and to at most JingleSession::kMaxPredictedCandidates
// predicted ones, however many each candidate's cycle holds (95). With the at most
// kMaxRemoteCandidates candidates a session takes from its peer, a session's checks go to at most
// 64 + 96 ports.
//
// The session runs on a thread of its own in a network namespace of its own, where a raw socket
// sees every check and nothing of the machine's other traffic.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <glib-unix.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rendezvous/TunnelRig.h"
#include "rendezvous/tunnel/JingleMessage.h"
#include "rendezvous/tunnel/TunnelSessionClient.h"

namespace pellam::rendezvous {
namespace {

using namespace std::chrono_literals;

const char* const kDevice = "alice@xmpp.test/rdp_device";
const char* const kCompanion = "alice@xmpp.test/srv_rdp_1";
// Where the peer says it is: loopback, answered by nobody, so that every check fails in the end.
const char* const kPeerAddress = "127.0.0.2";
constexpr uint16_t kReflexive = 4;
constexpr uint32_t kStunCookie = 0x2112A442;

// Moves the calling thread into a new network namespace with its loopback up; the reason when it
// cannot (no CAP_SYS_ADMIN or CAP_NET_ADMIN here).
std::string enterOwnNetwork() {
    if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::snprintf(loopback.ifr_name, IFNAMSIZ, "lo");
    const bool up = ioctl(fd, SIOCGIFFLAGS, &loopback) == 0 &&
                    (loopback.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &loopback) == 0);
    close(fd);
    return up ? std::string() : std::string("loopback not up: ") + strerror(errno);
}

// The destination ports of the STUN packets to kPeerAddress that a raw socket sees, read as they
// come on the loop's context.
class CheckCounter {
public:
    explicit CheckCounter(GMainContext* context)
        : m_fd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP)) {
        if (m_fd < 0)
            return;
        m_source = g_unix_fd_source_new(m_fd, G_IO_IN);
        g_source_set_callback(m_source, G_SOURCE_FUNC(&CheckCounter::onReadable), this, nullptr);
        g_source_attach(m_source, context);
    }
    ~CheckCounter() {
        if (m_source) {
            g_source_destroy(m_source);
            g_source_unref(m_source);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    const std::set<uint16_t>& ports() {
        drain();
        return m_ports;
    }

private:
    static gboolean onReadable(gint, GIOCondition, gpointer self) {
        static_cast<CheckCounter*>(self)->drain();
        return G_SOURCE_CONTINUE;
    }
    void drain() {
        uint8_t packet[2048];
        in_addr peer{};
        inet_pton(AF_INET, kPeerAddress, &peer);
        for (ssize_t n; (n = recv(m_fd, packet, sizeof packet, 0)) > 0;) {
            const std::size_t ip = (packet[0] & 0x0f) * 4u;  // the IPv4 header's length
            if (static_cast<std::size_t>(n) < ip + 8 + 8 || std::memcmp(packet + 16, &peer, 4) != 0)
                continue;
            uint32_t cookie;
            std::memcpy(&cookie, packet + ip + 8 + 4, 4);
            if (ntohl(cookie) == kStunCookie)
                m_ports.insert(static_cast<uint16_t>(packet[ip + 2] << 8 | packet[ip + 3]));
        }
    }

    int m_fd;
    GSource* m_source = nullptr;
    std::set<uint16_t> m_ports;
};

IceCandidate reflexive(uint16_t port, uint32_t priority) {
    IceCandidate c;
    c.foundation = "srflx" + std::to_string(port);
    c.id = c.foundation;
    c.ip = kPeerAddress;
    c.port = port;
    c.priority = priority;
    c.type = "srflx";
    return c;
}

TEST(TunnelCheckedPorts, PredictionAddsNoMoreThanItsBoundWhateverTheReflexiveCandidates) {
    std::string skipped;
    std::thread network([&] {
        skipped = enterOwnNetwork();
        if (!skipped.empty())
            return;
        test::ContextLoop loop;
        CheckCounter checks(loop.context());
        if (!checks.isOpen()) {
            skipped = std::string("no raw socket: ") + strerror(errno);
            return;
        }
        test::FixedPortAllocator allocator(test::loopbackPorts());
        test::TestSignalling signalling(loop);
        test::Endpoint* device = signalling.add(kDevice, &allocator);
        test::Endpoint* peer = signalling.add(kCompanion, &allocator);
        std::unique_ptr<JingleSession> offered;  // held by the peer, which answers by hand
        peer->manager.SignalSessionCreate.connect(
            peer, [&](JingleSession* s) { offered = peer->manager.TakeIncoming(s); });

        std::unique_ptr<JingleSession> session =
            device->manager.CreateSession(Jid(kCompanion), kTunnelDescription);
        bool ended = false;
        session->setEventHandler(
            [&](ByteStream*, int events, int) { ended |= (events & SE_CLOSE) != 0; });
        ASSERT_TRUE(loop.runUntil([&] { return offered != nullptr; }));

        JingleMessage answer;
        answer.action = "session-accept";
        answer.sid = session->id();
        answer.initiator = Jid(kDevice);
        answer.responder = Jid(kCompanion);
        answer.description = kTunnelDescription;
        answer.hasTransport = true;
        answer.transport.ufrag = "peerufrag";
        answer.transport.pwd = "peer-password-of-ice-0001";
        for (uint16_t i = 0; i < kReflexive; ++i)
            answer.transport.candidates.push_back(
                reflexive(static_cast<uint16_t>(20000 + 96 * i), 1694498815 - i));
        answer.endOfCandidates = true;
        peer->manager.Send(Jid(kDevice), answer, answer.sid);

        // Every check failed once no candidate can come any more: the session ends.
        ASSERT_TRUE(loop.runUntil([&] { return ended; }, 180s));
        const std::set<uint16_t>& ports = checks.ports();
        EXPECT_LE(ports.size(), kReflexive + JingleSession::kMaxPredictedCandidates);
        EXPECT_GT(ports.size(), kReflexive) << "prediction added none";
    });
    network.join();
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace pellam::rendezvous
