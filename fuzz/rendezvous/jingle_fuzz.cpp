// The parsers of what a peer or the XMPP server sends about tunnels (Jingle requests with their
// ICE-UDP candidates, external services, jingle-info), on stanzas that the stream parser makes of
// arbitrary bytes. Beyond not crashing: a Jingle request that parses, written again and parsed
// again, gives the same message, and no parser gives out more than its caps allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "rendezvous/tunnel/JingleMessage.h"
#include "rendezvous/xmpp/ExternalServiceDiscoveryTask.h"
#include "rendezvous/xmpp/JingleInfoTask.h"
#include "rendezvous/xmpp/XmppStreamParser.h"

namespace {

using namespace pellam::rendezvous;

const std::string kHeader = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";

class Collector : public XmppStreamParser::Handler {
public:
    void onStreamOpen(const XmlElement&) override {}
    void onStanza(std::unique_ptr<XmlElement> stanza) override { stanzas.push_back(std::move(stanza)); }
    void onStanzaRefused(const XmlElement*, XmppStreamParser::Error) override {}
    void onStreamClose() override {}
    void onStreamError(XmppStreamParser::Error) override {}

    std::vector<std::unique_ptr<XmlElement>> stanzas;
};

void checkJingle(const XmlElement& stanza)
{
    JingleMessage message;
    if (!ParseJingleIq(stanza, &message))
        return;
    if (message.transport.candidates.size() > 64)
        std::abort();
    JingleMessage again;
    std::unique_ptr<XmlElement> written = BuildJingleIq(Jid("a@b/c"), "id", message);
    if (!ParseJingleIq(*written, &again) || again.sid != message.sid ||
        again.action != message.action ||
        again.transport.candidates != message.transport.candidates ||
        again.endOfCandidates != message.endOfCandidates)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Collector collector;
    XmppStreamParser parser(collector);
    const std::string stream = kHeader + std::string(reinterpret_cast<const char*>(data), size);
    parser.feed(stream.data(), stream.size());
    for (const auto& stanza : collector.stanzas) {
        checkJingle(*stanza);
        for (const XmlElement* child : stanza->children()) {
            if (ParseExternalServices(*child).size() > ExternalServiceDiscoveryTask::kMaxServices)
                std::abort();
            std::string token;
            std::vector<std::string> relays;
            std::vector<HostAddress> stuns;
            JingleInfoTask::ParseJingleInfo(*child, &token, &relays, &stuns);
        }
    }
    return 0;
}
