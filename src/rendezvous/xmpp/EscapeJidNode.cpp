/*
 * Builds an escaped JID node: it lower-cases ASCII letters, then replaces each special character
 * in table order, with the backslash first so the inserted backslashes are never escaped again.
 */
#include "rendezvous/xmpp/EscapeJidNode.h"

#include <array>
#include <string_view>

namespace pellam::rendezvous {

namespace {

struct Escape {
    char plain;
    std::string_view escaped;
};

// The backslash must come first: the later rows insert backslashes that must not be escaped again.
constexpr std::array<Escape, 10> kJidEscapes = {{
    {'\\', "\\5c"},
    {' ', "\\20"},
    {'"', "\\22"},
    {'&', "\\26"},
    {'\'', "\\27"},
    {'/', "\\2f"},
    {':', "\\3a"},
    {'<', "\\3c"},
    {'>', "\\3e"},
    {'@', "\\40"},
}};

// The search resumes after the inserted sequence. For "a b", the space at 1 becomes "\20", and the
// next search starts at 4, so the new text is never rescanned.
void replaceAll(std::string& text, char plain, std::string_view escaped) {
    for (std::size_t at = text.find(plain); at != std::string::npos;
         at = text.find(plain, at + escaped.size()))
        text.replace(at, 1, escaped);
}

}  // namespace

std::string EscapeJidNode(const std::string& node) {
    std::string result = node;
    for (char& c : result) {
        // Bytes outside A–Z, including non-ASCII bytes, are left unchanged.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (const Escape& e : kJidEscapes) replaceAll(result, e.plain, e.escaped);
    return result;
}

}  // namespace pellam::rendezvous
