// Reads an XMPP stream, as bytes arrive, into its opening tag, one element tree per stanza, and its
// end. It refuses document type declarations, entity declarations, comments and processing
// instructions, caps a stanza's bytes and nesting, and stops for good at the first violation.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "rendezvous/XmlElement.h"

typedef struct XML_ParserStruct* XML_Parser;

namespace pellam::rendezvous {

class XmppStreamParser {
public:
    enum class Error {
        None = 0,
        Syntax = 1,         // not well-formed XML (or not UTF-8)
        Forbidden = 2,      // a DTD, entity declaration, comment or processing instruction
        TooLarge = 3,       // a stanza (or the bytes before it ends) over the size cap
        TooDeep = 4,        // elements nested deeper than the cap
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
    static void onForbidden(void* user);

    void create();
    void fail(Error error);
    // Ends the current expat call soon: the parser was failed, reset or stopped from a handler.
    void interrupt();
    std::size_t eventEnd() const;

    Handler& m_handler;
    XML_Parser m_parser = nullptr;
    std::vector<std::unique_ptr<XmlElement>> m_open;  // the stanza being built, outermost first
    int m_depth = 0;           // 1 inside the stream element, 2 inside a stanza, ...
    std::size_t m_fed = 0;      // bytes fed since the stream began
    std::size_t m_boundary = 0; // where the unfinished top-level item began
    Error m_error = Error::None;
    bool m_stopped = false;
    bool m_inFeed = false;
    bool m_resetPending = false;
};

}  // namespace pellam::rendezvous
