/*
 * The allocator is built with no STUN servers, so its STUN comes only from SetStunHosts.
 */
#include "rendezvous/tunnel/PellamHttpPortAllocator.h"

namespace pellam::rendezvous {

PellamHttpPortAllocator::PellamHttpPortAllocator(GMainContext* context, std::string jid, std::shared_ptr<RelayStatsReporter> stats)
    : PellamPortAllocator(context, std::move(jid), {}, std::move(stats))
{
}

}  // namespace pellam::rendezvous
