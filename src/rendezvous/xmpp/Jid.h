// An XMPP address, node@domain/resource. Parsing applies the basic checks of RFC 7622: each part at
// most 1023 bytes, a domain always, no empty node before '@' nor empty resource after '/', no
// space or control character, none of "&'/:<>@ in a node. Node and domain are lower-cased (ASCII)
// and a domain's final dot is dropped; the resource is kept as it stands. Text that fails the
// checks gives the empty, invalid JID.
#pragma once

#include <string>
#include <string_view>

namespace pellam::rendezvous {

class Jid {
public:
    Jid() = default;
    explicit Jid(std::string_view text);
    Jid(std::string_view node, std::string_view domain, std::string_view resource = {});

    const std::string& node() const { return m_node; }
    const std::string& domain() const { return m_domain; }
    const std::string& resource() const { return m_resource; }

    bool isValid() const { return !m_domain.empty(); }
    bool isBare() const { return m_resource.empty(); }
    Jid bare() const;
    // node@domain/resource, leaving out what is empty; the empty text for an invalid JID.
    std::string str() const;

    // Full comparison: node, domain and resource.
    bool operator==(const Jid& other) const = default;
    bool bareEquals(const Jid& other) const {
        return m_node == other.m_node && m_domain == other.m_domain;
    }
    // Another resource of own's account: the same bare JID with a resource other than own's.
    bool isOtherResourceOf(const Jid& own) const {
        return isValid() && !isBare() && bareEquals(own) && *this != own;
    }

private:
    std::string m_node;
    std::string m_domain;
    std::string m_resource;
};

}  // namespace pellam::rendezvous
