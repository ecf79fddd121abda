// What a tunnel's transport gathers with, decided per session: the session manager asks the
// allocator for a session object whenever a Jingle session starts, and that object delivers the
// port configuration (perhaps after resolving server names) and hears about the connection.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "rendezvous/tunnel/IceTransport.h"
#include "rendezvous/tunnel/PortConfiguration.h"

namespace pellam::rendezvous {

class PortAllocatorSession {
public:
    virtual ~PortAllocatorSession() = default;
    // Calls ready once with the configuration, on the worker thread, perhaps later; never after the
    // session object is gone.
    virtual void GetPortConfigurations(std::function<void(const PortConfiguration&)> ready) = 0;
    // The transport's connection changed: it opened over this pair of candidates.
    virtual void OnConnectionStateChange(const IceTransport::SelectedPair&) {}
};

class PortAllocator {
public:
    virtual ~PortAllocator() = default;
    virtual std::unique_ptr<PortAllocatorSession> CreateSession(const std::string& name, const std::string& type) = 0;
};

}  // namespace pellam::rendezvous
