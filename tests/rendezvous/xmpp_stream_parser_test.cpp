// The XMPP stream parser: stanzas however the bytes are cut, the constructs it refuses, its caps,
// and starting over from inside a handler.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/XmppNames.h"
#include "rendezvous/XmppStreamParser.h"

namespace pellam::rendezvous {
namespace {

using Error = XmppStreamParser::Error;

const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' from='xmpp.test' version='1.0'>";

// Records what the parser reports, as text.
class Recorder : public XmppStreamParser::Handler {
public:
    void onStreamOpen(const XmlElement& header) override
    {
        events.push_back("open " + header.name().local + " " + header.attr("from"));
        if (resetOnOpen)
            parser->reset();
    }
    void onStanza(std::unique_ptr<XmlElement> stanza) override
    {
        events.push_back(stanza->str(NS_CLIENT));
        if (resetOnStanza)
            parser->reset();
    }
    void onStreamClose() override { events.push_back("close"); }
    void onStreamError(Error error) override { events.push_back("error " + std::to_string(static_cast<int>(error))); }

    XmppStreamParser* parser = nullptr;
    bool resetOnOpen = false;
    bool resetOnStanza = false;
    std::vector<std::string> events;
};

struct Fixture {
    Fixture() { recorder.parser = &parser; }
    bool feed(const std::string& text) { return parser.feed(text.data(), text.size()); }
    Recorder recorder;
    XmppStreamParser parser{recorder};
};

TEST(XmppStreamParser, StanzasComeOutWholeHoweverTheBytesAreCut)
{
    const std::string stream = kHeader + " \n<message to='bob@xmpp.test' type='chat'><body>a &amp; b &#x263A;</body></message> "
                               "<iq type='get' id='1'><query xmlns='pellam:serverinfo'/></iq></stream:stream>";
    const std::vector<std::string> expected = {
        "open stream xmpp.test",
        "<message to='bob@xmpp.test' type='chat'><body>a &amp; b \u263A</body></message>",
        "<iq type='get' id='1'><query xmlns='pellam:serverinfo'/></iq>",
        "close",
    };
    for (const std::size_t piece : {stream.size(), std::size_t(1), std::size_t(7)}) {
        Fixture f;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            f.feed(stream.substr(at, piece));
        EXPECT_EQ(f.recorder.events, expected) << "pieces of " << piece;
        EXPECT_FALSE(f.feed(" "));  // nothing after the stream's end
    }
}

TEST(XmppStreamParser, RefusesWhatAStreamMustNotCarry)
{
    struct Case {
        const char* what;
        std::string input;
        Error error;
    };
    const std::string deep = std::string("<a>") + [] {
        std::string s;
        for (int i = 0; i < XmppStreamParser::kMaxDepth; ++i)
            s += "<b>";
        return s;
    }();
    const Case cases[] = {
        {"doctype", "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'b'>]><stream:stream xmlns:stream='s'>", Error::Forbidden},
        {"comment between stanzas", kHeader + "<!-- hi -->", Error::Forbidden},
        {"comment in a stanza", kHeader + "<message><!-- hi --></message>", Error::Forbidden},
        {"processing instruction", kHeader + "<message><?pi x?></message>", Error::Forbidden},
        {"undefined entity", kHeader + "<message>&lol;</message>", Error::Syntax},
        {"mismatched tags", kHeader + "<message></iq>", Error::Syntax},
        {"unbound prefix", kHeader + "<x:message/>", Error::Syntax},
        {"invalid UTF-8", kHeader + "<message>\xff\xfe</message>", Error::Syntax},
        {"nested too deep", kHeader + deep, Error::TooDeep},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_FALSE(f.feed(c.input)) << c.what;
        ASSERT_FALSE(f.recorder.events.empty()) << c.what;
        EXPECT_EQ(f.recorder.events.back(), "error " + std::to_string(static_cast<int>(c.error))) << c.what;
        EXPECT_EQ(f.parser.error(), c.error) << c.what;
        // Stopped for good: even a valid stanza is not read any more.
        const auto count = f.recorder.events.size();
        EXPECT_FALSE(f.feed("<message/>"));
        EXPECT_EQ(f.recorder.events.size(), count) << c.what;
    }
    Fixture nested;  // the cap itself still passes
    std::string atCap = kHeader + "<a>";
    for (int i = 1; i < XmppStreamParser::kMaxDepth; ++i)
        atCap += "<b>";
    for (int i = 1; i < XmppStreamParser::kMaxDepth; ++i)
        atCap += "</b>";
    EXPECT_TRUE(nested.feed(atCap + "</a>"));
    EXPECT_EQ(nested.recorder.events.size(), 2u);
}

TEST(XmppStreamParser, CapsTheBytesOfOneStanzaButNotOfTheStream)
{
    const std::size_t cap = XmppStreamParser::kMaxStanzaBytes;
    // Just under the cap passes, and so do many stanzas and keep-alive spaces that add up to more.
    Fixture f;
    const std::string open = "<message><body>", close = "</body></message>";
    const std::string fits = open + std::string(cap - open.size() - close.size() - 64, 'x') + close;
    EXPECT_TRUE(f.feed(kHeader));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(f.feed(fits + std::string(cap / 2, ' ')));
    EXPECT_EQ(f.recorder.events.size(), 4u);

    // A stanza over the cap fails, fed at once or in pieces, and so does a start tag that never ends.
    struct Case {
        const char* what;
        std::string input;
        std::size_t piece;
    };
    const std::string huge = open + std::string(1024 * 1024, 'x') + close;
    const Case cases[] = {
        {"one megabyte at once", huge, huge.size()},
        {"one megabyte in pieces", huge, 1000},
        {"endless attribute", "<message to='" + std::string(cap + 1, 'a'), 4096},
    };
    for (const Case& c : cases) {
        Fixture g;
        g.feed(kHeader);
        bool open = true;
        for (std::size_t at = 0; at < c.input.size() && open; at += c.piece)
            open = g.feed(c.input.substr(at, c.piece));
        EXPECT_FALSE(open) << c.what;
        EXPECT_EQ(g.parser.error(), Error::TooLarge) << c.what;
        EXPECT_EQ(g.recorder.events.back(), "error 3") << c.what;
    }
}

TEST(XmppStreamParser, ResetFromAHandlerStartsANewStreamWithTheNextBytes)
{
    Fixture f;
    f.recorder.resetOnStanza = true;
    // The bytes after the stanza that asked for the reset belong to the old stream and are dropped.
    EXPECT_TRUE(f.feed(kHeader + "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/><dropped/>"));
    f.recorder.resetOnStanza = false;
    EXPECT_TRUE(f.feed(kHeader + "<message/>"));
    EXPECT_EQ(f.recorder.events,
              (std::vector<std::string>{"open stream xmpp.test", "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>",
                                        "open stream xmpp.test", "<message/>"}));
    // stop() ends it from outside; reset() revives it.
    f.parser.stop();
    EXPECT_FALSE(f.feed("<message/>"));
    f.parser.reset();
    EXPECT_TRUE(f.feed(kHeader));
}

}  // namespace
}  // namespace pellam::rendezvous
