// The XMPP stream parser: stanzas however the bytes are cut, the constructs it refuses, its caps,
// the memory it holds whatever a stanza is made of, and starting over from inside a handler.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

// GCC says the address sanitizer is on with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define PELLAM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLAM_ASAN 1
#endif
#endif
#ifdef PELLAM_ASAN
// The address sanitizer's runtime (declared here: GCC installs no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "rendezvous/xmpp/XmppNames.h"
#include "rendezvous/xmpp/XmppStreamParser.h"

namespace pellam::rendezvous {
namespace {

using Error = XmppStreamParser::Error;

const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' from='xmpp.test' version='1.0'>";

// Records what the parser reports, as text.
class Recorder : public XmppStreamParser::Handler {
public:
    void onStreamOpen(const XmlElement& header) override {
        events.push_back("open " + header.name().local + " " + header.attr("from"));
        if (resetOnOpen)
            parser->reset();
    }
    void onStanza(std::unique_ptr<XmlElement> stanza) override {
        events.push_back(stanza->str(NS_CLIENT));
        if (resetOnStanza)
            parser->reset();
    }
    void onStreamClose() override { events.push_back("close"); }
    void onStreamError(Error error) override {
        events.push_back("error " + std::to_string(static_cast<int>(error)));
    }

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

TEST(XmppStreamParser, StanzasComeOutWholeHoweverTheBytesAreCut) {
    const std::string stream =
        kHeader +
        " \n<message to='bob@xmpp.test' type='chat'><body>a &amp; b &#x263A;</body></message> "
        "<iq type='get' id='1'><query xmlns='pellam:serverinfo'/></iq></stream:stream>";
    const std::vector<std::string> expected = {
        "open stream xmpp.test",
        "<message to='bob@xmpp.test' type='chat'><body>a &amp; b \u263A</body></message>",
        "<iq type='get' id='1'><query xmlns='pellam:serverinfo'/></iq>",
        "close",
    };
    for (const std::size_t piece : {stream.size(), std::size_t(1), std::size_t(7)}) {
        Fixture f;
        for (std::size_t at = 0; at < stream.size(); at += piece) f.feed(stream.substr(at, piece));
        EXPECT_EQ(f.recorder.events, expected) << "pieces of " << piece;
        EXPECT_FALSE(f.feed(" "));  // nothing after the stream's end
    }
}

TEST(XmppStreamParser, RefusesWhatAStreamMustNotCarry) {
    struct Case {
        const char* what;
        std::string input;
        Error error;
    };
    const std::string deep = std::string("<a>") + [] {
        std::string s;
        for (int i = 0; i < XmppStreamParser::kMaxDepth; ++i) s += "<b>";
        return s;
    }();
    const Case cases[] = {
        {"doctype",
         "<?xml version='1.0'?><!DOCTYPE x [<!ENTITY a 'b'>]><stream:stream xmlns:stream='s'>",
         Error::Forbidden},
        {"comment between stanzas", kHeader + "<!-- hi -->", Error::Forbidden},
        {"comment in a stanza", kHeader + "<message><!-- hi --></message>", Error::Forbidden},
        {"processing instruction", kHeader + "<message><?pi x?></message>", Error::Forbidden},
        {"undefined entity", kHeader + "<message>&lol;</message>", Error::Syntax},
        {"mismatched tags", kHeader + "<message></iq>", Error::Syntax},
        {"unbound prefix", kHeader + "<x:message/>", Error::Syntax},
        {"invalid UTF-8", kHeader + "<message>\xff\xfe</message>", Error::Syntax},
        // Elements are built trusting that expat refuses a repeated attribute name.
        {"an attribute twice", kHeader + "<message a='1' a='2'/>", Error::Syntax},
        {"one name under two prefixes of one namespace",
         kHeader + "<message xmlns:x='u' xmlns:y='u' x:a='1' y:a='2'/>", Error::Syntax},
        {"nested too deep", kHeader + deep, Error::TooDeep},
    };
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_FALSE(f.feed(c.input)) << c.what;
        ASSERT_FALSE(f.recorder.events.empty()) << c.what;
        EXPECT_EQ(f.recorder.events.back(), "error " + std::to_string(static_cast<int>(c.error)))
            << c.what;
        EXPECT_EQ(f.parser.error(), c.error) << c.what;
        // Stopped for good: even a valid stanza is not read any more.
        const auto count = f.recorder.events.size();
        EXPECT_FALSE(f.feed("<message/>"));
        EXPECT_EQ(f.recorder.events.size(), count) << c.what;
    }
    Fixture nested;  // the cap itself still passes
    std::string atCap = kHeader + "<a>";
    for (int i = 1; i < XmppStreamParser::kMaxDepth; ++i) atCap += "<b>";
    for (int i = 1; i < XmppStreamParser::kMaxDepth; ++i) atCap += "</b>";
    EXPECT_TRUE(nested.feed(atCap + "</a>"));
    EXPECT_EQ(nested.recorder.events.size(), 2u);
}

TEST(XmppStreamParser, CapsTheBytesOfOneStanzaButNotOfTheStream) {
    const std::size_t cap = XmppStreamParser::kMaxStanzaBytes;
    // Just under the cap passes, and so do many stanzas and keep-alive spaces that add up to more.
    Fixture f;
    const std::string open = "<message><body>", close = "</body></message>";
    const std::string fits = open + std::string(cap - open.size() - close.size() - 64, 'x') + close;
    EXPECT_TRUE(f.feed(kHeader));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.feed(fits + std::string(cap / 2, ' ')));
    EXPECT_EQ(f.recorder.events.size(), 4u);

    // A stanza over the cap fails, fed at once or in pieces, and so does a start tag that never
    // ends.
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

// The bytes this process holds from the allocator now: heap and mapped blocks, or in the sanitizer
// build what the sanitizer's allocator counts.
std::size_t allocatedBytes() {
#ifdef PELLAM_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Feeds a stream in pieces and samples what the parser and its tree hold: after every piece and in
// every handler call, where a stanza handed out is still alive.
class MemoryProbe : public XmppStreamParser::Handler {
public:
    void onStreamOpen(const XmlElement&) override { sample(); }
    void onStanza(std::unique_ptr<XmlElement>) override {
        sample();
        ++stanzas;
    }
    void onStreamClose() override {}
    void onStreamError(Error e) override {
        sample();
        error = e;
    }

    void run(const std::string& stream) {
        m_baseline = allocatedBytes();
        XmppStreamParser parser(*this);
        for (std::size_t at = 0; at < stream.size(); at += kPiece) {
            if (!parser.feed(stream.data() + at, std::min(kPiece, stream.size() - at)))
                break;
            sample();
        }
    }

    Error error = Error::None;
    int stanzas = 0;
    std::size_t peak = 0;

private:
    static constexpr std::size_t kPiece = 4096;
    void sample() {
        const std::size_t now = allocatedBytes();
        if (now > m_baseline)
            peak = std::max(peak, now - m_baseline);
    }
    std::size_t m_baseline = 0;
};

// What a stanza (or the stream header) is made of: empty child elements, attributes without or
// with a prefix, or attributes of the stream header itself.
enum class Items { Children, Attributes, PrefixedAttributes, HeaderAttributes };
constexpr std::size_t kFill = std::numeric_limits<std::size_t>::max();
// What the items of one stanza may take, within the stanza cap.
constexpr std::size_t kRoom = XmppStreamParser::kMaxStanzaBytes - 64;

// count items, or as many as fit in maxBytes.
std::string itemsOf(Items items, std::size_t count, std::size_t maxBytes) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string item = items == Items::Children ? "<a/>"
                                 : items == Items::PrefixedAttributes
                                     ? " p:a" + std::to_string(i) + "=''"
                                     : " a" + std::to_string(i) + "=''";
        if (out.size() + item.size() > maxBytes)
            break;
        out += item;
    }
    return out;
}

// A stream whose header declares the default namespace and the prefix p as URIs of namespaceBytes,
// then one stanza; the items are in the stanza or, for HeaderAttributes, in the header.
std::string streamOf(std::size_t namespaceBytes, Items items, std::size_t count) {
    std::string header = "<stream:stream xmlns='" + std::string(namespaceBytes, 'u') +
                         "' xmlns:p='" + std::string(namespaceBytes, 'v') + "' xmlns:stream='" +
                         NS_STREAM + "'";
    if (items == Items::HeaderAttributes)
        return header + itemsOf(items, count, kRoom - header.size()) + "><message/>";
    header += ">";
    if (items == Items::Children)
        return header + "<message>" + itemsOf(items, count, kRoom) + "</message>";
    return header + "<message" + itemsOf(items, count, kRoom) + "/>";
}

std::size_t countThatFills(Items items) {
    const std::string all = itemsOf(items, kFill, kRoom);
    if (items == Items::Children)
        return all.size() / 4;
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), '='));
}

TEST(XmppStreamParser, HoldsBoundedMemoryWhateverAStanzaIsMadeOf) {
    // Small items cost far more memory than bytes, and more again where each name would carry a
    // long namespace. For each shape the parser takes as many items as its budget holds and fails
    // the stream, with TooLarge, one item later; the memory it holds (expat's and the tree's)
    // stays within the budget however many items the stanza carries.
    const struct {
        const char* why;
        std::size_t namespaceBytes;
        Items items;
        std::size_t fitsAtLeast;  // what the budget must still hold
    } kShapes[] = {
        {"children in a short namespace", 13, Items::Children, 2000},
        {"children in a namespace at its cap: it is held once, not once a child",
         XmppStreamParser::kMaxNamespaceBytes, Items::Children, 2000},
        {"attributes without prefix", 13, Items::Attributes, 2000},
        {"prefixed attributes in a short namespace", 13, Items::PrefixedAttributes, 2000},
        {"prefixed attributes in a namespace at its cap: expat spells out each name",
         XmppStreamParser::kMaxNamespaceBytes, Items::PrefixedAttributes, 400},
        {"attributes of the stream header", 13, Items::HeaderAttributes, 2000},
    };
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.why);
        const std::size_t fill = countThatFills(shape.items);
        // The most items accepted, by bisection: most are, tooMany are not.
        std::size_t most = 0;
        for (std::size_t tooMany = fill + 1; tooMany - most > 1;) {
            const std::size_t middle = most + (tooMany - most) / 2;
            MemoryProbe probe;
            probe.run(streamOf(shape.namespaceBytes, shape.items, middle));
            if (probe.error == Error::None)
                most = middle;
            else
                tooMany = middle;
        }
        EXPECT_GE(most, shape.fitsAtLeast);
        const struct {
            const char* row;
            std::size_t count;
            Error error;
        } kRows[] = {
            {"at the bound", most, Error::None},
            {"one past the bound", most + 1, Error::TooLarge},
            {"as many as the stanza cap allows", fill, Error::TooLarge},
        };
        for (const auto& row : kRows) {
            SCOPED_TRACE(std::string(row.row) + ": " + std::to_string(row.count) + " items");
            MemoryProbe probe;
            probe.run(streamOf(shape.namespaceBytes, shape.items, row.count));
            EXPECT_EQ(probe.error, row.error);
            EXPECT_EQ(probe.stanzas, row.error == Error::None ? 1 : 0);
            EXPECT_LE(probe.peak, XmppStreamParser::kMaxHeldBytes);
        }
    }
}

TEST(XmppStreamParser, CapsTheLengthOfANamespace) {
    const std::size_t cap = XmppStreamParser::kMaxNamespaceBytes;
    const std::string atCap(cap, 'u'), pastCap(cap + 1, 'u');
    const struct {
        const char* why;
        std::string stream;
        Error error;
    } kCases[] = {
        {"default namespace of the header at the cap",
         "<stream:stream xmlns='" + atCap + "' xmlns:stream='" + NS_STREAM + "'><message/>",
         Error::None},
        {"default namespace of the header one past the cap",
         "<stream:stream xmlns='" + pastCap + "' xmlns:stream='" + NS_STREAM + "'>",
         Error::TooLarge},
        {"prefix of the header one past the cap",
         "<stream:stream xmlns:p='" + pastCap + "' xmlns:stream='" + NS_STREAM + "'>",
         Error::TooLarge},
        {"prefix declared in a stanza at the cap",
         kHeader + "<message xmlns:p='" + atCap + "' p:a=''/>", Error::None},
        {"namespace declared in a stanza one past the cap",
         kHeader + "<message><a xmlns='" + pastCap + "'/></message>", Error::TooLarge},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        f.feed(c.stream);
        EXPECT_EQ(f.parser.error(), c.error);
        const std::string last = c.error == Error::None ? "<message" : "error 3";
        EXPECT_EQ(f.recorder.events.back().substr(0, last.size()), last);
    }
}

TEST(XmppStreamParser, ResetFromAHandlerStartsANewStreamWithTheNextBytes) {
    Fixture f;
    f.recorder.resetOnStanza = true;
    // The bytes after the stanza that asked for the reset belong to the old stream and are dropped.
    EXPECT_TRUE(f.feed(kHeader + "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/><dropped/>"));
    f.recorder.resetOnStanza = false;
    EXPECT_TRUE(f.feed(kHeader + "<message/>"));
    EXPECT_EQ(f.recorder.events,
              (std::vector<std::string>{"open stream xmpp.test",
                                        "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>",
                                        "open stream xmpp.test", "<message/>"}));
    // stop() ends it from outside; reset() revives it.
    f.parser.stop();
    EXPECT_FALSE(f.feed("<message/>"));
    f.parser.reset();
    EXPECT_TRUE(f.feed(kHeader));
}

}  // namespace
}  // namespace pellam::rendezvous
