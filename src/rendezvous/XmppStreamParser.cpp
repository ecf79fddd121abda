/*
 * Turns an expat namespace-aware parser into stream events: the callbacks build the current stanza
 * on m_open and report through Handler. feed gives expat one slice at a time and, after each
 * slice, checks the bytes fed since m_boundary against kMaxStanzaBytes. The callbacks move
 * m_boundary to the end of each header, stanza or run of text between stanzas. A reset() from a
 * handler is deferred: the flag halts expat and the loop, and feed rebuilds the parser once
 * XML_Parse has returned. fail() and stop() set m_stopped, so later callbacks and feeds do
 * nothing.
 */
#include "rendezvous/XmppStreamParser.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <expat.h>

namespace pellam::rendezvous {

namespace {

// Namespace URI and local name arrive joined by this character, which XML cannot carry.
constexpr char kSeparator = '\x01';
// Bytes handed to expat at a time, so that the size cap holds within this margin even inside one
// long token.
constexpr std::size_t kSlice = 16 * 1024;

// expat gives "uri\x01local" for a namespaced name and the bare local name otherwise, which gets
// an empty namespace.
QName splitName(const char* name)
{
    const std::string_view text(name);
    const auto separator = text.find(kSeparator);
    if (separator == std::string_view::npos)
        return QName{{}, std::string(text)};
    return QName{std::string(text.substr(0, separator)), std::string(text.substr(separator + 1))};
}

XmppStreamParser* self(void* user)
{
    return static_cast<XmppStreamParser*>(user);
}

}  // namespace

XmppStreamParser::XmppStreamParser(Handler& handler) : m_handler(handler)
{
    create();
}

XmppStreamParser::~XmppStreamParser()
{
    XML_ParserFree(m_parser);
}

void XmppStreamParser::create()
{
    // Names arrive joined with kSeparator, which splitName takes apart.
    m_parser = XML_ParserCreateNS("UTF-8", kSeparator);
    XML_SetUserData(m_parser, this);
    // Parameter entities and external DTD subsets are never read.
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(m_parser, &XmppStreamParser::onStart, &XmppStreamParser::onEnd);
    XML_SetCharacterDataHandler(m_parser, &XmppStreamParser::onText);
    XML_SetStartDoctypeDeclHandler(m_parser, [](void* user, const char*, const char*, const char*, int) {
        onForbidden(user);
    });
    XML_SetEntityDeclHandler(m_parser, [](void* user, const char*, int, const char*, int, const char*,
                                          const char*, const char*, const char*) { onForbidden(user); });
    XML_SetCommentHandler(m_parser, [](void* user, const char*) { onForbidden(user); });
    XML_SetProcessingInstructionHandler(m_parser, [](void* user, const char*, const char*) { onForbidden(user); });
    // Stream offsets restart at zero with the new parser, so m_fed and m_boundary restart as well.
    m_open.clear();
    m_depth = 0;
    m_fed = 0;
    m_boundary = 0;
}

bool XmppStreamParser::feed(const char* data, std::size_t length)
{
    if (m_stopped || m_error != Error::None)
        return false;
    m_inFeed = true;
    // An error or stop leaves m_stopped set, and a handler's reset sets m_resetPending, so either
    // ends the loop and drops the bytes not yet given to expat.
    while (length > 0 && !m_stopped && !m_resetPending) {
        const std::size_t slice = std::min(length, kSlice);
        const XML_Status status = XML_Parse(m_parser, data, static_cast<int>(slice), XML_FALSE);
        data += slice;
        length -= slice;
        m_fed += slice;
        // XML_StopParser makes XML_Parse return an error too, so only an error that came with no
        // stop, failure or reset is a syntax error.
        if (status == XML_STATUS_ERROR && m_error == Error::None && !m_stopped && !m_resetPending)
            fail(Error::Syntax);
        else if (m_fed - m_boundary > kMaxStanzaBytes && !m_stopped && !m_resetPending)
            fail(Error::TooLarge);
    }
    m_inFeed = false;
    if (m_resetPending) {
        m_resetPending = false;
        // The new stream has started, so feed reports success.
        reset();
        return true;
    }
    return !m_stopped;
}

void XmppStreamParser::reset()
{
    // expat must not be freed while XML_Parse is still running on it.
    if (m_inFeed) {
        m_resetPending = true;
        interrupt();
        return;
    }
    XML_ParserFree(m_parser);
    m_error = Error::None;
    m_stopped = false;
    create();
}

void XmppStreamParser::stop()
{
    m_stopped = true;
    // A stop overrides a reset already requested, so feed returns false.
    m_resetPending = false;
    interrupt();
}

void XmppStreamParser::interrupt()
{
    if (m_inFeed)
        XML_StopParser(m_parser, XML_FALSE);
}

void XmppStreamParser::fail(Error error)
{
    // Only the first failure is kept and reported.
    if (m_stopped)
        return;
    m_error = error;
    m_stopped = true;
    interrupt();
    m_handler.onStreamError(error);
}

std::size_t XmppStreamParser::eventEnd() const
{
    // The offset just past the current event, counted from the start of the stream.
    return static_cast<std::size_t>(XML_GetCurrentByteIndex(m_parser) + XML_GetCurrentByteCount(m_parser));
}

void XmppStreamParser::onStart(void* user, const char* name, const char** attributes)
{
    XmppStreamParser* parser = self(user);
    if (parser->m_stopped || parser->m_resetPending)
        return;
    // Depth 1 is the stream element, so elements may nest down to depth 33, and the 34th level
    // fails.
    if (++parser->m_depth > kMaxDepth + 1) {
        parser->fail(Error::TooDeep);
        return;
    }
    auto element = std::make_unique<XmlElement>(splitName(name));
    for (const char** attribute = attributes; attribute[0]; attribute += 2)
        element->setAttr(splitName(attribute[0]), attribute[1]);
    if (parser->m_depth == 1) {
        parser->m_boundary = parser->eventEnd();
        // The header is a local that is destroyed on return, so a handler that needs it must copy
        // it.
        parser->m_handler.onStreamOpen(*element);
        return;
    }
    parser->m_open.push_back(std::move(element));
}

void XmppStreamParser::onEnd(void* user, const char*)
{
    XmppStreamParser* parser = self(user);
    if (parser->m_stopped || parser->m_resetPending)
        return;
    const int depth = parser->m_depth--;
    // The stream element closed: nothing can follow.
    if (depth == 1) {
        parser->m_stopped = true;
        parser->interrupt();
        parser->m_handler.onStreamClose();
        return;
    }
    std::unique_ptr<XmlElement> element = std::move(parser->m_open.back());
    parser->m_open.pop_back();
    // A nested element becomes a child of its parent, and only the outermost one is a stanza.
    if (!parser->m_open.empty()) {
        parser->m_open.back()->addChild(std::move(element));
        return;
    }
    parser->m_boundary = parser->eventEnd();
    parser->m_handler.onStanza(std::move(element));
}

void XmppStreamParser::onText(void* user, const char* text, int length)
{
    XmppStreamParser* parser = self(user);
    if (parser->m_stopped || parser->m_resetPending)
        return;
    // This also catches text directly inside the stream element.
    if (parser->m_open.empty()) {
        // Between stanzas: white space (the keep-alive) that no cap should count.
        parser->m_boundary = parser->eventEnd();
        return;
    }
    parser->m_open.back()->addText(std::string_view(text, static_cast<std::size_t>(length)));
}

void XmppStreamParser::onForbidden(void* user)
{
    self(user)->fail(Error::Forbidden);
}

}  // namespace pellam::rendezvous
