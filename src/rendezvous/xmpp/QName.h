// A qualified XML name: namespace URI and local name. An attribute without prefix has no namespace.
#pragma once

#include <string>

#include "rendezvous/xmpp/XmlNamespace.h"

namespace pellam::rendezvous {

struct QName {
    QName() = default;
    QName(std::string ns, std::string local) : ns(std::move(ns)), local(std::move(local)) {}
    // A name in a namespace that other names share (the stream parser's).
    QName(XmlNamespace ns, std::string local) : ns(std::move(ns)), local(std::move(local)) {}
    // A name without namespace, as most attributes have.
    QName(const char* local) : local(local) {}  // NOLINT(google-explicit-constructor)

    XmlNamespace ns;
    std::string local;

    bool operator==(const QName& other) const = default;
};

// The namespace that the "xml" prefix stands for (xml:lang).
inline const std::string kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

}  // namespace pellam::rendezvous
