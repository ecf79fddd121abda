// One asynchronous DNS SRV look-up through GLib's default resolver (which resolves on a thread of
// its own), answered on a given main context. Start it, cancel it and destroy it on the thread that
// runs that context.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rendezvous/runtime/HostAddress.h"

typedef struct _GMainContext GMainContext;

namespace pellam::rendezvous {

class SrvLookup {
public:
    // The targets in the resolver's order (priority, then weight); empty when the domain says the
    // service is not offered there (target "."); nullopt when the look-up failed.
    using Done = std::function<void(std::optional<std::vector<HostAddress>>)>;

    explicit SrvLookup(GMainContext* context) : m_context(context) {}
    ~SrvLookup() { cancel(); }
    SrvLookup(const SrvLookup&) = delete;
    SrvLookup& operator=(const SrvLookup&) = delete;

    // Looks up _service._protocol.domain; domain must be an ASCII host name. done is called once,
    // later, from the context, unless the look-up is cancelled first; done may destroy this object.
    void start(const std::string& service, const std::string& protocol, const std::string& domain,
               Done done);
    // Takes effect at once; done is not called.
    void cancel();
    bool isRunning() const { return m_pending != nullptr; }

private:
    struct Pending;
    friend struct SrvLookupCallbacks;

    GMainContext* m_context;
    Pending* m_pending = nullptr;  // owned by the resolver's callback, which always runs
    Done m_done;
};

}  // namespace pellam::rendezvous
