// Two tunnel transports behind two NATs (network namespaces of the run, tests/peers/natlab.sh),
// each on a worker thread that entered its host's namespace: they can reach each other only
// through the addresses the STUN server saw, their server-reflexive candidates.
#include <future>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include "rendezvous/runtime/WorkerThread.h"
#include "rendezvous/tunnel/IceTransport.h"
#include "support/TestSupport.h"

namespace pellam::rendezvous {
namespace {

using namespace std::chrono_literals;
// Bounds every blocking worker send and every future wait below to 30,000 ms, so a stalled
// namespace or transport fails the test instead of hanging it.
constexpr Millis kBound{30'000};

// Runs natlab.sh start in a temporary directory and reads from its output the process id, STUN
// address and STUN port; on a non-zero exit it keeps the output as the skip reason, and the
// destructor stops the lab by that process id.
class NatLab {
public:
    // The name is "pn" plus the process id modulo 100000, e.g. pid 1234567 gives "pn34567"; the
    // host namespaces are derived from it by host().
    NatLab() : m_name("pn" + std::to_string(getpid() % 100000))
    {
        std::string out;
        if (test::runCommand({"sh", test::sourcePath("tests/peers/natlab.sh"), "start", m_dir.path(), m_name}, &out,
                             std::chrono::seconds(60)) == 0) {
            // Reads whitespace-separated pid, STUN IP and port in that order; the lab counts as up
            // only if a positive pid was read.
            std::istringstream in(out);
            in >> m_pid >> m_stunIp >> m_stunPort;
        } else {
            m_reason = out;
        }
    }
    ~NatLab()
    {
        if (m_pid > 0)
            test::runCommand({"sh", test::sourcePath("tests/peers/natlab.sh"), "stop", std::to_string(m_pid), m_name});
    }
    bool isUp() const { return m_pid > 0; }
    const std::string& reason() const { return m_reason; }
    // host('a') gives the name plus "-a", e.g. "pn34567-a", the namespace name that Host::enter
    // opens under /run/netns.
    std::string host(char which) const { return m_name + "-" + which; }
    // Only the STUN fields are filled from the lab; every other PortConfiguration member keeps its
    // default.
    PortConfiguration ports() const
    {
        PortConfiguration config;
        config.stunIp = m_stunIp;
        config.stunPort = static_cast<uint16_t>(m_stunPort);
        return config;
    }

private:
    test::TempDir m_dir;
    std::string m_name;
    int m_pid = -1;
    std::string m_stunIp;
    int m_stunPort = 0;
    std::string m_reason;
};

// One host: a worker thread inside the host's namespace with its transport.
struct Host {
    // Destroys the transport on the worker thread, where it was created and used, before the
    // members (and the worker last of them) are destroyed.
    ~Host()
    {
        worker.send([this] { transport.reset(); }, kBound);
    }
    // The namespace file is opened here, but setns runs on the worker, so only that thread enters
    // the namespace; returns false if the open or setns fails, and the descriptor is closed only
    // after the send that uses it returns.
    bool enter(const std::string& ns)
    {
        const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        bool entered = false;
        worker.start();
        worker.send([&] { entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0; }, kBound);
        if (fd >= 0)
            close(fd);
        return entered;
    }
    // Builds the transport on the worker with its context; both callbacks are installed before
    // startGathering, and the promises they fulfil are awaited from the test thread.
    void start(IceTransport::Role role, const PortConfiguration& config)
    {
        worker.send(
            [&] {
                transport = std::make_unique<IceTransport>(worker.context(), role, config);
                transport->onGatheringDone = [this] { gathered.set_value(); };
                transport->setEventHandler([this](ByteStream* stream, int events, int) {
                    // opened guards the promise, since setting a std::promise twice throws.
                    if ((events & SE_OPEN) && !opened) {
                        opened = true;
                        open.set_value();
                    }
                    // Reads on an open event as well as on read events.
                    if (events & (SE_OPEN | SE_READ))
                        drain(stream);
                });
                transport->startGathering();
            },
            kBound);
    }
    // Reads until read stops returning Success, appending to received; the completion promise
    // fires once, when received first reaches expected.
    void drain(ByteStream* stream)
    {
        char buffer[16384];
        std::size_t n = 0;
        while (stream->read(buffer, sizeof buffer, &n, nullptr) == StreamResult::Success)
            received.append(buffer, n);
        if (received.size() >= expected && !done) {
            done = true;
            complete.set_value();
        }
    }

    WorkerThread worker;
    std::unique_ptr<IceTransport> transport;
    std::promise<void> gathered;
    std::promise<void> open;
    std::promise<void> complete;
    bool opened = false;
    bool done = false;
    std::string received;
    // SIZE_MAX keeps drain from completing before the test sets the real size.
    std::size_t expected = SIZE_MAX;
};

TEST(NatTraversal, HostsBehindTwoNatsConnectThroughServerReflexiveCandidates)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    NatLab lab;
    if (!lab.isUp())
        GTEST_SKIP() << "network namespaces or iptables unavailable: " << lab.reason();
    Host device;
    Host computer;
    ASSERT_TRUE(device.enter(lab.host('a')));
    ASSERT_TRUE(computer.enter(lab.host('b')));
    device.start(IceTransport::Role::Controlling, lab.ports());
    computer.start(IceTransport::Role::Controlled, lab.ports());
    // Local parameters are read only after both sides finished gathering, so their
    // server-reflexive candidates from the STUN server are present.
    ASSERT_EQ(device.gathered.get_future().wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(computer.gathered.get_future().wait_for(kBound), std::future_status::ready);

    IceParameters fromDevice, fromComputer;
    device.worker.send([&] { fromDevice = device.transport->localParameters(); }, kBound);
    computer.worker.send([&] { fromComputer = computer.transport->localParameters(); }, kBound);
    auto hasSrflx = [](const IceParameters& p) {
        return std::any_of(p.candidates.begin(), p.candidates.end(),
                           [](const IceCandidate& c) { return c.type == "srflx"; });
    };
    ASSERT_TRUE(hasSrflx(fromDevice));
    ASSERT_TRUE(hasSrflx(fromComputer));
    // Set before the remote parameters are exchanged, so the computer completes at exactly 262,144
    // bytes.
    computer.expected = 256 * 1024;
    // Each side gets the other's candidates; the device is the controlling side, so the test waits
    // for its open event only.
    device.worker.send([&] { device.transport->setRemoteParameters(fromComputer); }, kBound);
    computer.worker.send([&] { computer.transport->setRemoteParameters(fromDevice); }, kBound);
    ASSERT_EQ(device.open.get_future().wait_for(kBound), std::future_status::ready);

    IceTransport::SelectedPair pair;
    device.worker.send([&] { pair = device.transport->selectedPair(); }, kBound);
    // The host addresses are not routed to each other: only the NATs' mappings connect them.
    EXPECT_NE(pair.remoteType, "host");

    const std::string payload(256 * 1024, 'n');
    std::size_t sent = 0;
    std::promise<void> written;
    device.worker.send(
        [&] {
            // Writes from the current offset until everything is sent or write returns anything
            // but Success; the handler below runs it again on later stream events to resume.
            auto pump = [&] {
                std::size_t n = 0;
                while (sent < payload.size() &&
                       device.transport->write(payload.data() + sent, payload.size() - sent, &n, nullptr) ==
                           StreamResult::Success)
                    sent += n;
            };
            // Replaces the device's earlier handler, so from here on the device only writes and no
            // longer drains reads.
            device.transport->setEventHandler([pump](ByteStream*, int, int) { pump(); });
            pump();
        },
        kBound);
    // complete is set only once the computer has received at least the 262,144 bytes.
    ASSERT_EQ(computer.complete.get_future().wait_for(kBound), std::future_status::ready);
    std::string received;
    // received is copied on the computer's worker, the thread that appends to it.
    computer.worker.send([&] { received = computer.received; }, kBound);
    EXPECT_EQ(received, payload);
}

}  // namespace
}  // namespace pellam::rendezvous
