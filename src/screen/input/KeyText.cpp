/*
 * Decodes UTF-8 by hand and upper-cases code points through a private C.UTF-8 locale. decodeAt is
 * the one validator behind both firstCodePoint and upperCased, and appendUtf8 re-encodes each
 * mapped code point.
 */
#include "screen/input/KeyText.h"

#include <locale.h>
#include <wctype.h>

namespace pellam {

namespace {

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// Gives the code point starting at byte at and its byte length, or nothing for a bad lead byte, a
// cut-off sequence, a trailing byte that isn't a continuation, or a forbidden value. The caller
// keeps at below text.size().
std::optional<Decoded> decodeAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t smallest = 0;
    if (lead < 0x80)
        return Decoded{lead, 1};
    // Example: bytes C3 A9 give lead & 0x1F = 0x03, then (0x03 << 6) | (0xA9 & 0x3F) = 0xE9,
    // length 2.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // Comparing the bytes left, rather than at + length against the size, rejects a sequence cut
    // off at the end without reading past the view.
    if (text.size() - at < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogate halves and values past Unicode are no characters.
    if (cp < smallest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return std::nullopt;
    return Decoded{cp, length};
}


char32_t upperCodePoint(char32_t cp)
{
    // The process locale is left alone: a private UTF-8 locale gives the Unicode case mapping,
    // which the "C" locale limits to ASCII.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    // If the locale can't be made, only ASCII a to z are raised.
    if (utf8 == locale_t{})
        return (cp >= U'a' && cp <= U'z') ? cp - 0x20 : cp;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
}

}  // namespace

// The length follows the code point's range. Example: 0xE9 is below 0x800, so it becomes 0xC0 |
// 0x03 = 0xC3 and 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<char32_t> firstCodePoint(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const auto decoded = decodeAt(text, 0);
    if (!decoded)
        return std::nullopt;
    return decoded->codePoint;
}

std::string upperCased(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto decoded = decodeAt(text, at);
        // An undecodable byte is copied unchanged and only that one byte is skipped, so decoding
        // starts again at the next byte.
        if (!decoded) {
            out += text[at++];
            continue;
        }
        appendUtf8(out, upperCodePoint(decoded->codePoint));
        at += decoded->length;
    }
    return out;
}

}  // namespace pellam
