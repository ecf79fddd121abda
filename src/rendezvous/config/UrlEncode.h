// Encoding of query values for the requests of the service configuration and statistics services.
#pragma once

#include <string>
#include <string_view>

namespace pellam::rendezvous {

// Letters, digits and - _ . ! ~ * ' ( ) stay as they are, a space becomes "+", every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string UrlEncode(std::string_view value);

}  // namespace pellam::rendezvous
