// A namespace URI that names share instead of copying: every element and attribute of a stanza in
// one namespace holds the same text (the stream parser hands out one XmlNamespace per URI), so a
// long URI costs its length once however many names use it. No namespace holds nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pellam::rendezvous {

class XmlNamespace {
public:
    XmlNamespace() = default;
    explicit XmlNamespace(std::string uri)
        : m_uri(uri.empty() ? nullptr : std::make_shared<const std::string>(std::move(uri))) {}

    const std::string& str() const { return m_uri ? *m_uri : kNone; }
    bool empty() const { return !m_uri; }

    friend bool operator==(const XmlNamespace& a, const XmlNamespace& b) {
        return a.m_uri == b.m_uri || a.str() == b.str();
    }
    friend bool operator==(const XmlNamespace& a, std::string_view b) { return a.str() == b; }

private:
    static inline const std::string kNone;
    std::shared_ptr<const std::string> m_uri;
};

}  // namespace pellam::rendezvous
