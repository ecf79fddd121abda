/*
 * Guesses ports around a server-reflexive UDP candidate's reported port and turns them into extra
 * remote candidates. OnSendStunPacket yields one check's window and then advances the window,
 * offset and pass. NextCandidates calls it once per check and keeps only the ports not already in
 * m_offered, which starts out holding the reported port.
 */
#include "rendezvous/tunnel/StunPortPredictionProxy.h"

#include <algorithm>

namespace pellam::rendezvous {

StunPortPredictionProxy::StunPortPredictionProxy(IceCandidate remote) : m_remote(std::move(remote))
{
    m_offered.insert(m_remote.port);
}

bool StunPortPredictionProxy::predicts() const
{
    return m_remote.type == "srflx" && m_remote.protocol == "udp";
}

std::vector<uint16_t> StunPortPredictionProxy::OnSendStunPacket()
{
    if (!predicts())
        return {m_remote.port};
    std::vector<uint16_t> ports;
    ports.reserve(static_cast<std::size_t>(m_window));
    for (int i = 0; i < m_window; ++i)
        ports.push_back(static_cast<uint16_t>(m_remote.port + (m_offset % kOffsetCycle) + i));
    if (m_pass % 2 == 0)
        m_window = std::min(m_window + kInitialWindow, kMaxWindow);
    if (m_pass > 8)
        m_offset += kOffsetStep;
    ++m_pass;
    return ports;
}

std::vector<IceCandidate> StunPortPredictionProxy::NextCandidates()
{
    std::vector<IceCandidate> extra;
    if (!predicts() || exhausted())
        return extra;
    for (const uint16_t port : OnSendStunPacket()) {
        if (port == 0 || !m_offered.insert(port).second)
            continue;
        IceCandidate candidate = m_remote;
        candidate.port = port;
        candidate.foundation = m_remote.foundation + "p";
        candidate.id = m_remote.id + "-" + std::to_string(port);
        // One below the reported priority, floored at 0, so the reported candidate is tried first.
        candidate.priority = m_remote.priority > 1 ? m_remote.priority - 1 : 0;
        extra.push_back(std::move(candidate));
    }
    return extra;
}

bool StunPortPredictionProxy::exhausted() const
{
    // The three blocks of the cycle have all been visited once the offset has gone round.
    return !predicts() || m_offset >= kOffsetCycle;
}

}  // namespace pellam::rendezvous
