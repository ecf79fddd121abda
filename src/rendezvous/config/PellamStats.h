// Connection statistics for the maker's statistics service. The uploader is switched off when it
// is built and nothing in the program switches it on, so no statistics request ever leaves it; the
// port allocators still report relay use and session lengths to it, and RequestPath() keeps the
// format such a request has.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "rendezvous/runtime/HostAddress.h"

namespace pellam::rendezvous {

class PellamStats {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    void SetProductId(const std::string& product, const std::string& version);
    // The statistics server of the last accepted service configuration.
    void SetHost(const HostAddress& host) { m_host = host; }
    const HostAddress& host() const { return m_host; }
    bool isEnabled() const { return false; }

    // Reports one statistic; sends nothing while switched off, which is always.
    void Upload(const std::string& type, const Parameters& parameters);
    // Upload "relay" with protocol=<protocol>.
    void StatRelayUsed(const std::string& protocol);
    // Upload "sessionlen" with secs=<seconds in decimal>.
    void StatSessionTime(int seconds);

    // "/stats/?type=<type>", then "&<name>=<value>" for each parameter in order, then "&pid=" and
    // "&ver=" when product and version are not empty; every name and value URL-encoded.
    static std::string RequestPath(const std::string& type, const Parameters& parameters,
                                   const std::string& product, const std::string& version);

private:
    HostAddress m_host;
    std::string m_productId;
    std::string m_version;
};

}  // namespace pellam::rendezvous
