/*
 * A PellamPortAllocator whose third argument is left empty; context, jid and stats pass through
 * unchanged.
 */
#include "rendezvous/PellamHttpPortAllocator.h"

namespace pellam::rendezvous {

PellamHttpPortAllocator::PellamHttpPortAllocator(GMainContext* context, std::string jid, RelayStatsReporter* stats)
    : PellamPortAllocator(context, std::move(jid), {}, stats)
{
}

}  // namespace pellam::rendezvous
