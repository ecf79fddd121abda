// Stanzas that any account on the server may send to a resource of the user's, as rich in elements
// as the server lets them be: Jingle transport-info requests for a session that does not exist,
// with 1,000 candidates (about 156 KB) or 5,000 small ones, and stanzas of small elements up to
// prosody's stanza limit.
#pragma once

#include <memory>
#include <string>

#include "rendezvous/tunnel/JingleMessage.h"
#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::test {

using namespace pellam::rendezvous;

// prosody's c2s_stanza_size_limit (its default): a client's stanza larger than this ends its
// stream, so no stanza it delivers from another account was larger when sent.
inline constexpr std::size_t kServerStanzaLimit = 256 * 1024;

// A transport-info of count candidates: each with the attributes of an ICE-UDP candidate, or
// (small) with an id alone.
inline std::unique_ptr<XmlElement> candidateFlood(const std::string& to, const std::string& id,
                                                  std::size_t count, bool small = false) {
    auto iq = std::make_unique<XmlElement>(QN_IQ);
    iq->setAttr(QN_TYPE, STR_SET);
    iq->setAttr(QN_TO, to);
    iq->setAttr(QN_ID, id);
    XmlElement* jingle = iq->addChild(QName(NS_JINGLE, "jingle"));
    jingle->setAttr("action", "transport-info");
    jingle->setAttr("sid", "no-such-session");
    XmlElement* content = jingle->addChild(QName(NS_JINGLE, "content"));
    content->setAttr("creator", "initiator");
    content->setAttr("name", "tunnel");
    XmlElement* transport = content->addChild(QName(NS_JINGLE_ICE_UDP, "transport"));
    transport->setAttr("ufrag", "strangerufrag");
    transport->setAttr("pwd", "stranger-password-of-ice");
    for (std::size_t i = 0; i < count; ++i) {
        XmlElement* c = transport->addChild(QName(NS_JINGLE_ICE_UDP, "candidate"));
        c->setAttr("id", "c" + std::to_string(i));
        if (small)
            continue;
        for (const auto& [name, value] : {std::pair<const char*, std::string>{"component", "1"},
                                          {"foundation", std::to_string(i % 7)},
                                          {"generation", "0"},
                                          {"ip", "198.51.100." + std::to_string(i % 250)},
                                          {"network", "0"},
                                          {"port", std::to_string(40000 + i)},
                                          {"priority", "2130706431"},
                                          {"protocol", "udp"},
                                          {"type", "host"}})
            c->setAttr(name, value);
    }
    return iq;
}

// An iq set (or, with an empty id, a message) of empty elements, as many as keep its text within
// bytes.
inline std::unique_ptr<XmlElement> smallElements(const std::string& to, const std::string& id,
                                                 std::size_t bytes) {
    auto stanza = std::make_unique<XmlElement>(id.empty() ? QN_MESSAGE : QN_IQ);
    stanza->setAttr(QN_TO, to);
    if (!id.empty()) {
        stanza->setAttr(QN_TYPE, STR_SET);
        stanza->setAttr(QN_ID, id);
    }
    XmlElement* query = stanza->addChild(QName("urn:pellam:test:small", "query"));
    const std::size_t each = std::string("<a/>").size();
    for (std::size_t room = bytes - stanza->str(NS_CLIENT).size(); room >= each; room -= each)
        query->addChild(QName("urn:pellam:test:small", "a"));
    return stanza;
}

}  // namespace pellam::test
