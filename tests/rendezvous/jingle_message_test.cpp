/*
 * Tests building and parsing Jingle IQ stanzas. offer() assembles a session-initiate with a host
 * and a server-reflexive candidate, received() turns it into a stanza with BuildJingleIq and sets
 * the from attribute, and ParseJingleIq must give the same fields back. Malformed stanzas are made
 * by editing a valid built stanza in place, one fault per case. The candidate limit is checked at
 * its edge: 64 candidates pass, 65 are refused.
 */
#include <gtest/gtest.h>

#include "rendezvous/tunnel/JingleMessage.h"

namespace pellam::rendezvous {
namespace {

// The srflx candidate is a copy of host with a new foundation, type and ip, and its relAddr and
// relPort point back at the host's address. So both candidate kinds, and the related-address
// fields, go through the round trip.
JingleMessage offer()
{
    JingleMessage m;
    m.action = "session-initiate";
    m.sid = "s1";
    m.initiator = Jid("alice@xmpp.test/rdp_device");
    m.description = "tunnel";
    m.hasTransport = true;
    m.transport.ufrag = "uf12";
    m.transport.pwd = "pwd-of-twenty-two-chars";
    IceCandidate host;
    host.foundation = "1";
    host.ip = "192.0.2.5";
    host.port = 40000;
    host.priority = 2130706431;
    host.type = "host";
    host.id = "c1";
    IceCandidate srflx = host;
    srflx.foundation = "2";
    srflx.type = "srflx";
    srflx.ip = "203.0.113.9";
    srflx.relAddr = "192.0.2.5";
    srflx.relPort = 40000;
    m.transport.candidates = {host, srflx};
    return m;
}

// The stanza as a peer sends it: the server adds from.
std::unique_ptr<XmlElement> received(const JingleMessage& m)
{
    // The stanza is addressed to the computer's resource with id "j1". from is set afterwards, as
    // a receiving side would see it.
    std::unique_ptr<XmlElement> iq = BuildJingleIq(Jid("alice@xmpp.test/srv_rdp_1"), "j1", m);
    iq->setAttr("from", "alice@xmpp.test/rdp_device");
    return iq;
}

TEST(JingleMessage, OfferAndTerminateRoundTrip)
{
    JingleMessage parsed;
    ASSERT_TRUE(ParseJingleIq(*received(offer()), &parsed));
    EXPECT_EQ(parsed.action, "session-initiate");
    EXPECT_EQ(parsed.sid, "s1");
    EXPECT_EQ(parsed.initiator, Jid("alice@xmpp.test/rdp_device"));
    EXPECT_EQ(parsed.description, "tunnel");
    EXPECT_EQ(parsed.transport.ufrag, "uf12");
    EXPECT_EQ(parsed.transport.pwd, "pwd-of-twenty-two-chars");
    EXPECT_EQ(parsed.transport.candidates, offer().transport.candidates);
    // A session-initiate built without endOfCandidates parses with the flag false. The
    // transport-info below, with endOfCandidates set, parses true and carries the same candidates.
    EXPECT_FALSE(parsed.endOfCandidates) << "more may follow";

    // The last candidates trickle in a transport-info that says they were all.
    JingleMessage more = offer();
    more.action = "transport-info";
    more.endOfCandidates = true;
    ASSERT_TRUE(ParseJingleIq(*received(more), &parsed));
    EXPECT_EQ(parsed.action, "transport-info");
    EXPECT_EQ(parsed.transport.candidates, offer().transport.candidates);
    EXPECT_TRUE(parsed.endOfCandidates);

    // A terminate carries only sid and reason, with no transport. parsed is reused, and only
    // reason is checked.
    JingleMessage end;
    end.action = "session-terminate";
    end.sid = "s1";
    end.reason = "decline";
    ASSERT_TRUE(ParseJingleIq(*received(end), &parsed));
    EXPECT_EQ(parsed.reason, "decline");
}

TEST(JingleMessage, MalformedOffersAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(XmlElement& iq)> spoil;
    };
    // Walks by position to the first child of the second child under the jingle element's first
    // child, so it depends on the child order BuildJingleIq writes. const_cast is needed because
    // the accessors return const elements.
    auto candidate = [](XmlElement& iq) {
        return const_cast<XmlElement*>(iq.firstChild()->firstChild()->children()[1]->firstChild());
    };
    // Each case spoils one field of a valid offer. The cases require a known action, a non-empty
    // sid, a port of 1 to 65535 written only in digits, a known candidate type, a non-negative
    // priority, an ip shorter than 300 characters, and an iq of type set.
    const Case cases[] = {
        {"unknown action", [](XmlElement& iq) { const_cast<XmlElement*>(iq.firstChild())->setAttr("action", "content-add"); }},
        {"no sid", [](XmlElement& iq) { const_cast<XmlElement*>(iq.firstChild())->setAttr("sid", ""); }},
        {"port 0", [&](XmlElement& iq) { candidate(iq)->setAttr("port", "0"); }},
        {"port out of range", [&](XmlElement& iq) { candidate(iq)->setAttr("port", "65536"); }},
        {"port with trailing text", [&](XmlElement& iq) { candidate(iq)->setAttr("port", "80x"); }},
        {"unknown candidate type", [&](XmlElement& iq) { candidate(iq)->setAttr("type", "magic"); }},
        {"negative priority", [&](XmlElement& iq) { candidate(iq)->setAttr("priority", "-1"); }},
        {"over-long ip", [&](XmlElement& iq) { candidate(iq)->setAttr("ip", std::string(300, '1')); }},
        {"not an iq set", [](XmlElement& iq) { iq.setAttr("type", "get"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stanza for every case, so exactly one fault is present each time.
        std::unique_ptr<XmlElement> iq = received(offer());
        c.spoil(*iq);
        JingleMessage parsed;
        EXPECT_FALSE(ParseJingleIq(*iq, &parsed));
    }
}

TEST(JingleMessage, AnOfferWithTooManyCandidatesIsRefused)
{
    JingleMessage m = offer();
    // resize(65, front) appends copies of the host candidate. 65 are refused and 64 accepted, so
    // the limit is 64, and repeated identical candidates are not refused in themselves.
    m.transport.candidates.resize(65, m.transport.candidates.front());
    JingleMessage parsed;
    EXPECT_FALSE(ParseJingleIq(*received(m), &parsed));
    m.transport.candidates.resize(64);
    EXPECT_TRUE(ParseJingleIq(*received(m), &parsed));
}

}  // namespace
}  // namespace pellam::rendezvous
