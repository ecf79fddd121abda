// Random text from the system's random source, for ICE credentials and session ids.
#pragma once

#include <cstddef>
#include <string>

namespace pellam::rendezvous {

// length characters of A-Z, a-z, 0-9, '+' and '/' (the ICE character set), each of the 64 equally
// likely.
std::string CreateRandomString(std::size_t length);

}  // namespace pellam::rendezvous
