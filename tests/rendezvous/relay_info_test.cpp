/*
 * Tests the relay information path: ParseExternalServices keeps the usable STUN and TURN entries
 * of a service discovery answer, ParseJingleInfo reads STUN hosts, relay hosts and a token,
 * PellamConnectionStats reports relay use and session time, and PellamPortAllocator hands each
 * session a PortConfiguration built from its STUN list and the services given through
 * SetExternalServices. The XML is built in memory with add(), and RecordingStats records each
 * report so that the tests compare the exact sequence.
 */
#include <gtest/gtest.h>

#include "rendezvous/ContextLoop.h"
#include "rendezvous/tunnel/PellamConnectionStats.h"
#include "rendezvous/tunnel/PellamPortAllocator.h"
#include "rendezvous/xmpp/ExternalServiceDiscoveryTask.h"
#include "rendezvous/xmpp/JingleInfoTask.h"

namespace pellam::rendezvous {
namespace {

// Appends a child element in the given namespace, sets each attribute in order and returns the
// child, so nested elements can be built in one call.
XmlElement* add(XmlElement* parent, const std::string& ns, const std::string& local,
                std::vector<std::pair<std::string, std::string>> attrs = {})
{
    XmlElement* e = parent->addChild(QName(ns, local));
    for (auto& [name, value] : attrs)
        e->setAttr(QName(name.c_str()), value);
    return e;
}

// Of the six entries only the first two are kept: the last four are dropped for a bad port, a
// missing host, an unknown type and an unknown transport.
TEST(ExternalServices, TheAnswersServicesAreCheckedAndKept)
{
    // As prosody's mod_turn_external answers, plus entries a server must not get through.
    XmlElement services(QName(NS_EXTDISCO, "services"));
    add(&services, NS_EXTDISCO, "service", {{"type", "stun"}, {"host", "127.0.0.1"}, {"port", "3478"}, {"transport", "udp"}});
    add(&services, NS_EXTDISCO, "service",
        {{"type", "turn"}, {"host", "turn.xmpp.test"}, {"port", "3478"}, {"transport", "udp"},
         {"username", "1700000000:alice"}, {"password", "c2VjcmV0"}, {"expires", "2023-11-14T22:13:20Z"},
         {"restricted", "1"}});
    add(&services, NS_EXTDISCO, "service", {{"type", "turn"}, {"host", "x"}, {"port", "0"}});        // bad port
    add(&services, NS_EXTDISCO, "service", {{"type", "turn"}, {"host", ""}, {"port", "3478"}});      // no host
    add(&services, NS_EXTDISCO, "service", {{"type", "ftp"}, {"host", "x"}, {"port", "21"}});        // not ours
    add(&services, NS_EXTDISCO, "service", {{"type", "turn"}, {"host", "x"}, {"port", "1"}, {"transport", "sctp"}});
    // The kept services stay in input order, which is why index 0 is the STUN entry and index 1
    // the TURN entry.
    const std::vector<ExternalService> found = ParseExternalServices(services);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].type, "stun");
    EXPECT_EQ(found[1].address, HostAddress("turn.xmpp.test", 3478));
    EXPECT_EQ(found[1].username, "1700000000:alice");
    // The password is held as SecretBytes and compared through its view.
    EXPECT_EQ(found[1].password.view(), "c2VjcmV0");

    XmlElement many(QName(NS_EXTDISCO, "services"));
    // Forty valid entries: the result is cut to kMaxServices, so this check holds only while that
    // limit is at most 40.
    for (int i = 0; i < 40; ++i)
        add(&many, NS_EXTDISCO, "service", {{"type", "stun"}, {"host", "h"}, {"port", "1"}});
    EXPECT_EQ(ParseExternalServices(many).size(), ExternalServiceDiscoveryTask::kMaxServices);
}

TEST(JingleInfo, StunAndRelayHostsAndTokenAreRead)
{
    XmlElement query(QName(NS_JINGLE_INFO, "query"));
    XmlElement* stun = add(&query, NS_JINGLE_INFO, "stun");
    add(stun, NS_JINGLE_INFO, "server", {{"host", "stun.example.test"}, {"udp", "19302"}});
    add(stun, NS_JINGLE_INFO, "server", {{"host", "no-port.example.test"}});  // skipped: no udp port
    // A UDP port of 70000 is outside the 16-bit range, so this server is dropped as well, and only
    // stun.example.test remains.
    add(stun, NS_JINGLE_INFO, "server", {{"host", "bad.example.test"}, {"udp", "70000"}});
    XmlElement* relay = add(&query, NS_JINGLE_INFO, "relay");
    add(relay, NS_JINGLE_INFO, "token")->addText("tok3n");
    // Only the relay's host name is kept in relayHosts; its UDP and TCP ports do not appear in the
    // results.
    add(relay, NS_JINGLE_INFO, "server", {{"host", "relay.example.test"}, {"udp", "19295"}, {"tcp", "19294"}});
    add(relay, NS_JINGLE_INFO, "server", {{"host", ""}});  // skipped: empty host

    std::string token;
    std::vector<std::string> relayHosts;
    std::vector<HostAddress> stunHosts;
    ASSERT_TRUE(JingleInfoTask::ParseJingleInfo(query, &token, &relayHosts, &stunHosts));
    EXPECT_EQ(token, "tok3n");
    EXPECT_EQ(relayHosts, std::vector<std::string>{"relay.example.test"});
    EXPECT_EQ(stunHosts, std::vector<HostAddress>{HostAddress("stun.example.test", 19302)});

    XmlElement other(QName("jabber:iq:roster", "query"));
    // A query in another namespace is refused with false.
    EXPECT_FALSE(JingleInfoTask::ParseJingleInfo(other, &token, &relayHosts, &stunHosts));
}

// Records each reported relay protocol and session time in call order, so a case can check both
// the count and the values.
struct RecordingStats : RelayStatsReporter {
    void StatRelayUsed(const std::string& protocol) override { relays.push_back(protocol); }
    void StatSessionTime(int seconds) override { times.push_back(seconds); }
    std::vector<std::string> relays;
    std::vector<int> times;
};

TEST(PellamConnectionStats, OneRelayReportForTheFirstConnectionAndTheSessionLength)
{
    struct Case {
        const char* what;
        std::vector<IceTransport::SelectedPair> connections;
        std::vector<std::string> relays;
        // Each case lists the selected pairs reported in turn; a relay at either end is reported
        // as its protocol and a direct pair as "none", and only the first pair is reported.
        int time;  // -1: no connection was writable
    };
    const Case cases[] = {
        {"never writable", {}, {}, -1},
        {"through a local relay", {{"relay", "host", "udp"}}, {"udp"}, 0},
        {"through the peer's relay", {{"host", "relay", "udp"}}, {"udp"}, 0},
        {"direct", {{"srflx", "host", "udp"}}, {"none"}, 0},
        {"a second connection reports nothing", {{"host", "host", "udp"}, {"relay", "relay", "udp"}}, {"none"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto shared = std::make_shared<RecordingStats>();
        RecordingStats& stats = *shared;
        {
            // The collector lives in an inner scope, so it is destroyed before the recorded values
            // are checked.
            PellamConnectionStats collector(shared);
            for (const auto& pair : c.connections)
                collector.CollectStatForConnectionChanged(pair);
            collector.CollectStatForSessionEnd();
        }
        EXPECT_EQ(stats.relays, c.relays);
        // Every case ends with exactly one session time: -1 when nothing became writable,
        // otherwise zero or more.
        ASSERT_EQ(stats.times.size(), 1u);
        if (c.time < 0)
            EXPECT_EQ(stats.times.front(), -1);
        else
            EXPECT_GE(stats.times.front(), 0);
    }
}

TEST(PellamPortAllocator, SessionsResolveTheFirstStunServerAndTakeTheServersTurnCredentials)
{
    test::ContextLoop loop;
    auto shared = std::make_shared<RecordingStats>();
    const RecordingStats& stats = *shared;
    // Two STUN servers are given; the session uses only the first, "localhost", resolved to
    // 127.0.0.1.
    PellamPortAllocator allocator(loop.context(), "alice@xmpp.test/rdp_device",
                                  {HostAddress("localhost", 3478), HostAddress("192.0.2.1", 3478)}, shared);
    std::vector<ExternalService> services(3);
    services[0] = ExternalService{"stun", HostAddress("127.0.0.1", 3478), "udp", "", SecretBytes()};
    services[1] = ExternalService{"turn", HostAddress("127.0.0.1", 3479), "udp", "1700000000:alice", SecretBytes("pw")};
    services[2] = ExternalService{"turn", HostAddress("127.0.0.1", 3479), "tcp", "1700000000:alice", SecretBytes("pw")};
    // One STUN entry and TURN over UDP and over TCP: only the UDP TURN entry becomes a relay.
    allocator.SetExternalServices(services);

    std::optional<PortConfiguration> got;
    {
        std::unique_ptr<PortAllocatorSession> session = allocator.CreateSession("s", "tunnel");
        // Copies the fields out, so the checks below can run after the session is gone.
        session->GetPortConfigurations([&](const PortConfiguration& config) {
            got.emplace();
            got->stunIp = config.stunIp;
            got->stunPort = config.stunPort;
            for (const RelayServer& relay : config.relays)
                got->relays.push_back(RelayServer{relay.ip, relay.port, relay.username, relay.password});
        });
        // The configuration arrives through the loop, so the loop runs for up to 10 s until the
        // callback has fired.
        ASSERT_TRUE(loop.runUntil([&] { return got.has_value(); }, std::chrono::seconds(10)));
        // Reports a host-to-host pair, which the stats record as "none" with one session time.
        session->OnConnectionStateChange({"host", "host", "udp"});
    }
    EXPECT_EQ(got->stunIp, "127.0.0.1");  // the first server, its name resolved
    EXPECT_EQ(got->stunPort, 3478);
    ASSERT_EQ(got->relays.size(), 1u);  // TURN over UDP only
    EXPECT_EQ(got->relays[0].username, "1700000000:alice");
    EXPECT_EQ(got->relays[0].password.view(), "pw");
    EXPECT_EQ(stats.relays, std::vector<std::string>{"none"});
    EXPECT_EQ(stats.times.size(), 1u);
}

TEST(PellamPortAllocator, ASessionAskedBeforeTheServerAnsweredWaitsForTheRelays)
{
    // No context, no STUN servers and no stats reporter: only the relay handling is exercised
    // here.
    PellamPortAllocator allocator(nullptr, "alice@xmpp.test/rdp_device", {}, nullptr);
    allocator.SetForceRelay(true);
    std::unique_ptr<PortAllocatorSession> early = allocator.CreateSession("s", "tunnel");
    std::unique_ptr<PortAllocatorSession> gone = allocator.CreateSession("t", "tunnel");
    std::vector<std::string> users;
    int ready = 0;
    early->GetPortConfigurations([&](const PortConfiguration& config) {
        ++ready;
        for (const RelayServer& relay : config.relays)
            users.push_back(relay.username);
    });
    gone->GetPortConfigurations([&](const PortConfiguration&) { ++ready; });
    gone.reset();  // a session that ended while waiting is not called
    EXPECT_EQ(ready, 0);  // without relays a relay-only transport could never connect

    // Setting the services calls the waiting session once, with the new TURN credentials.
    allocator.SetExternalServices(
        {ExternalService{"turn", HostAddress("127.0.0.1", 3479), "udp", "1700000000:alice", SecretBytes("pw")}});
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(users, std::vector<std::string>{"1700000000:alice"});

    // Once the server answered (here: with nothing), sessions start at once.
    allocator.SetExternalServices({});
    std::unique_ptr<PortAllocatorSession> late = allocator.CreateSession("u", "tunnel");
    // Once services have been set, even to an empty list, the callback runs before
    // GetPortConfigurations returns, so ready is already 2 on the next line.
    late->GetPortConfigurations([&](const PortConfiguration& config) {
        ++ready;
        EXPECT_TRUE(config.relays.empty());
    });
    EXPECT_EQ(ready, 2);
}

}  // namespace
}  // namespace pellam::rendezvous
