/*
 * Keeps the product id and version for statistics requests, turns relay-use and session-length
 * reports into typed uploads, and builds the path such a request would take; Upload itself sends
 * nothing, so every report ends there.
 */
#include "rendezvous/config/PellamStats.h"

#include "rendezvous/config/UrlEncode.h"

namespace pellam::rendezvous {

void PellamStats::SetProductId(const std::string& product, const std::string& version) {
    m_productId = product;
    m_version = version;
}

void PellamStats::Upload(const std::string& /*type*/, const Parameters& /*parameters*/) {
    // Switched off for good (isEnabled()): the program has no statistics service to send to.
}

void PellamStats::StatRelayUsed(const std::string& protocol) {
    Upload("relay", {{"protocol", protocol}});
}

void PellamStats::StatSessionTime(int seconds) {
    Upload("sessionlen", {{"secs", std::to_string(seconds)}});
}

std::string PellamStats::RequestPath(const std::string& type, const Parameters& parameters,
                                     const std::string& product, const std::string& version) {
    std::string path = "/stats/?type=" + UrlEncode(type);
    // Parameters keep the order they were given in, and an empty value still adds "&name=" with
    // nothing after the equals sign.
    for (const auto& [name, value] : parameters)
        path += "&" + UrlEncode(name) + "=" + UrlEncode(value);
    if (!product.empty())
        path += "&pid=" + UrlEncode(product);
    if (!version.empty())
        path += "&ver=" + UrlEncode(version);
    return path;
}

}  // namespace pellam::rendezvous
