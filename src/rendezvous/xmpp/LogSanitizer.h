// Makes XMPP traffic fit for a diagnostic log: authentication exchanges are removed whole,
// presences of other accounts are replaced, and e-mail addresses other than the account's own are
// masked. One sanitiser serves one direction of one connection; the raw chunks of that direction
// go in, in order, and sanitised pieces (one per top-level element, see StreamLogSplitter) come
// out.
//
// Stanza logging is off unless its owner switches it on; the sanitiser runs only for a log that is
// kept. Every element of the SASL namespace and of legacy authentication is dropped before any
// other rule looks at the text, which also covers SCRAM exchange steps and server challenges.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rendezvous/xmpp/StreamLogSplitter.h"

namespace pellam::rendezvous {

enum class LogDirection { Input, Output };

class LogSanitizer {
public:
    static constexpr std::string_view kAuthCensor = "<auth_info_removed/>";
    static constexpr std::string_view kPresenceCensor = "<presence_from_other_removed/>";

    explicit LogSanitizer(LogDirection direction) : m_direction(direction) {}

    // Takes the next raw chunk of this direction; ownBareJid is the account's bare JID as bound by
    // the server, or empty before that (then no address is masked). Returns the sanitised pieces
    // the chunk completed.
    std::vector<std::string> sanitize(std::string_view chunk, const std::string& ownBareJid);

    // True when the text is or holds an element of the SASL namespace or of legacy authentication
    // (by namespace, or by the SASL element names under any prefix).
    static bool IsAuthElement(std::string_view text);

    // True when the text holds both "<auth " and "mechanism", or all of "jabber:iq:auth",
    // "<query " and "/password>".
    static bool IsAuthTag(const std::string& text);

    // True when the text holds "<presence " and no from attribute that starts with own (in
    // double or single quotes). Several stanzas in one text count as one.
    static bool IsPresenceTagFromSomeoneElse(const std::string& text, const std::string& own);

    // Masks in place every word that holds an "@" and does not start with own (ASCII case
    // ignored): all its characters but "@", "." and "/" become "-". Words are runs of ASCII
    // letters, digits, "@" and !#$%&*+-=?_`{|}~./ ; a word that reaches the end of the text without
    // a delimiter after it stays as it is. The length of the text never changes.
    static void CensorEmailAddresses(std::string& text, const std::string& own);

private:
    std::string sanitizePiece(std::string piece, const std::string& ownBareJid) const;

    LogDirection m_direction;
    StreamLogSplitter m_splitter;
};

}  // namespace pellam::rendezvous
