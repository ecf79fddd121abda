#include "rendezvous/xmpp/XmppStreamParser.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include <expat.h>

namespace pellam::rendezvous {

namespace {

// Namespace URI and local name arrive joined by this character, which XML cannot carry.
constexpr char kSeparator = '\x01';
constexpr XML_Char kSeparatorText[] = {kSeparator, '\0'};
// Bytes handed to expat at a time, so that the size cap holds within this margin even inside one
// long token.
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
// spelled out, and a table of every attribute name the stream has used). Its allocator takes no
// context, so every call into expat names the budget in t_budget, and every block keeps the budget
// it was counted against.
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

}  // namespace

XmppStreamParser::XmppStreamParser(Handler& handler) : m_handler(handler) {
    create();
}

XmppStreamParser::~XmppStreamParser() {
    XML_ParserFree(m_parser);
}

void XmppStreamParser::create() {
    m_open.clear();
    releaseTree();
    m_inText = false;
    m_depth = 0;
    m_fed = 0;
    m_boundary = 0;
    BudgetScope scope(m_memory);
    m_parser = XML_ParserCreate_MM("UTF-8", &kExpatMemory, kSeparatorText);
    XML_SetUserData(m_parser, this);
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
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
}

bool XmppStreamParser::feed(const char* data, std::size_t length) {
    if (m_stopped || m_error != Error::None)
        return false;
    m_inFeed = true;
    {
        BudgetScope scope(m_memory);
        while (length > 0 && !m_stopped && !m_resetPending) {
            const std::size_t slice = std::min(length, kSlice);
            const XML_Status status = XML_Parse(m_parser, data, static_cast<int>(slice), XML_FALSE);
            data += slice;
            length -= slice;
            m_fed += slice;
            if (status == XML_STATUS_ERROR && m_error == Error::None && !m_stopped &&
                !m_resetPending)
                fail(XML_GetErrorCode(m_parser) == XML_ERROR_NO_MEMORY ? Error::TooLarge
                                                                       : Error::Syntax);
            else if (m_fed - m_boundary > kMaxStanzaBytes && !m_stopped && !m_resetPending)
                fail(Error::TooLarge);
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

void XmppStreamParser::reset() {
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

void XmppStreamParser::stop() {
    m_stopped = true;
    m_resetPending = false;
    interrupt();
}

void XmppStreamParser::interrupt() {
    if (m_inFeed)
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

std::size_t XmppStreamParser::eventEnd() const {
    return static_cast<std::size_t>(XML_GetCurrentByteIndex(m_parser) +
                                    XML_GetCurrentByteCount(m_parser));
}

bool XmppStreamParser::charge(std::size_t bytes) {
    if (!m_memory.take(bytes)) {
        fail(Error::TooLarge);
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
    if (parser->m_stopped || parser->m_resetPending)
        return;
    parser->m_inText = false;
    if (++parser->m_depth > kMaxDepth + 1) {
        parser->fail(Error::TooDeep);
        return;
    }
    std::unique_ptr<XmlElement> element = parser->buildElement(name, attributes);
    if (!element)
        return;
    if (parser->m_depth == 1) {
        parser->m_boundary = parser->eventEnd();
        parser->releaseTree();
        parser->m_handler.onStreamOpen(*element);
        return;
    }
    parser->m_open.push_back(std::move(element));
}

void XmppStreamParser::onEnd(void* user, const char*) {
    XmppStreamParser* parser = self(user);
    if (parser->m_stopped || parser->m_resetPending)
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
    parser->m_boundary = parser->eventEnd();
    parser->releaseTree();
    parser->m_handler.onStanza(std::move(element));
}

void XmppStreamParser::onText(void* user, const char* text, int length) {
    XmppStreamParser* parser = self(user);
    if (parser->m_stopped || parser->m_resetPending)
        return;
    if (parser->m_open.empty()) {
        // Between stanzas: white space (the keep-alive) that no cap should count.
        parser->m_boundary = parser->eventEnd();
        return;
    }
    // Pieces of one text join in one string, which may keep as much room again as it holds.
    const std::size_t bytes = 2 * static_cast<std::size_t>(length);
    if (!parser->charge(parser->m_inText ? bytes : bytes + kSlotBytes + kBlockOverhead))
        return;
    parser->m_inText = true;
    parser->m_open.back()->addText(std::string_view(text, static_cast<std::size_t>(length)));
}

void XmppStreamParser::onNamespace(void* user, const char*, const char* uri) {
    XmppStreamParser* parser = self(user);
    if (uri && std::strlen(uri) > kMaxNamespaceBytes)
        parser->fail(Error::TooLarge);
}

void XmppStreamParser::onForbidden(void* user) {
    self(user)->fail(Error::Forbidden);
}

}  // namespace pellam::rendezvous
