/*
 * Converts between a serverinfo element and a map of settings keyed by attribute local name.
 * fromElement first checks the element name and the attribute cap, then copies each attribute
 * under the length caps, and last applies isUsable. toElement rebuilds one attribute per map
 * entry. isUsable and the decimal parser check the port and the computer type.
 */
#include "rendezvous/xmpp/ConnectServerInfo.h"

#include <algorithm>
#include <charconv>

#include "rendezvous/xmpp/XmlElement.h"

namespace pellam::rendezvous {

namespace {

// The computer types a record knows: Mac, Windows, Linux, a touch-panel controller and the
// hosted-desktop service.
constexpr int kComputerTypes[] = {0, 1, 2, 3, 5};

// A plain decimal number (no sign, no blanks) within [low, high].
std::optional<int> parseNumber(const std::string& text, int low, int high) {
    // from_chars refuses blanks and a '+'. The check that it stopped at the end refuses trailing
    // text, so "22x" fails. A '-' parses, but then fails the range, so "-1" is refused. "080"
    // gives 80.
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<ConnectServerInfo> ConnectServerInfo::fromElement(const XmlElement& serverinfo,
                                                                const Jid& from) {
    // The count is checked before any copying, so 33 attributes are refused even when several
    // share a local name.
    if (serverinfo.name() != QN_PELLAM_SERVERINFO ||
        serverinfo.attributes().size() > kMaxAttributes)
        return std::nullopt;
    ConnectServerInfo info;
    info.jid = from;
    for (const XmlElement::Attribute& a : serverinfo.attributes()) {
        if (a.name.local.size() > kMaxKeyLength || a.value.size() > kMaxValueLength)
            return std::nullopt;
        // Only the local name is kept; attributes with the same local name in different namespaces
        // collide, and the later one overwrites.
        info.attributes[a.name.local] = a.value;
    }
    if (!info.isUsable())
        return std::nullopt;
    return info;
}

std::unique_ptr<XmlElement> ConnectServerInfo::toElement() const {
    auto element = std::make_unique<XmlElement>(QN_PELLAM_SERVERINFO);
    for (const auto& [key, value] : attributes) {
        // The last colon splits the key, so "a:b:c" becomes namespace "a:b" with local name "c".
        const std::size_t colon = key.rfind(':');
        element->setAttr(colon == std::string::npos
                             ? QName(key.c_str())
                             : QName(key.substr(0, colon), key.substr(colon + 1)),
                         value);
    }
    return element;
}

bool ConnectServerInfo::isUsable() const {
    const auto port = attributes.find("serverport");
    if (port == attributes.end() || !parseNumber(port->second, 1, 65535))
        return false;
    const auto type = attributes.find("computertype");
    if (type == attributes.end())
        return true;
    // The range check alone would let 4 through; the list lookup refuses it.
    const std::optional<int> value = parseNumber(type->second, 0, 5);
    return value && std::find(std::begin(kComputerTypes), std::end(kComputerTypes), *value) !=
                        std::end(kComputerTypes);
}

}  // namespace pellam::rendezvous
