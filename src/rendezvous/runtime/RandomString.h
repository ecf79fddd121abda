// Random text from the system's random source, for ICE credentials, session ids, stanza ids and
// SCRAM nonces.
#pragma once

#include <cstddef>
#include <string>

namespace pellam::rendezvous {

// length characters of A-Z, a-z, 0-9, '+' and '/' (the ICE character set), each of the 64 equally
// likely.
std::string CreateRandomString(std::size_t length);

// The id of a request stanza: 96 random bits, so that nobody who saw earlier ids can name the
// next one (the answer to a request is found by its id).
std::string CreateStanzaId();

}  // namespace pellam::rendezvous
