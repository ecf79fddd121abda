/*
 * The text constructor splits at the first '/' and then at the first '@' before it, and refuses an
 * empty resource or node. It then hands the parts to the three-part constructor, which validates
 * and normalizes them. Any failure leaves every member empty, and the empty domain makes isValid
 * false.
 */
#include "rendezvous/xmpp/Jid.h"

#include <algorithm>

namespace pellam::rendezvous {

namespace {

constexpr std::size_t kMaxPartLength = 1023;

bool isSpaceOrControl(unsigned char c)
{
    // Covers bytes up to 0x20 and DEL; bytes from 0x80 up pass, so UTF-8 text is accepted.
    return c <= 0x20 || c == 0x7f;
}

std::string lowerAscii(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
    return result;
}

bool validNode(std::string_view node)
{
    // An empty node is valid, which allows domain-only JIDs such as a server's.
    return node.size() <= kMaxPartLength && std::none_of(node.begin(), node.end(), [](unsigned char c) {
               return isSpaceOrControl(c) || std::string_view("\"&'/:<>@").find(static_cast<char>(c)) !=
                                                 std::string_view::npos;
           });
}

bool validDomain(std::string_view domain)
{
    return !domain.empty() && domain.size() <= kMaxPartLength &&
           std::none_of(domain.begin(), domain.end(), [](unsigned char c) {
               return isSpaceOrControl(c) || c == '@' || c == '/';
           });
}

// A resource may hold any character but controls; spaces are allowed inside it.
bool validResource(std::string_view resource)
{
    return resource.size() <= kMaxPartLength && std::none_of(resource.begin(), resource.end(), [](unsigned char c) {
               return c < 0x20 || c == 0x7f;
           });
}

}  // namespace

Jid::Jid(std::string_view text)
{
    // Only the first '/' splits, so a resource may hold '/' and '@': "a@b/c@d/e" gives node a,
    // domain b and resource "c@d/e".
    const auto slash = text.find('/');
    const std::string_view address = text.substr(0, slash);
    const auto at = address.find('@');
    if (slash != std::string_view::npos && slash + 1 == text.size())
        return;  // '/' with an empty resource
    // An empty domain, as in "a@" or "/r", is not caught here but fails later in validDomain.
    if (at != std::string_view::npos && at == 0)
        return;  // '@' with an empty node
    *this = Jid(at == std::string_view::npos ? std::string_view() : address.substr(0, at),
                at == std::string_view::npos ? address : address.substr(at + 1),
                slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1));
}

Jid::Jid(std::string_view node, std::string_view domain, std::string_view resource)
{
    // One final dot is dropped: "example.com." becomes "example.com", "x.." keeps one dot, and a
    // lone "." is kept.
    if (domain.size() > 1 && domain.back() == '.')
        domain.remove_suffix(1);
    if (!validNode(node) || !validDomain(domain) || !validResource(resource))
        return;
    m_node = lowerAscii(node);
    m_domain = lowerAscii(domain);
    // The resource is not lower-cased, so full comparisons treat resources case-sensitively.
    m_resource = resource;
}

Jid Jid::bare() const
{
    Jid result = *this;
    result.m_resource.clear();
    return result;
}

std::string Jid::str() const
{
    if (!isValid())
        return {};
    std::string result;
    if (!m_node.empty())
        result = m_node + '@';
    result += m_domain;
    if (!m_resource.empty())
        result += '/' + m_resource;
    return result;
}

}  // namespace pellam::rendezvous
