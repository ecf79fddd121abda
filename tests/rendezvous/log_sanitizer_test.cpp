// The log sanitiser: authentication exchanges removed whole (also when split across reads or
// bound to a prefix), presences of other accounts replaced, foreign addresses masked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rendezvous/xmpp/LogSanitizer.h"

namespace pellam::rendezvous {
namespace {

using Pieces = std::vector<std::string>;

TEST(LogSanitizer, TextTests) {
    EXPECT_TRUE(LogSanitizer::IsAuthTag("<auth xmlns='x' mechanism='PLAIN'>AGFsaWNl</auth>"));
    EXPECT_FALSE(LogSanitizer::IsAuthTag("<auth/> mechanism"));  // "<auth " needs its blank
    EXPECT_TRUE(LogSanitizer::IsAuthTag(
        "<iq><query xmlns='jabber:iq:auth'><password>pw</password></query></iq>"));
    EXPECT_FALSE(LogSanitizer::IsAuthTag("<iq><query xmlns='jabber:iq:auth'/></iq>"));

    const std::string own = "me@hq";
    EXPECT_TRUE(LogSanitizer::IsPresenceTagFromSomeoneElse("<presence from='you@hq/x'/>", own));
    EXPECT_FALSE(LogSanitizer::IsPresenceTagFromSomeoneElse("<presence from=\"me@hq/pc\"/>", own));
    EXPECT_FALSE(LogSanitizer::IsPresenceTagFromSomeoneElse("<presence from='me@hq/pc'/>", own));
    EXPECT_FALSE(LogSanitizer::IsPresenceTagFromSomeoneElse("<message from='you@hq'/>", own));
    // Before the JID is bound only a presence without a from attribute counts as foreign.
    EXPECT_TRUE(LogSanitizer::IsPresenceTagFromSomeoneElse("<presence type='x'/>", ""));
    EXPECT_FALSE(LogSanitizer::IsPresenceTagFromSomeoneElse("<presence from='you@hq'/>", ""));
}

TEST(LogSanitizer, CensorEmailAddresses) {
    const struct {
        const char* text;
        const char* own;
        const char* expected;
    } kCases[] = {
        {"to='a.b@cd/ef' ", "me@hq", "to='-.-@--/--' "},
        {"from='me@hq/phone' from='ME@HQ/x' ", "me@hq", "from='me@hq/phone' from='ME@HQ/x' "},
        {"to=\"x@y\">", "me@hq", "to=\"-@-\">"},
        {"<b>x@y</b>", "me@hq", "<b>-@-</b>"},
        {"to='a@b", "me@hq", "to='a@b"},  // the chunk's last word stays
        {"to='a@b' ", "", "to='a@b' "},   // no own JID yet: nothing masked
        {"no address here ", "me@hq", "no address here "},
        {"x@y\xc3\xa9", "me@hq", "-@-\xc3\xa9"},  // bytes above ASCII end a word
        {"", "me@hq", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        LogSanitizer::CensorEmailAddresses(text, c.own);
        EXPECT_EQ(text, c.expected);
    }
}

std::string join(const Pieces& pieces) {
    std::string all;
    for (const std::string& p : pieces) all += p + "|";
    return all;
}

TEST(LogSanitizer, SentTrafficLosesEveryAuthenticationStep) {
    LogSanitizer out(LogDirection::Output);
    const std::string own;  // not bound yet
    EXPECT_EQ(join(out.sanitize("<?xml version='1.0'?><stream:stream to='hq' xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams'>",
                                own)),
              "<?xml version='1.0'?>|<stream:stream to='hq' xmlns='jabber:client' "
              "xmlns:stream='http://etherx.jabber.org/streams'>|");
    // A SCRAM response carries the client proof; the check for "<auth " alone would miss it.
    // Split across writes, it is held back until it ends and then dropped whole.
    EXPECT_EQ(
        join(out.sanitize("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>Yz1iaXdz", own)), "");
    EXPECT_EQ(join(out.sanitize("LHI9ZnlrbyxwPXByb29m</response><iq type='get' id='1'/>", own)),
              "<auth_info_removed/>|<iq type='get' id='1'/>|");
    EXPECT_EQ(join(out.sanitize("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>"
                                "AG1lAHB3</auth>",
                                own)),
              "<auth_info_removed/>|");
    // Legacy authentication, and a stream restarted after authentication.
    EXPECT_EQ(
        join(out.sanitize("<iq type='set'><query xmlns='jabber:iq:auth'><username>me</username>"
                          "<password>pw</password></query></iq><stream:stream to='hq'>",
                          own)),
        "<auth_info_removed/>|<stream:stream to='hq'>|");
    EXPECT_EQ(
        join(out.sanitize("<message to='friend@else/x'><body>a@b c</body></message>", "me@hq")),
        "<message to='------@----/-'><body>-@- c</body></message>|");
}

TEST(LogSanitizer, ReceivedTraffic) {
    LogSanitizer in(LogDirection::Input);
    const std::string own = "me@hq";
    // A server may bind the SASL namespace to a prefix on the stream header.
    in.sanitize("<stream:stream xmlns:sasl='urn:ietf:params:xml:ns:xmpp-sasl' from='hq'>", own);
    EXPECT_EQ(join(in.sanitize("<sasl:challenge>cj1meWtv</sasl:challenge>", own)),
              "<auth_info_removed/>|");
    EXPECT_EQ(
        join(in.sanitize("<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                         "<mechanism>SCRAM-SHA-1</mechanism></mechanisms></stream:features>",
                         own)),
        "<auth_info_removed/>|");
    // Stanzas of one read are judged one by one.
    EXPECT_EQ(
        join(in.sanitize("<presence from='you@hq/pc'><status>x</status></presence>"
                         "<presence from='me@hq/pc' to='me@hq/phone'/>"
                         "<message from='you@hq/pc'><body>mail bob@ex.org now</body></message> ",
                         own)),
        "<presence_from_other_removed/>|<presence from='me@hq/pc' to='me@hq/phone'/>|"
        "<message from='---@--/--'><body>mail ---@--.--- now</body></message>| |");
    // An attribute value holding '>' does not end the tag.
    EXPECT_EQ(join(in.sanitize("<iq from='hq' id='a>b'><query/></iq>", own)),
              "<iq from='hq' id='a>b'><query/></iq>|");
    EXPECT_EQ(join(in.sanitize("</stream:stream>", own)), "</stream:stream>|");
}

TEST(LogSanitizer, OversizedElementIsReplacedOnceItEnds) {
    LogSanitizer in(LogDirection::Input);
    const std::string filler(StreamLogSplitter::kMaxPieceBytes, 'a');
    EXPECT_EQ(join(in.sanitize("<message><body>" + filler, "me@hq")), "");
    EXPECT_EQ(join(in.sanitize(filler + "</body></message><iq/>", "me@hq")),
              std::string(StreamLogSplitter::kOversizedPiece) + "|<iq/>|");
}

}  // namespace
}  // namespace pellam::rendezvous
