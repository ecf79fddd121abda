/*
 * Checks StunPortPredictionProxy, built from one candidate: OnSendStunPacket returns the ports
 * each connectivity check goes to, NextCandidates the extra candidates to add, and exhausted
 * whether any remain. For a server-reflexive candidate the ports form a contiguous window that
 * grows and then shifts in steps of 32 across 96 ports; any other type gets its own port only.
 */
#include <set>

#include <gtest/gtest.h>

#include "rendezvous/tunnel/StunPortPredictionProxy.h"

namespace pellam::rendezvous {
namespace {

// Builds a candidate at a fixed IP with priority 1000, the value that the extra candidates'
// priorities are compared against; only the port and type vary.
IceCandidate candidateAt(uint16_t port, const char* type = "srflx")
{
    IceCandidate candidate;
    candidate.foundation = "7";
    candidate.ip = "198.51.100.7";
    candidate.port = port;
    candidate.priority = 1000;
    candidate.type = type;
    return candidate;
}

TEST(StunPortPrediction, WindowScheduleOfOneConnection)
{
    struct Row {
        // Each call to OnSendStunPacket advances the schedule by one packet, so the rows must stay
        // in this order.
        int packet;  // 1-based, as the schedule counts them
        int window;
        int firstOffset;
    };
    // The window widens by 8 on even passes up to 32; from pass 9 on the offset moves by 32 a
    // check and wraps at 96.
    const Row rows[] = {
        {1, 8, 0},   {2, 16, 0},  {3, 16, 0},  {4, 24, 0},  {5, 24, 0},  {6, 32, 0},  {7, 32, 0},
        {8, 32, 0},  {9, 32, 0},  {10, 32, 0}, {11, 32, 32}, {12, 32, 64}, {13, 32, 0}, {14, 32, 32},
    };
    StunPortPredictionProxy proxy(candidateAt(40000));
    for (const Row& row : rows) {
        SCOPED_TRACE("packet " + std::to_string(row.packet));
        const std::vector<uint16_t> ports = proxy.OnSendStunPacket();
        ASSERT_EQ(ports.size(), static_cast<std::size_t>(row.window));
        // The window is contiguous: packet 11 has offset 32 and width 32, so its ports run from
        // 40032 to 40063.
        EXPECT_EQ(ports.front(), 40000 + row.firstOffset);
        EXPECT_EQ(ports.back(), 40000 + row.firstOffset + row.window - 1);
    }
}

TEST(StunPortPrediction, PortsWrapAtTheTopOfTheRange)
{
    // A window of 8 from 65530 runs past 65535 and wraps in uint16_t to 0 and 1.
    StunPortPredictionProxy proxy(candidateAt(65530));
    EXPECT_EQ(proxy.OnSendStunPacket(), (std::vector<uint16_t>{65530, 65531, 65532, 65533, 65534, 65535, 0, 1}));
}

TEST(StunPortPrediction, OtherCandidateTypesGoToTheirOwnPortOnly)
{
    // Each of these types repeats its own port on every check and yields no extra candidates, so
    // it is exhausted at once.
    for (const char* type : {"host", "relay", "prflx"}) {
        SCOPED_TRACE(type);
        StunPortPredictionProxy proxy(candidateAt(40000, type));
        EXPECT_EQ(proxy.OnSendStunPacket(), std::vector<uint16_t>{40000});
        EXPECT_EQ(proxy.OnSendStunPacket(), std::vector<uint16_t>{40000});
        EXPECT_TRUE(proxy.NextCandidates().empty());
        EXPECT_TRUE(proxy.exhausted());
    }
}

TEST(StunPortPrediction, ExtraCandidatesCoverTheCycleOnceBelowTheReportedOne)
{
    StunPortPredictionProxy proxy(candidateAt(40000));
    std::set<uint16_t> ports;
    std::size_t total = 0;
    std::vector<std::size_t> perCheck;
    // Collects extra candidates until exhausted; the first check gives 7, the first window of 8
    // less the reported port.
    while (!proxy.exhausted()) {
        const std::vector<IceCandidate> extra = proxy.NextCandidates();
        perCheck.push_back(extra.size());
        for (const IceCandidate& candidate : extra) {
            // Extra candidates rank below the reported one, whose priority is 1000.
            EXPECT_LT(candidate.priority, 1000u);
            EXPECT_EQ(candidate.type, "srflx");
            EXPECT_EQ(candidate.ip, "198.51.100.7");
            ports.insert(candidate.port);
        }
        total += extra.size();
    }
    // 40001 to 40095: every port of the cycle but the reported one, each once; at most a full
    // window (32) a check.
    EXPECT_EQ(total, 95u);
    EXPECT_EQ(ports.size(), 95u);
    EXPECT_EQ(*ports.begin(), 40001);
    EXPECT_EQ(*ports.rbegin(), 40095);
    EXPECT_EQ(perCheck.front(), 7u);
    EXPECT_LE(*std::max_element(perCheck.begin(), perCheck.end()), 32u);
    EXPECT_TRUE(proxy.NextCandidates().empty());
}

// From 65530 the first window reaches port 0 (see the test above), but no extra candidate may use
// it.
TEST(StunPortPrediction, PortZeroIsNeverACandidate)
{
    StunPortPredictionProxy proxy(candidateAt(65530));
    for (const IceCandidate& candidate : proxy.NextCandidates())
        EXPECT_NE(candidate.port, 0);
}

}  // namespace
}  // namespace pellam::rendezvous
