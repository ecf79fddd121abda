// Two tunnel transports in one process, joined by a signalling channel that is only a copy of each
// side's parameters to the other, on host candidates of 127.0.0.1 (or with the given configuration).
#pragma once

#include <memory>

#include "rendezvous/ContextLoop.h"
#include "rendezvous/tunnel/IceTransport.h"

namespace pellam::test {

struct IcePair {
    explicit IcePair(ContextLoop& loop, rendezvous::PortConfiguration config = loopbackOnly())
        : a(std::make_unique<rendezvous::IceTransport>(loop.context(), rendezvous::IceTransport::Role::Controlling,
                                                       config)),
          b(std::make_unique<rendezvous::IceTransport>(loop.context(), rendezvous::IceTransport::Role::Controlled,
                                                       config))
    {
        a->onGatheringDone = [this] { aGathered = true; };
        b->onGatheringDone = [this] { bGathered = true; };
    }

    static rendezvous::PortConfiguration loopbackOnly()
    {
        rendezvous::PortConfiguration config;
        config.localAddresses = {"127.0.0.1"};
        return config;
    }

    // Gathers, exchanges the parameters and waits until both streams are open.
    bool connect(ContextLoop& loop)
    {
        if (!a->startGathering() || !b->startGathering())
            return false;
        if (!loop.runUntil([this] { return aGathered && bGathered; }))
            return false;
        a->setRemoteParameters(b->localParameters());
        b->setRemoteParameters(a->localParameters());
        return loop.runUntil([this] {
            return a->state() == rendezvous::StreamState::Open && b->state() == rendezvous::StreamState::Open;
        });
    }

    std::unique_ptr<rendezvous::IceTransport> a;
    std::unique_ptr<rendezvous::IceTransport> b;
    bool aGathered = false;
    bool bGathered = false;
};

}  // namespace pellam::test
