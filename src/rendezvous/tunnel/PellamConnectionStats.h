// The statistics of one allocation session: which kind of relay the first usable connection went
// through, and how long the session lasted from then on. Both go to the statistics reporter, which
// in this program is switched off and sends nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rendezvous/tunnel/IceTransport.h"

namespace pellam::rendezvous {

// What the statistics object offers the allocators.
class RelayStatsReporter {
public:
    virtual ~RelayStatsReporter() = default;
    virtual void StatRelayUsed(const std::string& protocol) = 0;
    virtual void StatSessionTime(int seconds) = 0;
};

class PellamConnectionStats {
public:
    explicit PellamConnectionStats(std::shared_ptr<RelayStatsReporter> stats) : m_stats(std::move(stats)) {}

    // A connection became writable over this pair; only the session's first one is reported.
    void CollectStatForConnectionChanged(const IceTransport::SelectedPair& pair);
    // Reports the seconds since the first writable connection, or -1 when there was none.
    void CollectStatForSessionEnd();

private:
    // Shared: an allocation session can end after the service that made its allocator.
    std::shared_ptr<RelayStatsReporter> m_stats;
    bool m_reported = false;
    int64_t m_since = 0;  // monotonic seconds
};

}  // namespace pellam::rendezvous
