// Reading one value from the query of a launch URL ("port=3390&name=Office"). The query comes from
// outside the program, so the reader matches whole keys only (the key "name" never matches the
// tail of "sshUsername") and percent-decodes the value it returns. Qt-free, so it can be fuzzed.
#pragma once

#include <string>
#include <string_view>

namespace pellam {

// The value of the first "key=value" pair of the query whose key is exactly `key` (after
// percent-decoding the pair's key), percent-decoded; the empty text when no pair has that key.
// Pairs are separated by "&"; a pair without "=" has an empty value. A "%" not followed by two
// hexadecimal digits stays as it is; "+" stays a plus sign.
std::string launchUrlQueryValue(std::string_view query, std::string_view key);

// Percent-decodes text as the reader above does.
std::string percentDecoded(std::string_view text);

}  // namespace pellam
