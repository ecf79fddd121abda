// The scanner that finds where a stream's header and each item inside it end, without holding
// them: what may carry '<', '>' or '/' without being a tag, the cap on an item's bytes, and the
// same events however the bytes are cut.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/xmpp/StanzaScanner.h"

namespace pellam::rendezvous {
namespace {

using Event = StanzaScanner::Event;

const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

// The events of a stream fed in pieces, each as "what@offset": the offset of the byte an item
// begins or goes over the cap with, or of the byte after the one that ended it.
std::vector<std::string> eventsOf(const std::string& stream, std::size_t piece, std::size_t cap) {
    StanzaScanner scanner(cap);
    std::vector<std::string> events;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        std::string_view rest = std::string_view(stream).substr(at, piece);
        std::size_t offset = at;
        while (!rest.empty()) {
            Event event;
            const std::size_t scanned = scanner.scan(rest, &event);
            offset += scanned;
            rest.remove_prefix(scanned);
            if (event == Event::ItemBegins)
                events.push_back("begins@" + std::to_string(offset));
            else if (event == Event::ItemEnds)
                events.push_back("ends@" + std::to_string(offset));
            else if (event == Event::OverCap)
                events.push_back("over@" + std::to_string(offset));
        }
    }
    return events;
}

std::string at(const char* what, std::size_t offset) {
    return std::string(what) + "@" + std::to_string(offset);
}

TEST(StanzaScanner, FindsTheEndOfEachItemWhateverItsContentHolds) {
    const std::size_t h = kHeader.size();
    const struct {
        const char* why;
        std::string items;  // after the header
        std::vector<std::string> events;
    } kCases[] = {
        {"stanzas, an empty one, white space between them and the stream's end",
         " <message to='a'><body>hi</body></message>\n<presence/></stream:stream>",
         {at("ends", h), at("begins", h + 1), at("ends", h + 42), at("begins", h + 43),
          at("ends", h + 54), at("begins", h + 54), at("ends", h + 70)}},
        {"'>' and '/' in attribute values of both quotes, and an empty child",
         "<iq a='x>y/' b=\"/>'\"><x/><y c='/'/></iq>",
         {at("ends", h), at("begins", h), at("ends", h + 40)}},
        {"a CDATA section with tags, ']]' and ']]]' inside",
         "<m><![CDATA[<a></b> ]] ]]]>]]></m>",
         {at("ends", h), at("begins", h), at("ends", h + 34)}},
        {"a comment, a processing instruction and a declaration with '>' or tags inside",
         "<m><!-- <a> -> --><?pi a > b?><!X y></m>",
         {at("ends", h), at("begins", h), at("ends", h + 40)}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const std::string stream = kHeader + c.items;
        for (const std::size_t piece : {stream.size(), std::size_t(1), std::size_t(5)})
            EXPECT_EQ(eventsOf(stream, piece, 1024), c.events) << "pieces of " << piece;
    }
    EXPECT_EQ(eventsOf("<stream:stream xmlns:stream='s'/><message/>", 1, 1024),
              (std::vector<std::string>{"ends@33"}))
        << "nothing after an empty stream element";
}

TEST(StanzaScanner, SaysOnceWhenAnItemPassesTheCap) {
    // A header of its own, shorter than the caps here (the scanner reads no names).
    const std::string header = "<s>";
    const std::size_t h = header.size();
    const std::string atCap = "<m>" + std::string(10, 'x') + "</m>";  // 17 bytes
    const struct {
        const char* why;
        std::string stream;
        std::size_t cap;
        std::vector<std::string> events;
    } kCases[] = {
        {"an item at the cap",
         header + atCap,
         17,
         {at("ends", h), at("begins", h), at("ends", h + 17)}},
        {"an item one past the cap: said before its last byte, and the item still ends",
         header + atCap + " " + atCap,
         16,
         {at("ends", h), at("begins", h), at("over", h + 16), at("ends", h + 17),
          at("begins", h + 18), at("over", h + 34), at("ends", h + 35)}},
        {"white space between items counts for none",
         header + std::string(100, ' ') + atCap,
         17,
         {at("ends", h), at("begins", h + 100), at("ends", h + 117)}},
        {"the header counts from the stream's first byte",
         kHeader,
         kHeader.size() - 1,
         {at("over", kHeader.size() - 1), at("ends", kHeader.size())}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        for (const std::size_t piece : {c.stream.size(), std::size_t(1)})
            EXPECT_EQ(eventsOf(c.stream, piece, c.cap), c.events) << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace pellam::rendezvous
