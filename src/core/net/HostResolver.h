// Name and address look-ups that never hold the caller longer than it allows. The system resolver
// has no time-out of its own, so each look-up runs on a short-lived thread; one that outlasts its
// caller's bound finishes alone and its answer is dropped.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/net/SocketAddress.h"

namespace pellam {

struct ResolveResult {
    std::vector<SocketAddress> addresses;  // in the resolver's order
    std::string error;                     // empty on success
    int code = 0;                          // the resolver's failure code (EAI_*), 0 when none
    bool ok() const { return error.empty() && !addresses.empty(); }
};

class HostResolver {
public:
    // Any: no hints, every socket type the resolver knows (the first answer is usually TCP).
    // Stream: TCP stream addresses only, one per address.
    enum class Kind { Any, Stream };

    // Resolves host (and service, when not empty), waiting at most bound.
    static ResolveResult resolve(const std::string& host, const std::string& service, Kind kind,
                                 std::chrono::milliseconds bound);
    // Resolves on a thread of its own and calls done there with the answer.
    static void resolveAsync(const std::string& host, const std::string& service, Kind kind,
                             std::function<void(ResolveResult)> done);
    // The host and service names of an address (getnameinfo flags), waiting at most bound; none on
    // failure or when the bound passes.
    static std::optional<std::pair<std::string, std::string>> nameInfo(
        const SocketAddress& address, int flags, std::chrono::milliseconds bound);
};

}  // namespace pellam
