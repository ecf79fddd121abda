// Reads an XMPP stream, as bytes arrive, into its opening tag, one element tree per stanza, and its
// end. It refuses document type declarations, entity declarations, comments and processing
// instructions, and stops for good at the first such construct or at bytes that are not
// well-formed.
//
// A stanza over one of the parser's caps (its bytes, its nesting, the length of a namespace URI,
// or the memory its tree and expat's work for it take) costs that stanza alone: the parser stops
// building it, reads past the rest of it without parsing (StanzaScanner finds its end), and hands
// its top element (name and attributes, no content) to the handler, so that an iq can be answered.
// The stream goes on with the next stanza, with expat started anew in the stream's namespaces.
// Only the stream's header over a cap ends the stream.
//
// Memory per stream is bounded whatever the bytes hold: expat's own allocations and the tree of
// the stanza being built count against one budget of kMaxHeldBytes, and a stanza whose tree or
// expat's work would pass it is refused. The elements of a stanza share each namespace URI instead
// of copying it. Expat keeps every element and attribute name it has met for the life of its
// parser; when these pass a quarter of the budget, expat starts anew before the next stanza. A
// stanza handed to the handler is the handler's and no longer counts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rendezvous/xmpp/MemoryBudget.h"
#include "rendezvous/xmpp/StanzaScanner.h"
#include "rendezvous/xmpp/XmlElement.h"

typedef struct XML_ParserStruct* XML_Parser;

namespace pellam::rendezvous {

class XmppStreamParser {
public:
    enum class Error {
        None = 0,
        Syntax = 1,     // not well-formed XML (or not UTF-8)
        Forbidden = 2,  // a DTD, entity declaration, comment or processing instruction
        TooLarge = 3,   // over a cap: bytes, a namespace URI's length, or the memory held
        TooDeep = 4,    // elements nested deeper than the cap
    };

    // What the parser reports. A handler may call reset() or stop() from inside these calls; the
    // rest of the bytes being fed are then dropped.
    class Handler {
    public:
        virtual ~Handler() = default;
        // The stream's opening tag, as an element with its attributes and no content.
        virtual void onStreamOpen(const XmlElement& header) = 0;
        virtual void onStanza(std::unique_ptr<XmlElement> stanza) = 0;
        // A stanza was over a cap (why: TooLarge or TooDeep) and was read past. head: its top
        // element with the attributes and without content, or null when that alone was over the
        // caps.
        virtual void onStanzaRefused(const XmlElement* head, Error why) = 0;
        virtual void onStreamClose() = 0;
        // The stream failed (why: Syntax, Forbidden, or for the stream's header TooLarge).
        virtual void onStreamError(Error error) = 0;
    };

    // Prosody's own cap on a client's stanza (c2s_stanza_size_limit, 256 KiB by default); the
    // stream's header (with the bytes before it) has the same cap.
    static constexpr std::size_t kMaxStanzaBytes = 256 * 1024;
    static constexpr int kMaxDepth = 32;  // levels inside the stream element
    // Far beyond any namespace XMPP uses, and short enough that names spelled out with it stay
    // small.
    static constexpr std::size_t kMaxNamespaceBytes = 1024;
    // What the parser may hold at once: expat's memory for the stream plus the stanza being built.
    // A stanza of kMaxStanzaBytes of text fits, and so do stanzas of many small elements up to a
    // few thousand of them.
    static constexpr std::size_t kMaxHeldBytes = 4 * kMaxStanzaBytes;

    explicit XmppStreamParser(Handler& handler);
    ~XmppStreamParser();
    XmppStreamParser(const XmppStreamParser&) = delete;
    XmppStreamParser& operator=(const XmppStreamParser&) = delete;

    // Parses more of the stream; false once the stream has failed or was stopped.
    bool feed(const char* data, std::size_t length);
    // Starts over for a new stream (after TLS or authentication).
    void reset();
    // Ignores everything from now on.
    void stop();
    Error error() const { return m_error; }

private:
    static void onStart(void* user, const char* name, const char** attributes);
    static void onEnd(void* user, const char* name);
    static void onText(void* user, const char* text, int length);
    static void onNamespace(void* user, const char* prefix, const char* uri);
    static void onForbidden(void* user);

    // A new expat parser; once the stream's header is known, already inside the stream element.
    // False when it could not be made within the budget.
    bool createExpat();
    void freeExpat();
    // Hands bytes of one place of the stream (see StanzaScanner) to expat.
    void parse(std::string_view bytes, StanzaScanner::Place place);
    bool running() const { return !m_stopped && !m_resetPending; }
    void fail(Error error);
    // Gives up the stanza being built: what remains of it is read past, and it is reported at its
    // end. Called inside expat, it stops expat, which is then let go.
    void refuse(Error why);
    void endRefusal();
    // Ends the current expat call soon: the parser was failed, reset, stopped or a stanza refused
    // from inside it.
    void interrupt();
    // Refuses the stanza, or fails the stream outside one, for something over a cap.
    void overCap(Error why, bool inStanza);

    // The element expat reports, built and counted; null when it would pass the budget (the
    // stanza has then been refused).
    std::unique_ptr<XmlElement> buildElement(const char* name, const char** attributes);
    // A name as expat spells it out ("uri" kSeparator "local"), with its namespace shared.
    std::optional<QName> qualifiedName(std::string_view expanded);
    // Counts bytes of the tree being built; false (and over a cap) when they would pass the
    // budget.
    bool charge(std::size_t bytes);
    // The stanza or stream header was handed out: it no longer counts.
    void releaseTree();

    Handler& m_handler;
    MemoryBudget m_memory{kMaxHeldBytes};
    StanzaScanner m_scanner{kMaxStanzaBytes};
    XML_Parser m_parser = nullptr;                    // null while a refused stanza is read past
    std::vector<std::unique_ptr<XmlElement>> m_open;  // the stanza being built, outermost first
    // The namespaces of the stanza being built, each held once; keys view their own values.
    std::unordered_map<std::string_view, XmlNamespace> m_namespaces;
    std::size_t m_treeBytes = 0;  // of m_memory: the stanza being built and its namespaces
    // The namespace declarations of the stream's header as attributes (" xmlns:p='...'"), gathered
    // before its start; then an element that declares them ("<x xmlns='...' ...>"), with which a
    // new expat parser starts inside the stream element.
    std::string m_headerNamespaces;
    std::string m_header;
    std::unique_ptr<XmlElement> m_refusedHead;  // of the stanza being read past
    std::optional<Error> m_refusal;             // why the stanza being read past was refused
    bool m_inText = false;  // the last event added text to the innermost open element
    int m_depth = 0;        // 1 inside the stream element, 2 inside a stanza, ...
    Error m_error = Error::None;
    bool m_stopped = false;
    bool m_inFeed = false;
    bool m_inExpat = false;
    bool m_priming = false;  // expat is reading m_header
    bool m_resetPending = false;
};

}  // namespace pellam::rendezvous
