// A stranger on the chat server against the device and its computer. Bob, another account that
// knows both full JIDs, sends them the stanzas richest in elements that the server lets through
// (Jingle transport-info with 1,000 and with 5,000 candidates, stanzas of small elements up to the
// server's stanza limit): while both sign in, and again while a tunnel between them carries an
// RDP-sized stream. Both stay signed in on the one stream they signed in with, the tunnel carries
// every byte, the computer's memory stays bounded, and bob gets one error for each of his
// requests.
#include "rendezvous/stranger_stanzas.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rendezvous/companion_peer.h"
#include "rendezvous/companion_rig.h"
#include "rendezvous/connect_xmpp_peer.h"
#include "rendezvous/intruder_peer.h"
#include "support/AddressSanitizer.h"

namespace pellam::rendezvous {
namespace {

using test::IntruderPeer;
using test::Prosody;

const char* const kAccount = "alice@xmpp.test";
const char* const kDevice = "alice@xmpp.test/rdp_device";
const char* const kComputer = "alice@xmpp.test/srv_rdp_1";

// Sends bob's stanzas to one resource, the requests with ids that start with prefix (added to
// requests), then a ping, so that bob never runs far ahead of what the resource has read; false
// when the ping went unanswered.
bool sendRound(IntruderPeer& bob, const std::string& to, const std::string& prefix,
               std::vector<std::string>* requests) {
    const std::string first = prefix + "-" + std::to_string(requests->size());
    requests->insert(requests->end(), {first + "-1000", first + "-5000", first + "-small"});
    bob.send(*test::candidateFlood(to, first + "-1000", 1000));
    bob.send(*test::candidateFlood(to, first + "-5000", 5000, true));
    // Just under the limit as sent: what the server adds on the way is the receiver's to bear.
    bob.send(*test::smallElements(to, first + "-small", test::kServerStanzaLimit - 256));
    bob.send(*test::smallElements(to, "", test::kServerStanzaLimit - 256));
    return bob.ping(to, first + "-ping");
}

// Writes n bytes through a connected socket and reads them back; true when all came back as sent.
bool echoes(int fd, std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i * 13 + i / 509);
    std::string in;
    std::size_t sent = 0;
    while (in.size() < n) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < n ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 30'000) <= 0)
            return false;  // a hang guard only
        if ((p.revents & POLLOUT) && sent < n) {
            const ssize_t w = send(fd, out.data() + sent, std::min<std::size_t>(n - sent, 16384),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0)
                sent += static_cast<std::size_t>(w);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            const ssize_t r = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN))
                return false;
            if (r > 0)
                in.append(buffer, static_cast<std::size_t>(r));
        }
    }
    return in == out;
}

#ifndef PELLAM_ASAN  // whose quarantine keeps what is freed
// What the test companion may hold at its peak (about 23 MiB here, in a build without sanitizers).
constexpr long kComputerMemoryKiB = 40 * 1024;

// The peak of a process's resident memory, in KiB.
long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
#endif

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(StrangerStanzas, NeitherSignInNorTunnelEndsAndEachRequestGetsOneError) {
    test::CompanionRig rig;
    ASSERT_TRUE(rig.isRunning());
    IntruderPeer bob(rig.prosody);
    ASSERT_TRUE(bob.waitForSignIn());

    // While the computer and the device sign in, bob sends to both, round after round.
    std::atomic<bool> spraying{true};
    std::vector<std::string> ignored;
    std::thread spray([&] {
        while (spraying) {
            sendRound(bob, kComputer, "early-computer", &ignored);
            sendRound(bob, kDevice, "early-device", &ignored);
        }
    });
    std::vector<std::string> options = rig.companionOptions();
    options.insert(options.end(), {"--name", "Office", "--port", "3389"});
    test::CompanionPeer companion(kAccount, Prosody::kPassword, "srv_rdp_1", options);
    test::ConnectXmppPeer device(rig.deviceSettings());
    device.xmpp().SetTunnelTransport(false, {"127.0.0.1"});
    device.xmpp().XmppLogin(kAccount, "rdp_device", SecretBytes(Prosody::kPassword));
    EXPECT_EQ(device.waitFor("sign-on"), "sign-on");
    EXPECT_TRUE(companion.waitForLine("signed-on")) << companion.log();
    device.xmpp().XmppGetServerInfo(Jid(kComputer));
    const std::string info = device.waitFor("info");
    // Once both are signed in, a round more reaches each of them whole.
    std::vector<std::string> more;
    EXPECT_TRUE(sendRound(bob, kComputer, "signed-in-computer", &more));
    EXPECT_TRUE(sendRound(bob, kDevice, "signed-in-device", &more));
    spraying = false;
    spray.join();
    EXPECT_EQ(
        info,
        "info alice@xmpp.test/srv_rdp_1 computertype=1 name=Office serverport=3389 sshenabled=no");

    // A tunnel carries bytes before bob's stanzas, while they come, and after.
    const int port =
        device.xmpp().CreateTunnelClient(HostAddress("127.0.0.1", 0), Jid(kComputer), nullptr).port;
    ASSERT_NE(port, 0);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_TRUE(echoes(fd, 1u << 20));
    std::vector<std::string> toComputer, toDevice;
    std::thread during([&] {
        sendRound(bob, kComputer, "tunnel-computer", &toComputer);
        sendRound(bob, kDevice, "tunnel-device", &toDevice);
    });
    EXPECT_TRUE(echoes(fd, 4u << 20));
    during.join();
    EXPECT_TRUE(echoes(fd, 1u << 20));

    // Both signed in once and never closed; the tunnel did not end before its connection did.
    const std::vector<std::string> lines = device.lines();
    close(fd);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("close", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("tunnel-ended", 0), std::string::npos) << line;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "sign-on"), 1);
    EXPECT_EQ(count(companion.log(), "signed-on"), 1) << companion.log();
    EXPECT_EQ(count(companion.log(), "closed"), 0) << companion.log();
#ifndef PELLAM_ASAN
    // Its stream parser holds 1 MiB at most; the rest is the program's own (under an emulator
    // the resident memory is the emulator's: its translated code grows with what runs).
    if (!test::ownProgramsEmulated()) {
        EXPECT_LT(peakResidentKiB(companion.pid()), kComputerMemoryKiB);
    }
#endif

    // Each request bob made while both were signed in got one answer, an error: the stanzas of
    // small elements are over the parser's budget, the candidates over it or over Jingle's count.
    const std::vector<std::string> received = bob.receivedFrom(Jid(kAccount));
    for (const std::vector<std::string>* requests : {&more, &toComputer, &toDevice}) {
        for (const std::string& id : *requests) {
            SCOPED_TRACE(id);
            EXPECT_EQ(std::count(received.begin(), received.end(), "iq error " + id), 1);
            const std::string answer = bob.answer(id);
            EXPECT_TRUE(answer.find("policy-violation") != std::string::npos ||
                        answer.find("bad-request") != std::string::npos)
                << answer;
        }
    }
}

}  // namespace
}  // namespace pellam::rendezvous
