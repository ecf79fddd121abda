// Reads an XMPP stream, as bytes arrive, into its opening tag, one element tree per stanza, and its
// end. It refuses document type declarations, entity declarations, comments and processing
// instructions, caps a stanza's bytes and nesting and a namespace URI's length, and stops for good
// at the first violation.
//
// What the bytes cost in memory is bounded too, whatever they hold: expat's own allocations and the
// tree of the stanza being built count against one budget of kMaxHeldBytes, and the elements of a
// stanza share each namespace URI instead of copying it. A stanza handed to the handler is the
// handler's and no longer counts.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rendezvous/xmpp/MemoryBudget.h"
#include "rendezvous/xmpp/XmlElement.h"

typedef struct XML_ParserStruct* XML_Parser;

namespace pellam::rendezvous {

class XmppStreamParser {
public:
    enum class Error {
        None = 0,
        Syntax = 1,     // not well-formed XML (or not UTF-8)
        Forbidden = 2,  // a DTD, entity declaration, comment or processing instruction
        TooLarge = 3,   // over a cap: a stanza's bytes (or the bytes before it ends), a namespace
                        // URI's length, or the memory the parser holds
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
        virtual void onStreamClose() = 0;
        virtual void onStreamError(Error error) = 0;
    };

    static constexpr std::size_t kMaxStanzaBytes = 256 * 1024;
    static constexpr int kMaxDepth = 32;  // levels inside the stream element
    // Far beyond any namespace XMPP uses, and short enough that names spelled out with it stay
    // small.
    static constexpr std::size_t kMaxNamespaceBytes = 1024;
    // What the parser may hold at once: expat's memory for the stream plus the stanza (or stream
    // header) being built. A stanza of kMaxStanzaBytes of text fits, and so do stanzas of many
    // small elements up to a few thousand of them.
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

    void create();
    void fail(Error error);
    // Ends the current expat call soon: the parser was failed, reset or stopped from a handler.
    void interrupt();
    std::size_t eventEnd() const;

    // The element expat reports, built and counted; null when it would pass the budget (the
    // stream has then failed).
    std::unique_ptr<XmlElement> buildElement(const char* name, const char** attributes);
    // A name as expat spells it out ("uri" kSeparator "local"), with its namespace shared.
    std::optional<QName> qualifiedName(std::string_view expanded);
    // Counts bytes of the tree being built; fails the stream when they would pass the budget.
    bool charge(std::size_t bytes);
    // The stanza or stream header was handed out: it no longer counts.
    void releaseTree();

    Handler& m_handler;
    MemoryBudget m_memory{kMaxHeldBytes};
    XML_Parser m_parser = nullptr;
    std::vector<std::unique_ptr<XmlElement>> m_open;  // the stanza being built, outermost first
    // The namespaces of the stanza being built, each held once; keys view their own values.
    std::unordered_map<std::string_view, XmlNamespace> m_namespaces;
    std::size_t m_treeBytes = 0;  // of m_memory: the stanza being built and its namespaces
    bool m_inText = false;        // the last event added text to the innermost open element
    int m_depth = 0;              // 1 inside the stream element, 2 inside a stanza, ...
    std::size_t m_fed = 0;        // bytes fed since the stream began
    std::size_t m_boundary = 0;   // where the unfinished top-level item began
    Error m_error = Error::None;
    bool m_stopped = false;
    bool m_inFeed = false;
    bool m_resetPending = false;
};

}  // namespace pellam::rendezvous
