// Port prediction toward a computer behind a NAT that gives each new destination its own external
// port: its server-reflexive candidate's port is only a guess at the port our checks must reach.
// Each STUN check "sent through" the proxy covers a window of consecutive ports at and above the
// reported one; the window widens from 8 to at most 32 ports and, from the tenth check on, moves
// through three blocks of 32 (the reported port plus 0 to 95).
//
// libnice offers no hook into a check's send, so the windows become extra remote candidates: a
// copy of the reported candidate at each port of a window that was not offered before, at a lower
// priority than the reported one. Other candidate types get no extra candidates, as their checks
// go to their own address only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "rendezvous/tunnel/IceCandidate.h"

namespace pellam::rendezvous {

class StunPortPredictionProxy {
public:
    static constexpr int kInitialWindow = 8;
    static constexpr int kMaxWindow = 32;
    static constexpr int kOffsetStep = 32;
    static constexpr int kOffsetCycle = 96;

    explicit StunPortPredictionProxy(IceCandidate remote);

    // The ports one STUN check goes to, then the window's update (the remote port alone for a
    // candidate that is not server-reflexive, with no update). Ports wrap at 65536.
    std::vector<uint16_t> OnSendStunPacket();

    // The extra candidates of the next check: ports of its window not offered before, never the
    // reported port itself nor port 0. Empty once every port of the cycle has been offered.
    std::vector<IceCandidate> NextCandidates();
    // True when no further check can add a candidate.
    bool exhausted() const;

    int window() const { return m_window; }
    int offset() const { return m_offset; }
    int pass() const { return m_pass; }

private:
    bool predicts() const;

    IceCandidate m_remote;
    int m_window = kInitialWindow;
    int m_offset = 0;
    int m_pass = 0;
    std::set<uint16_t> m_offered;
};

}  // namespace pellam::rendezvous
