// A small owned XML element tree: a qualified name, ordered attributes, and ordered content of
// child elements and text. str() writes it out with every text and attribute value escaped.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rendezvous/xmpp/QName.h"

namespace pellam::rendezvous {

class XmlElement {
public:
    struct Attribute {
        QName name;
        std::string value;
    };

    explicit XmlElement(QName name);
    // An element with these attributes, in this order; their names must differ (the stream parser's
    // do: expat refuses an element that repeats one).
    XmlElement(QName name, std::vector<Attribute> attributes);
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;
    std::unique_ptr<XmlElement> clone() const;

    const QName& name() const { return m_name; }

    const std::vector<Attribute>& attributes() const { return m_attributes; }
    bool hasAttr(const QName& name) const;
    // The attribute's value; empty when it is missing.
    const std::string& attr(const QName& name) const;
    // Sets the value in place, or appends the attribute when it is new.
    void setAttr(const QName& name, std::string value);

    // Appends a child element and returns it.
    XmlElement* addChild(std::unique_ptr<XmlElement> child);
    XmlElement* addChild(QName name) {
        return addChild(std::make_unique<XmlElement>(std::move(name)));
    }
    // Appends text (joined to text just before it).
    void addText(std::string_view text);
    // Child elements in document order.
    std::vector<const XmlElement*> children() const;
    const XmlElement* firstChild() const;
    const XmlElement* firstChild(const QName& name) const;
    // All text directly inside this element, joined.
    std::string text() const;

    // The element as XML. A namespace is declared where it differs from the one in scope:
    // inheritedNs is the default namespace of the surrounding document (the stream's, for stanzas).
    std::string str(std::string_view inheritedNs = {}) const;
    // Text escaped for a quoted attribute value.
    static std::string escaped(std::string_view text);

private:
    struct Node {
        std::unique_ptr<XmlElement> element;  // null for text
        std::string text;
    };
    void write(std::string& out, std::string_view inheritedNs) const;

    QName m_name;
    std::vector<Attribute> m_attributes;
    std::vector<Node> m_content;
};

}  // namespace pellam::rendezvous
