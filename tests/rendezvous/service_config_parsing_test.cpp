// The service configuration's line format: lines split at the first "=", keys picked by prefix and
// walked in byte order, addresses usable only with a host-name host and a port from 1 to 65535.
#include <map>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "rendezvous/config/ServiceConfigParsing.h"

namespace pellam::rendezvous {

// These PrintTo overloads sit in the types' own namespace, so gtest finds them and prints readable
// values when an EXPECT_EQ fails. An empty address prints "(empty)" instead of going through
// toString.
void PrintTo(const HostAddress& a, std::ostream* os) {
    *os << (a.isEmpty() ? "(empty)" : a.toString());
}

void PrintTo(const PellamServiceConfig& c, std::ostream* os) {
    // Prints each list as name=[a b ], with a trailing blank after each entry, so an empty list
    // shows as "[]".
    auto list = [os](const char* name, const std::vector<HostAddress>& l) {
        *os << name << "=[";
        for (const HostAddress& a : l) *os << a.toString() << " ";
        *os << "] ";
    };
    list("xmpp", c.xmpp_servers);
    list("stun", c.stun_servers);
    list("urelay", c.udp_relay_servers);
    *os << "stats=" << (c.stats_server.isEmpty() ? "" : c.stats_server.toString())
        << " vhost=" << c.vhost << " node=" << c.node_name << " cookie=" << c.auth_cookie
        << " use_tls=" << c.use_tls << " allocator=" << c.use_allocator;
}

namespace {

// Trim strips spaces, tabs, CR and LF from both ends but keeps inner blanks ("a b"). A string of
// whitespace only becomes empty.
TEST(ServiceConfigParsing, TrimAndLines) {
    std::string text = " \t\r\n a b \n\r\t ";
    Trim(text);
    EXPECT_EQ(text, "a b");
    text = " \t\r\n";
    Trim(text);
    EXPECT_EQ(text, "");

    std::map<std::string, std::string> map;
    // Lines end at "\r\n", a lone "\r" or "\n", and the last line needs no ending ("e=3"). Each
    // line is split at its first "=", so "c=x=y" gives "x=y", and both sides are trimmed ("b = 2 "
    // gives b=2). Blank lines, lines without "=", an empty key and a value that trims to nothing
    // are dropped. A repeated key keeps its last value, so d becomes 2.
    ParseMap("a=1\r\nb = 2 \rc=x=y\n\n\r\nno equals\n=empty key\nempty value= \nd=1\nd=2\ne=3",
             map);
    const std::map<std::string, std::string> expected = {
        {"a", "1"}, {"b", "2"}, {"c", "x=y"}, {"d", "2"}, {"e", "3"}};
    EXPECT_EQ(map, expected);
}

// StringToSocketAddress returns an empty HostAddress for any text it refuses. A leading zero is
// accepted in "05222", but the nine-digit "000005222" is refused even though its value is in
// range.
TEST(ServiceConfigParsing, Addresses) {
    const struct {
        const char* text;
        HostAddress expected;
    } kCases[] = {
        {"xmpp.example:5222", {"xmpp.example", 5222}},
        {"192.0.2.1:3478", {"192.0.2.1", 3478}},
        {"a_b-c:1", {"a_b-c", 1}},
        {"host:65535", {"host", 65535}},
        {"host:05222", {"host", 5222}},
        {"host:65536", {}},      // past the port range
        {"host:0", {}},          // no port 0
        {"host:000005222", {}},  // more digits than any port has
        {"host:+5222", {}},      // a sign is not a port
        {"host:-1", {}},
        {"host: 5222", {}},    // blanks inside the value are not skipped
        {"host:5222x", {}},    // trailing rubbish is not cut off
        {"host:52:22", {}},    // split at the first colon
        {"host", {}},          // no colon
        {"host:", {}},         // nothing after the colon
        {":5222", {}},         // no host
        {"0.0.0.0:5222", {}},  // the any address connects nowhere
        {"a b:5222", {}},      // not a host name
        {"h\xc3\xa9:5222", {}},
        {"[::1]:5222", {}},  // IPv6 literals are not part of the format
    };
    // Each text is checked a second way: StringToSocketAddressVectorAdd returns true and appends
    // exactly one entry only when the text parses, and leaves the list empty otherwise.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringToSocketAddress(c.text), c.expected);
        std::vector<HostAddress> list;
        EXPECT_EQ(StringToSocketAddressVectorAdd(c.text, list), !c.expected.isEmpty());
        EXPECT_EQ(list.size(), c.expected.isEmpty() ? 0u : 1u);
    }
}

// A configuration that differs from the default only in its XMPP server list.
PellamServiceConfig withXmpp(std::vector<HostAddress> servers) {
    PellamServiceConfig c;
    c.xmpp_servers = std::move(servers);
    return c;
}

// The parsed configuration is compared whole, so a field set by mistake fails a row just as a
// missing one does. Keys are applied in byte order: "xmpp10" comes before "xmpp2" because '1' <
// '2', and the lists follow that order, not line order.
TEST(ServiceConfigParsing, ConfigurationWalk) {
    PellamServiceConfig full;
    full.xmpp_servers = {{"x1.example", 5222}, {"x2.example", 5223}};
    full.stun_servers = {{"192.0.2.1", 3478}};
    full.udp_relay_servers = {{"relay.example", 19295}};
    full.stats_server = {"stats.example", 80};
    full.vhost = "vh.example";
    full.node_name = "Front Desk";
    full.auth_cookie = "c=1";
    // "use_tls=On" sets 1, so the true words are matched without regard to case; "1" is not one of
    // them.
    full.use_tls = 1;
    // The "allocator=Google" line sets 1, again ignoring case; any other value, such as "relay",
    // leaves the default.
    full.use_allocator = 1;
    PellamServiceConfig tls;
    // A use_tls line whose value is not a true word stores an explicit 0.
    tls.use_tls = 0;
    PellamServiceConfig cookie;
    // "cookie=" is dropped for its empty value. "cookie2==" splits at its first "=", giving "=",
    // and counts as a cookie key by prefix.
    cookie.auth_cookie = "=";
    PellamServiceConfig vhost;
    // "vhost" sorts before "vhostx", so in byte order vhostx is applied last and its value
    // "longer" wins.
    vhost.vhost = "longer";
    PellamServiceConfig stunAndStats;
    stunAndStats.stun_servers = {{"s.example", 3478}};
    stunAndStats.stats_server = {"st.example", 81};

    const struct {
        const char* why;
        const char* body;
        PellamServiceConfig expected;
    } kCases[] = {
        {"empty body: nothing set", "", {}},
        {"every key",
         "xmpp1=x1.example:5222\nxmpp2=x2.example:5223\n  stun1  =  192.0.2.1:3478  \n"
         "urelay=relay.example:19295\nstats=stats.example:80\nvhost=vh.example\n"
         "nodename=Front Desk\ncookie=c=1\nuse_tls=On\nallocator=Google\nunknown=1\n",
         full},
        {"list order is key order, not line order", "xmpp2=b.example:2\nxmpp1=a.example:1\n",
         withXmpp({{"a.example", 1}, {"b.example", 2}})},
        {"xmpp10 sorts before xmpp2", "xmpp2=b.example:2\nxmpp10=a.example:1\n",
         withXmpp({{"a.example", 1}, {"b.example", 2}})},
        {"unusable entries are dropped",
         "xmpp1=nocolon\nxmpp2=end:\nxmpp3=:5222\nxmpp4=ok.example:9\n",
         withXmpp({{"ok.example", 9}})},
        {"use_tls 1 is not a true word", "use_tls=1\n", tls},
        {"use_tls any other word is false", "use_tls=off\n", tls},
        {"use_tls TRUE", "use_tls=TRUE\n",
         [] {
             // Only use_tls differs from the default, for the case-insensitive true-word rows.
             PellamServiceConfig c;
             c.use_tls = 1;
             return c;
         }()},
        {"use_tls yes", "use_tls=yes\n",
         [] {
             PellamServiceConfig c;
             c.use_tls = 1;
             return c;
         }()},
        {"allocator other than google", "allocator=relay\n", {}},
        {"empty cookie skipped, lone equals sign kept", "cookie=\ncookie2==\n", cookie},
        {"later vhost key wins; vhostx sorts after vhost", "vhostx=longer\nvhost=short\n", vhost},
        {"a repeated key keeps its last line", "vhost=first\nvhost=longer\n", vhost},
        {"stunserver counts as stun, statsd as stats",
         "stunserver=s.example:3478\nstatsd=st.example:81\n", stunAndStats},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ParseServiceConfig(c.body), c.expected);
    }
}

}  // namespace
}  // namespace pellam::rendezvous
