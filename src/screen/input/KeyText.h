// The characters of typed keys, in UTF-8: the whole first character of a text (never half of a
// UTF-16 pair) and the upper-case form of a text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam {

// The code point of the text's first character; none for an empty text or malformed UTF-8
// (including an encoded surrogate half).
std::optional<char32_t> firstCodePoint(std::string_view text);

// The text with every character in its simple upper-case form; malformed UTF-8 is kept as it is.
std::string upperCased(std::string_view text);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace pellam
