/*
 * Builds, queries and writes the element tree declared in the header. Content is one vector of
 * nodes, each either an owned child element or a run of text, so elements and text keep their
 * document order. addText merges adjacent text, so two text nodes never sit side by side. write()
 * recurses through the tree, passing each element's own namespace down as the one in scope, and
 * sends every text and attribute value through appendEscaped.
 */
#include "rendezvous/xmpp/XmlElement.h"

namespace pellam::rendezvous {

namespace {

// Appends text escaped for element content (attribute false) or a quoted attribute value. Control
// characters that XML 1.0 cannot carry at all are left out.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\'':
                out += attribute ? "&apos;" : "'";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            // A carriage return is always written as a reference, because an XML parser turns a
            // literal one into a line feed.
            case '\r':
                out += "&#13;";
                break;
            case '\t':
                // Inside an attribute, tab and newline must be references, because an XML parser
                // turns literal ones in an attribute value into spaces.
                out += attribute ? "&#9;" : "\t";
                break;
            case '\n':
                out += attribute ? "&#10;" : "\n";
                break;
            default:
                // Other bytes below 0x20 are dropped; bytes from 0x80 up, such as UTF-8 sequences,
                // pass through unchanged.
                if (static_cast<unsigned char>(c) >= 0x20)
                    out += c;
        }
    }
}

void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
    // Values are single-quoted, which is why appendEscaped escapes ' inside attributes.
    out += ' ';
    out += name;
    out += "='";
    appendEscaped(out, value, true);
    out += '\'';
}

}  // namespace

XmlElement::XmlElement(QName name) : m_name(std::move(name)) {}

XmlElement::XmlElement(QName name, std::vector<Attribute> attributes)
    : m_name(std::move(name)), m_attributes(std::move(attributes)) {}

// Copying is deleted, so this is the only way to copy an element. Children are cloned one by one,
// so the copy shares no node with the original.
std::unique_ptr<XmlElement> XmlElement::clone() const {
    auto copy = std::make_unique<XmlElement>(m_name);
    copy->m_attributes = m_attributes;
    copy->m_content.reserve(m_content.size());
    for (const Node& node : m_content)
        copy->m_content.push_back(Node{node.element ? node.element->clone() : nullptr, node.text});
    return copy;
}

bool XmlElement::hasAttr(const QName& name) const {
    for (const Attribute& attribute : m_attributes) {
        if (attribute.name == name)
            return true;
    }
    return false;
}

const std::string& XmlElement::attr(const QName& name) const {
    // A missing attribute returns this static empty string; use hasAttr to tell a missing
    // attribute from an empty one.
    static const std::string empty;
    for (const Attribute& attribute : m_attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    return empty;
}

void XmlElement::setAttr(const QName& name, std::string value) {
    for (Attribute& attribute : m_attributes) {
        if (attribute.name == name) {
            attribute.value = std::move(value);
            return;
        }
    }
    m_attributes.push_back(Attribute{name, std::move(value)});
}

XmlElement* XmlElement::addChild(std::unique_ptr<XmlElement> child) {
    m_content.push_back(Node{std::move(child), {}});
    return m_content.back().element.get();
}

void XmlElement::addText(std::string_view text) {
    // Empty text adds no node, so an element that received only empty text is still written as an
    // empty element.
    if (text.empty())
        return;
    if (!m_content.empty() && !m_content.back().element)
        m_content.back().text += text;
    else
        m_content.push_back(Node{nullptr, std::string(text)});
}

// The pointers stay valid while this element lives, even as more content is added, because each
// child is held by its own unique_ptr.
std::vector<const XmlElement*> XmlElement::children() const {
    std::vector<const XmlElement*> result;
    for (const Node& node : m_content) {
        if (node.element)
            result.push_back(node.element.get());
    }
    return result;
}

const XmlElement* XmlElement::firstChild() const {
    for (const Node& node : m_content) {
        if (node.element)
            return node.element.get();
    }
    return nullptr;
}

const XmlElement* XmlElement::firstChild(const QName& name) const {
    for (const Node& node : m_content) {
        if (node.element && node.element->m_name == name)
            return node.element.get();
    }
    return nullptr;
}

// Only text directly inside this element is joined; text inside child elements is left out.
std::string XmlElement::text() const {
    std::string result;
    for (const Node& node : m_content) {
        if (!node.element)
            result += node.text;
    }
    return result;
}

std::string XmlElement::str(std::string_view inheritedNs) const {
    std::string out;
    write(out, inheritedNs);
    return out;
}

std::string XmlElement::escaped(std::string_view text) {
    std::string out;
    appendEscaped(out, text, true);
    return out;
}

void XmlElement::write(std::string& out, std::string_view inheritedNs) const {
    out += '<';
    out += m_name.local;
    // Example: an iq in the stream's namespace, written with that namespace inherited, gets no
    // xmlns, while its bind child gets xmlns set to the bind namespace. An element without a
    // namespace inside a namespaced parent gets xmlns=''.
    if (m_name.ns != inheritedNs)
        appendAttribute(out, "xmlns", m_name.ns.str());
    int prefixes = 0;
    for (const Attribute& attribute : m_attributes) {
        if (attribute.name.ns.empty()) {
            appendAttribute(out, attribute.name.local, attribute.value);
        } else if (attribute.name.ns == kXmlNamespace) {
            appendAttribute(out, "xml:" + attribute.name.local, attribute.value);
        } else {
            // Each attribute from another namespace gets a fresh prefix (n0, n1, ...) declared on
            // this element, and the count restarts for every element.
            const std::string prefix = "n" + std::to_string(prefixes++);
            appendAttribute(out, "xmlns:" + prefix, attribute.name.ns.str());
            appendAttribute(out, prefix + ":" + attribute.name.local, attribute.value);
        }
    }
    if (m_content.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const Node& node : m_content) {
        if (node.element)
            node.element->write(out, m_name.ns.str());
        else
            appendEscaped(out, node.text, false);
    }
    out += "</";
    out += m_name.local;
    out += '>';
}

}  // namespace pellam::rendezvous
