/*
 * Each raw chunk goes to the splitter, and every piece it completes runs through sanitizePiece.
 * The rules run in a fixed order: authentication elements in both directions, then outgoing auth
 * tags, then incoming presences from others, and last address masking on what is left. The first
 * rule that matches replaces the whole piece with a censor marker, so later rules never see it.
 * All checks are substring and character scans over the raw text; none parses XML.
 */
#include "rendezvous/xmpp/LogSanitizer.h"

#include <array>

namespace pellam::rendezvous {

namespace {

constexpr std::string_view kSaslNamespace = "urn:ietf:params:xml:ns:xmpp-sasl";
constexpr std::string_view kLegacyAuthNamespace = "jabber:iq:auth";
// The elements of the SASL namespace; a server may bind that namespace to a prefix on the stream
// header, so the piece itself need not name it. A TLS <failure/> is dropped too, which costs
// nothing.
constexpr std::array<std::string_view, 6> kSaslElements = {"auth",    "response", "challenge",
                                                           "success", "failure",  "abort"};
constexpr std::string_view kEmailCharacters = "!#$%&*+-=?_`{|}~./";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Local name of the first tag of the text, when the text starts with one.
std::string_view firstTagLocalName(std::string_view text) {
    // Fewer than two characters, or no leading '<', yields an empty name, which matches no SASL
    // element.
    if (text.size() < 2 || text[0] != '<')
        return {};
    std::size_t end = 1;
    // The name ends at whitespace, '/' or '>', so "<sasl:auth xmlns=" gives "sasl:auth" and
    // "<success/>" gives "success".
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
           text[end] != '\n' && text[end] != '/' && text[end] != '>')
        ++end;
    std::string_view name = text.substr(1, end - 1);
    // Only the part after the last colon counts, so any prefix the server bound to the SASL
    // namespace is ignored: "sasl:auth" becomes "auth".
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A one-character view lets the punctuation list be searched like any other text.
bool isEmailCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           contains(kEmailCharacters, std::string_view(&c, 1));
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> LogSanitizer::sanitize(std::string_view chunk,
                                                const std::string& ownBareJid) {
    std::vector<std::string> pieces = m_splitter.feed(chunk);
    for (std::string& piece : pieces) piece = sanitizePiece(std::move(piece), ownBareJid);
    return pieces;
}

std::string LogSanitizer::sanitizePiece(std::string piece, const std::string& ownBareJid) const {
    // The namespace and element-name check runs first and in both directions, so an authentication
    // piece is dropped before the direction-specific rules or the masking look at it.
    if (IsAuthElement(piece))
        return std::string(kAuthCensor);
    if (m_direction == LogDirection::Output && IsAuthTag(piece))
        return std::string(kAuthCensor);
    if (m_direction == LogDirection::Input && IsPresenceTagFromSomeoneElse(piece, ownBareJid))
        return std::string(kPresenceCensor);
    CensorEmailAddresses(piece, ownBareJid);
    return piece;
}

bool LogSanitizer::IsAuthElement(std::string_view text) {
    if (contains(text, kSaslNamespace) || contains(text, kLegacyAuthNamespace))
        return true;
    const std::string_view name = firstTagLocalName(text);
    for (std::string_view sasl : kSaslElements) {
        if (name == sasl)
            return true;
    }
    return false;
}

bool LogSanitizer::IsAuthTag(const std::string& text) {
    return (contains(text, "<auth ") && contains(text, "mechanism")) ||
           (contains(text, kLegacyAuthNamespace) && contains(text, "<query ") &&
            contains(text, "/password>"));
}

bool LogSanitizer::IsPresenceTagFromSomeoneElse(const std::string& text, const std::string& own) {
    // Servers quote attributes either way; prosody uses single quotes.
    return contains(text, "<presence ") && !contains(text, "from=\"" + own) &&
           !contains(text, "from='" + own);
}

void LogSanitizer::CensorEmailAddresses(std::string& text, const std::string& own) {
    std::size_t wordStart = 0;
    bool hasAt = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '@' is a word character too; it is tested first only so hasAt gets set, and the word
        // goes on.
        if (c == '@') {
            hasAt = true;
            continue;
        }
        if (isEmailCharacter(c))
            continue;
        if (hasAt && i > wordStart &&
            !startsWithIgnoringCase(std::string_view(text).substr(wordStart), own)) {
            for (std::size_t j = wordStart; j < i; ++j) {
                if (text[j] != '@' && text[j] != '.' && text[j] != '/')
                    text[j] = '-';
            }
        }
        // The delimiter itself is never changed; the next word starts just after it.
        wordStart = i + 1;
        hasAt = false;
    }
}

}  // namespace pellam::rendezvous
