// The XMPP stream parser: stanzas however the bytes are cut, the constructs it refuses, its caps
// (which cost a stanza, never the stream, but for its header), the memory it holds whatever a
// stanza or a stream of stanzas is made of, and starting over from inside a handler.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <malloc.h>

#include "rendezvous/stranger_stanzas.h"
#include "rendezvous/xmpp/XmppNames.h"
#include "rendezvous/xmpp/XmppStreamParser.h"
#include "support/AddressSanitizer.h"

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
    void onStanzaRefused(const XmlElement* head, Error why) override {
        events.push_back("refused " + std::to_string(static_cast<int>(why)) + " " +
                         (head ? head->str(NS_CLIENT) : "-"));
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
        {"a header over the stanza cap",
         "<stream:stream xmlns:stream='s' a='" +
             std::string(XmppStreamParser::kMaxStanzaBytes, 'a') + "'>",
         Error::TooLarge},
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
}

// A stanza (its top element without content, or "-") refused for why, as the recorder notes it.
std::string refused(Error why, const std::string& head) {
    return "refused " + std::to_string(static_cast<int>(why)) + " " + head;
}

TEST(XmppStreamParser, AStanzaOverACapCostsThatStanzaAndTheStreamGoesOn) {
    const std::size_t cap = XmppStreamParser::kMaxStanzaBytes;
    const std::string iq = "<iq type='set' id='x1' from='bob@xmpp.test/x'>";
    const std::string head = "<iq type='set' id='x1' from='bob@xmpp.test/x'/>";
    const std::string body = "<message><body>", bodyEnd = "</body></message>";
    std::string deep = iq;
    for (int i = 0; i < XmppStreamParser::kMaxDepth; ++i) deep += "<b>";
    for (int i = 0; i < XmppStreamParser::kMaxDepth; ++i) deep += "</b>";
    std::string atDepthCap = iq;
    for (int i = 1; i < XmppStreamParser::kMaxDepth; ++i) atDepthCap += "<b>";
    for (int i = 1; i < XmppStreamParser::kMaxDepth; ++i) atDepthCap += "</b>";
    const struct {
        const char* why;
        std::string stanza;
        std::size_t piece;
        std::string event;  // what the stanza gives; the <presence/> after it comes out whole
    } kCases[] = {
        {"text up to the cap",
         body + std::string(cap - body.size() - bodyEnd.size(), 'x') + bodyEnd, cap, ""},
        {"text one byte past the cap", iq + std::string(cap - iq.size() - 4, 'x') + "</iq>",
         cap + 1, refused(Error::TooLarge, head)},
        {"a megabyte at once", iq + std::string(1024 * 1024, 'x') + "</iq>", 2 * 1024 * 1024,
         refused(Error::TooLarge, head)},
        {"a megabyte in pieces", iq + std::string(1024 * 1024, 'x') + "</iq>", 1000,
         refused(Error::TooLarge, head)},
        {"an attribute past the cap, in one tag far longer than expat may hold",
         "<iq type='set' a='" + std::string(4 * XmppStreamParser::kMaxHeldBytes, 'a') + "'/>", 4096,
         refused(Error::TooLarge, "-")},
        {"nested at the cap", atDepthCap + "</iq>", 7, ""},
        {"nested one past the cap", deep + "</iq>", 7, refused(Error::TooDeep, head)},
        {"a namespace one past its cap",
         iq + "<a xmlns='" + std::string(XmppStreamParser::kMaxNamespaceBytes + 1, 'u') +
             "'/></iq>",
         4096, refused(Error::TooLarge, head)},
        {"a prefix one past its cap, declared on the stanza itself",
         "<iq xmlns:p='" + std::string(XmppStreamParser::kMaxNamespaceBytes + 1, 'u') + "'/>", 4096,
         refused(Error::TooLarge, "-")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        const std::string stream = kHeader + c.stanza + "<presence/>";
        bool open = true;
        for (std::size_t at = 0; at < stream.size() && open; at += c.piece)
            open = f.feed(stream.substr(at, c.piece));
        EXPECT_TRUE(open);
        ASSERT_EQ(f.recorder.events.size(), 3u);
        if (!c.event.empty())
            EXPECT_EQ(f.recorder.events[1], c.event);
        else
            EXPECT_EQ(f.recorder.events[1].substr(0, 3), c.stanza.substr(0, 3));
        EXPECT_EQ(f.recorder.events[2], "<presence/>");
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
    void onStanzaRefused(const XmlElement*, Error) override {
        sample();
        ++refused;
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
    int refused = 0;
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

// What a stanza (or the stream header) is made of: empty child elements of one name or each of its
// own, attributes without or with a prefix, or attributes of the stream header itself.
enum class Items { Children, NamedChildren, Attributes, PrefixedAttributes, HeaderAttributes };
constexpr std::size_t kFill = std::numeric_limits<std::size_t>::max();
// What the items of one stanza may take, within the stanza cap.
constexpr std::size_t kRoom = XmppStreamParser::kMaxStanzaBytes - 64;

// count items, or as many as fit in maxBytes; names numbered from first.
std::string itemsOf(Items items, std::size_t count, std::size_t maxBytes, std::size_t first = 0) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(first + i);
        const std::string item = items == Items::Children             ? "<a/>"
                                 : items == Items::NamedChildren      ? "<a" + n + "/>"
                                 : items == Items::PrefixedAttributes ? " p:a" + n + "=''"
                                                                      : " a" + n + "=''";
        if (out.size() + item.size() > maxBytes)
            break;
        out += item;
    }
    return out;
}

// A stream whose header declares the default namespace and the prefix p as URIs of namespaceBytes,
// then one stanza and a presence; the items are in the stanza or, for HeaderAttributes, in the
// header.
std::string streamOf(std::size_t namespaceBytes, Items items, std::size_t count) {
    std::string header = "<stream:stream xmlns='" + std::string(namespaceBytes, 'u') +
                         "' xmlns:p='" + std::string(namespaceBytes, 'v') + "' xmlns:stream='" +
                         NS_STREAM + "'";
    if (items == Items::HeaderAttributes)
        return header + itemsOf(items, count, kRoom - header.size()) + "><message/>";
    header += ">";
    if (items == Items::Children || items == Items::NamedChildren)
        return header + "<message>" + itemsOf(items, count, kRoom) + "</message><presence/>";
    return header + "<message" + itemsOf(items, count, kRoom) + "/><presence/>";
}

std::size_t countThatFills(Items items) {
    const std::string all = itemsOf(items, kFill, kRoom);
    if (items == Items::Children || items == Items::NamedChildren)
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), '<'));
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), '='));
}

TEST(XmppStreamParser, HoldsBoundedMemoryWhateverAStanzaIsMadeOf) {
    // Small items cost far more memory than bytes, and more again where each name would carry a
    // long namespace or expat keeps each name. For each shape the parser builds as many items as
    // its budget holds and refuses the stanza one item later (the presence after it still comes
    // out); the memory it holds (expat's and the tree's) stays within the budget however many
    // items the stanza carries. Only the stream's header over the budget fails the stream.
    const struct {
        const char* why;
        std::size_t namespaceBytes;
        Items items;
        std::size_t fitsAtLeast;  // what the budget must still hold
    } kShapes[] = {
        {"children in a short namespace", 13, Items::Children, 2000},
        {"children in a namespace at its cap: it is held once, not once a child",
         XmppStreamParser::kMaxNamespaceBytes, Items::Children, 2000},
        {"children each named anew, which expat keeps", 13, Items::NamedChildren, 2000},
        {"attributes without prefix", 13, Items::Attributes, 2000},
        {"prefixed attributes in a short namespace", 13, Items::PrefixedAttributes, 2000},
        {"prefixed attributes in a namespace at its cap: expat spells out each name",
         XmppStreamParser::kMaxNamespaceBytes, Items::PrefixedAttributes, 400},
        {"attributes of the stream header", 13, Items::HeaderAttributes, 2000},
    };
    for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.why);
        const bool header = shape.items == Items::HeaderAttributes;
        const auto built = [&](const MemoryProbe& probe) {
            return probe.error == Error::None && probe.refused == 0 && probe.stanzas == 2 - header;
        };
        const std::size_t fill = countThatFills(shape.items);
        // The most items built, by bisection: most are, tooMany are not.
        std::size_t most = 0;
        for (std::size_t tooMany = fill + 1; tooMany - most > 1;) {
            const std::size_t middle = most + (tooMany - most) / 2;
            MemoryProbe probe;
            probe.run(streamOf(shape.namespaceBytes, shape.items, middle));
            (built(probe) ? most : tooMany) = middle;
        }
        EXPECT_GE(most, shape.fitsAtLeast);
        for (const std::size_t count : {most, most + 1, fill}) {
            SCOPED_TRACE(std::to_string(count) + " items, " + std::to_string(most) + " built");
            MemoryProbe probe;
            probe.run(streamOf(shape.namespaceBytes, shape.items, count));
            if (count == most)
                EXPECT_TRUE(built(probe));
            else if (header)
                EXPECT_EQ(probe.error, Error::TooLarge);
            else
                EXPECT_TRUE(probe.error == Error::None && probe.refused == 1 && probe.stanzas == 1);
            EXPECT_LE(probe.peak, XmppStreamParser::kMaxHeldBytes);
        }
    }
}

TEST(XmppStreamParser, WhatAStrangerMaySendCostsAtMostTheBudgetAndTheStanza) {
    // Another account's stanzas as the server delivers them: many elements in a few bytes each.
    const struct {
        const char* why;
        std::unique_ptr<XmlElement> stanza;
    } kCases[] = {
        {"1,000 candidates", test::candidateFlood("alice@xmpp.test/a", "s1", 1000)},
        {"5,000 small candidates", test::candidateFlood("alice@xmpp.test/a", "s2", 5000, true)},
        {"an iq of small elements at the server's limit",
         test::smallElements("alice@xmpp.test/a", "s3", test::kServerStanzaLimit)},
        {"a message of small elements at the server's limit",
         test::smallElements("alice@xmpp.test/a", "", test::kServerStanzaLimit)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        MemoryProbe probe;
        probe.run(kHeader + c.stanza->str(NS_CLIENT) + "<presence/>");
        EXPECT_EQ(probe.error, Error::None);
        EXPECT_EQ(probe.stanzas + probe.refused, 2);
        EXPECT_LE(probe.peak, XmppStreamParser::kMaxHeldBytes);
    }
}

TEST(XmppStreamParser, NamesMetAcrossAStreamDoNotAddUp) {
    // Expat keeps every name it meets for as long as its parser lives: a stream of stanzas that
    // each name their children anew would fill the budget after a few of them and cost every
    // stanza after. Each of these stanzas fits, and so do all of them.
    constexpr int kStanzas = 100;
    constexpr std::size_t kChildren = 1000;
    std::string stream = "<stream:stream xmlns='jabber:client' xmlns:stream='" + NS_STREAM + "'>";
    for (int i = 0; i < kStanzas; ++i)
        stream += "<message>" + itemsOf(Items::NamedChildren, kChildren, kFill, i * kChildren) +
                  "</message>";
    MemoryProbe probe;
    probe.run(stream);
    EXPECT_EQ(probe.error, Error::None);
    EXPECT_EQ(probe.refused, 0);
    EXPECT_EQ(probe.stanzas, kStanzas);
    EXPECT_LE(probe.peak, XmppStreamParser::kMaxHeldBytes);
}

TEST(XmppStreamParser, TheStreamsNamespacesHoldForTheStanzasAfterARefusedOne) {
    // Expat starts anew after a refused stanza, inside a stream element that declares what the
    // header declared: the default namespace and the prefixes stanzas may use without declaring.
    const std::string header = "<s:stream xmlns='jabber:client' xmlns:s='" + NS_STREAM +
                               "' xmlns:p='urn:p' xmlns:q='a&amp;b&apos;c'>";
    Fixture f;
    EXPECT_TRUE(f.feed(header + "<iq id='big'>" +
                       std::string(XmppStreamParser::kMaxStanzaBytes, 'x') +
                       "</iq><message p:a='1'><q:x/></message><s:error/>"));
    EXPECT_EQ(f.recorder.events,
              (std::vector<std::string>{
                  "open stream ", refused(Error::TooLarge, "<iq id='big'/>"),
                  "<message xmlns:n0='urn:p' n0:a='1'><x xmlns='a&amp;b&apos;c'/></message>",
                  "<error xmlns='" + NS_STREAM + "'/>"}));
}

TEST(XmppStreamParser, CapsTheLengthOfANamespace) {
    const std::size_t cap = XmppStreamParser::kMaxNamespaceBytes;
    const std::string atCap(cap, 'u'), pastCap(cap + 1, 'u');
    const struct {
        const char* why;
        std::string stream;
        std::string last;  // the last event
    } kCases[] = {
        {"default namespace of the header at the cap",
         "<stream:stream xmlns='" + atCap + "' xmlns:stream='" + NS_STREAM + "'><message/>",
         "<message"},
        {"default namespace of the header one past the cap",
         "<stream:stream xmlns='" + pastCap + "' xmlns:stream='" + NS_STREAM + "'>", "error 3"},
        {"prefix of the header one past the cap",
         "<stream:stream xmlns:p='" + pastCap + "' xmlns:stream='" + NS_STREAM + "'>", "error 3"},
        {"prefix declared in a stanza at the cap",
         kHeader + "<message xmlns:p='" + atCap + "' p:a=''/>", "<message"},
        {"namespace declared in a stanza one past the cap: the stanza is refused",
         kHeader + "<message><a xmlns='" + pastCap + "'/></message>", "refused 3 <message/>"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        f.feed(c.stream);
        EXPECT_EQ(f.recorder.events.back().substr(0, c.last.size()), c.last);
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
