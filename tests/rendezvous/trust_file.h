// One CA file that trusts the authorities of several test peers (prosody's, the configuration
// server's), as the single CA-file setting of the rendezvous layer needs.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pellam::test {

inline void writeTrustFile(const std::string& path, const std::vector<std::string>& caFiles) {
    std::ofstream out(path);
    for (const std::string& caFile : caFiles) {
        std::ifstream in(caFile);
        out << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

}  // namespace pellam::test
