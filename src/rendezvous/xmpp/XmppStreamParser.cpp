#include "rendezvous/xmpp/XmppStreamParser.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <expat.h>

namespace pellam::rendezvous {

namespace {

// Namespace URI and local name arrive joined by this character, which XML cannot carry.
constexpr char kSeparator = '\x01';
constexpr XML_Char kSeparatorText[] = {kSeparator, '\0'};
// Bytes handed to expat at a time: expat copies what it is given into its buffer, so a long run
// of bytes between stanzas (or a stanza's long text) goes in pieces instead of one large block.
constexpr std::size_t kSlice = 16 * 1024;

// What the parser holds, as counted: never less than what it really allocates. Every heap block
// costs the allocator's header and rounding besides its bytes (glibc: up to 23 bytes).
constexpr std::size_t kBlockOverhead = 32;
// A child's slot in its parent's content (its pointer and an empty text), twice over for the room
// a growing vector keeps.
constexpr std::size_t kSlotBytes = 2 * (sizeof(std::unique_ptr<XmlElement>) + sizeof(std::string));
constexpr std::size_t kElementBytes = sizeof(XmlElement) + kBlockOverhead + kSlotBytes;
// A namespace's shared string with its control block, and its entry in the parser's table.
constexpr std::size_t kNamespaceBytes = 4 * kBlockOverhead + 128;

// The heap block of a string whose text does not fit inside it.
std::size_t heapBytes(const std::string& text) {
    static const std::size_t kInline = std::string().capacity();
    return text.capacity() > kInline ? text.capacity() + 1 + kBlockOverhead : 0;
}

// expat allocates through these, so that its memory counts against the parser's budget as well: it
// holds as much as the tree (every prefixed attribute name of an element with its namespace URI
// spelled out, and tables of every element and attribute name its parser has met). Its allocator
// takes no context, so every call into expat names the budget in t_budget, and every block keeps
// the budget it was counted against.
struct alignas(std::max_align_t) BlockHeader {
    MemoryBudget* budget;
    std::size_t size;
};

thread_local MemoryBudget* t_budget = nullptr;

// A block as counted: the bytes asked for, its header here and the allocator's own.
std::size_t blockBytes(std::size_t size) {
    return sizeof(BlockHeader) + size + kBlockOverhead;
}

void* expatMalloc(std::size_t size) {
    MemoryBudget* budget = t_budget;
    assert(budget && "expat allocates only inside a BudgetScope");
    if (!budget || !budget->take(blockBytes(size)))
        return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!header) {
        budget->give(blockBytes(size));
        return nullptr;
    }
    *header = BlockHeader{budget, size};
    return header + 1;
}

void* expatRealloc(void* block, std::size_t size) {
    if (!block)
        return expatMalloc(size);
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    MemoryBudget* budget = header->budget;
    const std::size_t old = header->size;
    if (size > old && !budget->take(size - old))
        return nullptr;  // expat keeps the old block and fails the parse
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
    if (!moved) {
        if (size > old)
            budget->give(size - old);
        return nullptr;
    }
    if (size < old)
        budget->give(old - size);
    moved->size = size;
    return moved + 1;
}

void expatFree(void* block) {
    if (!block)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    header->budget->give(blockBytes(header->size));
    std::free(header);
}

const XML_Memory_Handling_Suite kExpatMemory = {expatMalloc, expatRealloc, expatFree};

// Names the budget that expat's allocations count against while it is alive.
class BudgetScope {
public:
    explicit BudgetScope(MemoryBudget& budget) : m_previous(t_budget) { t_budget = &budget; }
    ~BudgetScope() { t_budget = m_previous; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    MemoryBudget* m_previous;
};

XmppStreamParser* self(void* user) {
    return static_cast<XmppStreamParser*>(user);
}

// Expat 2.6 (and Debian 12's libexpat1 from 2.5.0-1+deb12u2 on) defers parsing a token that
// arrives in small pieces until more bytes come; a stream's last stanza or its end could then wait
// for bytes that never come. Where the headers know the switch it is called; older headers leave
// it to the library that is loaded, which may be newer.
void disableReparseDeferral(XML_Parser parser) {
#ifdef PELLAM_EXPAT_HAS_REPARSE_DEFERRAL
    XML_SetReparseDeferralEnabled(parser, XML_FALSE);
#else
    using Switch = XML_Bool (*)(XML_Parser, XML_Bool);
    static const auto setDeferral =
        reinterpret_cast<Switch>(dlsym(RTLD_DEFAULT, "XML_SetReparseDeferralEnabled"));
    if (setDeferral)
        setDeferral(parser, XML_FALSE);
#endif
}

}  // namespace

XmppStreamParser::XmppStreamParser(Handler& handler) : m_handler(handler) {
    createExpat();
}

XmppStreamParser::~XmppStreamParser() {
    freeExpat();
}

bool XmppStreamParser::createExpat() {
    m_depth = 0;
    m_inText = false;
    BudgetScope scope(m_memory);
    m_parser = XML_ParserCreate_MM("UTF-8", &kExpatMemory, kSeparatorText);
    if (!m_parser)
        return false;
    XML_SetUserData(m_parser, this);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    disableReparseDeferral(m_parser);
    XML_SetElementHandler(m_parser, &XmppStreamParser::onStart, &XmppStreamParser::onEnd);
    XML_SetCharacterDataHandler(m_parser, &XmppStreamParser::onText);
    XML_SetStartNamespaceDeclHandler(m_parser, &XmppStreamParser::onNamespace);
    XML_SetStartDoctypeDeclHandler(m_parser, [](void* user, const char*, const char*, const char*,
                                                int) { onForbidden(user); });
    XML_SetEntityDeclHandler(
        m_parser, [](void* user, const char*, int, const char*, int, const char*, const char*,
                     const char*, const char*) { onForbidden(user); });
    XML_SetCommentHandler(m_parser, [](void* user, const char*) { onForbidden(user); });
    XML_SetProcessingInstructionHandler(
        m_parser, [](void* user, const char*, const char*) { onForbidden(user); });
    if (m_header.empty())
        return true;
    m_priming = true;
    const XML_Status status =
        XML_Parse(m_parser, m_header.data(), static_cast<int>(m_header.size()), XML_FALSE);
    m_priming = false;
    return status == XML_STATUS_OK;
}

void XmppStreamParser::freeExpat() {
    if (m_parser)
        XML_ParserFree(m_parser);
    m_parser = nullptr;
}

bool XmppStreamParser::feed(const char* data, std::size_t length) {
    if (m_stopped || m_error != Error::None)
        return false;
    m_inFeed = true;
    std::string_view rest(data, length);
    while (!rest.empty() && running()) {
        const StanzaScanner::Place place = m_scanner.place();
        StanzaScanner::Event event;
        const std::size_t scanned = m_scanner.scan(rest, &event);
        if (!m_refusal)
            parse(rest.substr(0, scanned), place);
        rest.remove_prefix(scanned);
        if (!running())
            break;
        switch (event) {
            case StanzaScanner::Event::ItemBegins:
                // Between stanzas expat holds what it keeps for the whole stream: every name it
                // met.
                if (m_memory.held() > kMaxHeldBytes / 4) {
                    freeExpat();
                    if (!createExpat())
                        fail(Error::TooLarge);
                }
                break;
            case StanzaScanner::Event::OverCap:
                overCap(Error::TooLarge, m_scanner.place() == StanzaScanner::Place::Item);
                break;
            case StanzaScanner::Event::ItemEnds:
                if (m_refusal)
                    endRefusal();
                break;
            case StanzaScanner::Event::None:
                break;
        }
    }
    m_inFeed = false;
    if (m_resetPending) {
        m_resetPending = false;
        reset();
        return true;
    }
    return !m_stopped;
}

void XmppStreamParser::parse(std::string_view bytes, StanzaScanner::Place place) {
    if (!m_parser) {
        fail(Error::TooLarge);  // expat could not be made within the budget
        return;
    }
    BudgetScope scope(m_memory);
    while (!bytes.empty()) {
        const std::size_t slice = std::min(bytes.size(), kSlice);
        m_inExpat = true;
        const XML_Status status =
            XML_Parse(m_parser, bytes.data(), static_cast<int>(slice), XML_FALSE);
        m_inExpat = false;
        bytes.remove_prefix(slice);
        if (!running())
            return;
        if (!m_refusal && status == XML_STATUS_ERROR) {
            if (XML_GetErrorCode(m_parser) == XML_ERROR_NO_MEMORY)
                overCap(Error::TooLarge, place == StanzaScanner::Place::Item);
            else
                fail(Error::Syntax);
        }
        if (m_refusal)
            freeExpat();  // what remains of the stanza is read past without it
        if (!m_parser || !running())
            return;
    }
}

void XmppStreamParser::reset() {
    if (m_inFeed) {
        m_resetPending = true;
        interrupt();
        return;
    }
    freeExpat();
    m_open.clear();
    releaseTree();
    m_refusal.reset();
    m_refusedHead.reset();
    m_headerNamespaces.clear();
    m_header.clear();
    m_scanner.reset();
    m_error = Error::None;
    m_stopped = false;
    createExpat();
}

void XmppStreamParser::stop() {
    m_stopped = true;
    m_resetPending = false;
    interrupt();
}

void XmppStreamParser::interrupt() {
    if (m_inExpat)
        XML_StopParser(m_parser, XML_FALSE);
}

void XmppStreamParser::fail(Error error) {
    if (m_stopped)
        return;
    m_error = error;
    m_stopped = true;
    interrupt();
    m_handler.onStreamError(error);
}

void XmppStreamParser::overCap(Error why, bool inStanza) {
    if (inStanza)
        refuse(why);
    else
        fail(why);
}

void XmppStreamParser::refuse(Error why) {
    if (m_refusal)
        return;
    m_refusal = why;
    if (!m_open.empty())
        m_refusedHead =
            std::make_unique<XmlElement>(m_open.front()->name(), m_open.front()->attributes());
    // What was built goes at once; its count stays until the stanza's end, as the head's cover.
    m_open.clear();
    m_inText = false;
    interrupt();
    if (!m_inExpat)
        freeExpat();
}

void XmppStreamParser::endRefusal() {
    const Error why = *m_refusal;
    m_refusal.reset();
    const std::unique_ptr<XmlElement> head = std::move(m_refusedHead);
    releaseTree();
    if (m_scanner.place() == StanzaScanner::Place::After) {
        // What was read past was the stream's end.
        m_stopped = true;
        m_handler.onStreamClose();
        return;
    }
    if (!createExpat()) {
        fail(Error::TooLarge);
        return;
    }
    m_handler.onStanzaRefused(head.get(), why);
}

bool XmppStreamParser::charge(std::size_t bytes) {
    if (!m_memory.take(bytes)) {
        overCap(Error::TooLarge, m_depth >= 2);
        return false;
    }
    m_treeBytes += bytes;
    return true;
}

void XmppStreamParser::releaseTree() {
    m_memory.give(m_treeBytes);
    m_treeBytes = 0;
    m_namespaces.clear();
}

std::optional<QName> XmppStreamParser::qualifiedName(std::string_view expanded) {
    const auto separator = expanded.find(kSeparator);
    if (separator == std::string_view::npos)
        return QName(XmlNamespace(), std::string(expanded));
    const std::string_view uri = expanded.substr(0, separator);
    auto known = m_namespaces.find(uri);
    if (known == m_namespaces.end()) {
        XmlNamespace ns{std::string(uri)};
        if (!charge(heapBytes(ns.str()) + kNamespaceBytes))
            return std::nullopt;
        known = m_namespaces.emplace(std::string_view(ns.str()), ns).first;
    }
    return QName(known->second, std::string(expanded.substr(separator + 1)));
}

std::unique_ptr<XmlElement> XmppStreamParser::buildElement(const char* name,
                                                           const char** attributes) {
    std::size_t count = 0;
    while (attributes[2 * count]) ++count;
    std::optional<QName> elementName = qualifiedName(name);
    if (!elementName || !charge(kElementBytes + heapBytes(elementName->local) + kBlockOverhead +
                                count * sizeof(XmlElement::Attribute)))
        return nullptr;
    std::vector<XmlElement::Attribute> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<QName> attributeName = qualifiedName(attributes[2 * i]);
        if (!attributeName)
            return nullptr;
        XmlElement::Attribute attribute{std::move(*attributeName), attributes[2 * i + 1]};
        if (!charge(heapBytes(attribute.name.local) + heapBytes(attribute.value)))
            return nullptr;
        list.push_back(std::move(attribute));
    }
    return std::make_unique<XmlElement>(std::move(*elementName), std::move(list));
}

void XmppStreamParser::onStart(void* user, const char* name, const char** attributes) {
    XmppStreamParser* parser = self(user);
    if (!parser->running() || parser->m_refusal)
        return;
    parser->m_inText = false;
    if (++parser->m_depth == 1 && parser->m_priming)
        return;  // expat started anew inside the stream element
    if (parser->m_depth > kMaxDepth + 1) {
        parser->refuse(Error::TooDeep);
        return;
    }
    std::unique_ptr<XmlElement> element = parser->buildElement(name, attributes);
    if (!element)
        return;
    if (parser->m_depth == 1) {
        parser->m_header = "<x" + parser->m_headerNamespaces + ">";
        parser->m_headerNamespaces.clear();
        parser->releaseTree();
        parser->m_handler.onStreamOpen(*element);
        return;
    }
    parser->m_open.push_back(std::move(element));
}

void XmppStreamParser::onEnd(void* user, const char*) {
    XmppStreamParser* parser = self(user);
    if (!parser->running() || parser->m_refusal)
        return;
    parser->m_inText = false;
    const int depth = parser->m_depth--;
    if (depth == 1) {
        parser->m_stopped = true;
        parser->interrupt();
        parser->m_handler.onStreamClose();
        return;
    }
    std::unique_ptr<XmlElement> element = std::move(parser->m_open.back());
    parser->m_open.pop_back();
    if (!parser->m_open.empty()) {
        parser->m_open.back()->addChild(std::move(element));
        return;
    }
    parser->releaseTree();
    parser->m_handler.onStanza(std::move(element));
}

void XmppStreamParser::onText(void* user, const char* text, int length) {
    XmppStreamParser* parser = self(user);
    if (!parser->running() || parser->m_refusal || parser->m_open.empty())
        return;  // between stanzas: white space (the keep-alive)
    // Pieces of one text join in one string, which may keep as much room again as it holds.
    const std::size_t bytes = 2 * static_cast<std::size_t>(length);
    if (!parser->charge(parser->m_inText ? bytes : bytes + kSlotBytes + kBlockOverhead))
        return;
    parser->m_inText = true;
    parser->m_open.back()->addText(std::string_view(text, static_cast<std::size_t>(length)));
}

void XmppStreamParser::onNamespace(void* user, const char* prefix, const char* uri) {
    XmppStreamParser* parser = self(user);
    if (parser->m_priming || !parser->running() || parser->m_refusal)
        return;
    // Declared on the element about to start: a stanza when inside the stream element.
    const std::string_view declared = uri ? uri : "";
    if (declared.size() > kMaxNamespaceBytes) {
        parser->overCap(Error::TooLarge, parser->m_depth >= 1);
        return;
    }
    if (parser->m_depth == 0)
        parser->m_headerNamespaces += std::string(" xmlns") + (prefix ? ":" : "") +
                                      (prefix ? prefix : "") + "='" +
                                      XmlElement::escaped(declared) + "'";
}

void XmppStreamParser::onForbidden(void* user) {
    self(user)->fail(Error::Forbidden);
}

}  // namespace pellam::rendezvous
