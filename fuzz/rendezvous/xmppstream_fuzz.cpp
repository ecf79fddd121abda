// The XMPP stream parser on arbitrary bytes, fed in pieces whose size the first byte picks. Beyond
// not crashing: once the parser fails it stays failed, and every stanza it gives out, written back
// as XML and parsed again, comes out the same (so the writer's escaping round-trips) or is refused
// as too large (written out, every prefixed attribute declares its own prefix).
//
// Inputs go up to twice the stanza cap, so that the fuzzer reaches the caps and the memory bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DefaultMaxLen.h"
#include "rendezvous/xmpp/XmppNames.h"
#include "rendezvous/xmpp/XmppStreamParser.h"

namespace {

using pellam::rendezvous::NS_CLIENT;
using pellam::rendezvous::XmlElement;
using pellam::rendezvous::XmppStreamParser;

const std::string kHeader =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";

class Collector : public XmppStreamParser::Handler {
public:
    void onStreamOpen(const XmlElement&) override {}
    void onStanza(std::unique_ptr<XmlElement> stanza) override {
        stanzas.push_back(stanza->str(NS_CLIENT));
    }
    void onStanzaRefused(const XmlElement*, XmppStreamParser::Error why) override {
        refusedTooLarge = why == XmppStreamParser::Error::TooLarge;
        ++refused;
    }
    void onStreamClose() override {}
    void onStreamError(XmppStreamParser::Error) override { failed = true; }

    std::vector<std::string> stanzas;
    int refused = 0;
    bool refusedTooLarge = false;
    bool failed = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    pellam::fuzz::setDefaultMaxLen(argc, argv, 2 * XmppStreamParser::kMaxStanzaBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] == 0 ? size : data[0];
    Collector collector;
    XmppStreamParser parser(collector);
    bool open = true;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t length = std::min(piece, size - at);
        const bool stillOpen = parser.feed(reinterpret_cast<const char*>(data + at), length);
        if (stillOpen && !open)
            std::abort();
        open = stillOpen;
    }
    if (collector.failed && open)
        std::abort();
    for (const std::string& stanza : collector.stanzas) {
        Collector again;
        XmppStreamParser reparser(again);
        const std::string stream = kHeader + stanza;
        reparser.feed(stream.data(), stream.size());
        if (again.refused == 1 && again.refusedTooLarge && again.stanzas.empty())
            continue;
        if (reparser.error() != XmppStreamParser::Error::None || again.stanzas.size() != 1 ||
            again.stanzas[0] != stanza)
            std::abort();
    }
    return 0;
}
