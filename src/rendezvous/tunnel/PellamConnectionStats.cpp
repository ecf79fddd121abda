/*
 * Records whether a session's first writable connection went through a relay, reports that once,
 * and reports how many whole seconds the session lasted from then on.
 */
#include "rendezvous/tunnel/PellamConnectionStats.h"

#include <glib.h>

namespace pellam::rendezvous {

namespace {

int64_t nowSeconds()
{
    // Monotonic time cut to whole seconds, so changes to the wall clock do not skew session times.
    return g_get_monotonic_time() / G_USEC_PER_SEC;
}

}  // namespace

void PellamConnectionStats::CollectStatForConnectionChanged(const IceTransport::SelectedPair& pair)
{
    if (!m_stats || m_reported)
        return;
    m_reported = true;
    m_since = nowSeconds();
    if (pair.localType == "relay")
        m_stats->StatRelayUsed(pair.protocol);
    else if (pair.remoteType == "relay")
        m_stats->StatRelayUsed(pair.protocol);
    else
        m_stats->StatRelayUsed("none");
}

void PellamConnectionStats::CollectStatForSessionEnd()
{
    if (m_stats)
        m_stats->StatSessionTime(m_reported ? static_cast<int>(nowSeconds() - m_since) : -1);
}

}  // namespace pellam::rendezvous
