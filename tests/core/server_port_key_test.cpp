/*
 * Tests PortKeyLookup, which asks an HTTPS service for a server's external port by name and port
 * key. portFromAnswer turns a reply body into a port, and requestUrl builds the request address
 * from a service host with the name and key percent-encoded. lookup and lookupOn send the request.
 * The last two tests also drive ServerInfo::updateExternalConnectionInfo, whose stored external
 * port must stay as set when no service host is configured or when the service fails certificate
 * checks. setServiceHost is a static setting, so the test that sets a host clears it again before
 * returning.
 */
#include <gtest/gtest.h>

#include "core/store/PortKeyLookup.h"
#include "core/store/ServerInfo.h"
#include "rendezvous/https_config_peer.h"
#include "support/TestSupport.h"

namespace pellam {
namespace {

TEST(PortKeyLookup, Answers) {
    const struct {
        const char* why;
        QByteArray body;
        std::optional<int> port;
    } kCases[] = {
        {"a port", "6000", 6000},
        {"a port with blanks and a line end", " 6000\n", 6000},
        {"404 keeps the record", "404", std::nullopt},
        {"not a number", "abc", std::nullopt},
        {"empty body", "", std::nullopt},
        {"0 is no port", "0", std::nullopt},
        {"lowest port", "1", 1},
        {"highest port", "65535", 65535},
        {"one past the highest port", "65536", std::nullopt},
        {"negative", "-80", std::nullopt},
        {"huge", "99999999999999999999", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // A body is accepted only as a whole number from 1 to 65535 once the blanks around it are
        // trimmed. Anything else gives no port, including the text 404, a negative number and
        // digits that overflow any integer type.
        EXPECT_EQ(c.port, PortKeyLookup::portFromAnswer(c.body));
    }
}

TEST(PortKeyLookup, RequestAddressEncodesTheQueryValues) {
    EXPECT_EQ("https://keys.example:8443/portkey2.php?name=home.example.org&portkey=k1",
              PortKeyLookup::requestUrl("keys.example:8443", "home.example.org", "k1"));
    // Outside text cannot add query keys or change the path.
    EXPECT_EQ("https://keys.example/portkey2.php?name=a%26portkey%3Dx%20y&portkey=%2F..%3F%23",
              PortKeyLookup::requestUrl("keys.example", "a&portkey=x y", "/..?#"));
    // A service host that is empty, or that carries a path, query or user part, gives an empty
    // address, so nothing is asked of it.
    EXPECT_EQ("", PortKeyLookup::requestUrl("", "a", "b"));
    EXPECT_EQ("", PortKeyLookup::requestUrl("evil.example/x?", "a", "b"));
    EXPECT_EQ("", PortKeyLookup::requestUrl("user@evil.example", "a", "b"));
}

TEST(PortKeyLookup, NothingIsAskedWhileNoServiceHostIsSet) {
    PortKeyLookup::setServiceHost("");
    ServerInfo s;
    s.setServerType(ServerTypeCompanion);
    s.setExternalAddress("home.example.org");
    s.setPortkey("k1");
    s.setExternalPort(6000);
    // With no service host the lookup returns no port. The record's external port of 6000 is
    // therefore left as it was set.
    EXPECT_EQ(std::nullopt, PortKeyLookup::lookup("home.example.org", "k1"));
    s.updateExternalConnectionInfo();
    EXPECT_EQ(6000, s.externalPort());
}

// A real HTTPS server on loopback whose certificate the test run's own authority signed: the
// lookup refuses it against the system's authorities, and asks it and takes its port with the
// service's authority named.
TEST(PortKeyLookup, UnverifiedServerIsRefused) {
    test::TempDir run;
    test::HttpsConfigPeer service(run, "serve", "6000");
    ASSERT_TRUE(service.isRunning());
    const QString host = QString::fromStdString(service.host());
    // Without the test authority's file the handshake fails verification against the system's
    // authorities, so no port comes back. Naming service.caFile() lets the same request through,
    // and 6000 is read from the peer's answer.
    EXPECT_EQ(std::nullopt, PortKeyLookup::lookupOn(host, "home.example.org", "k1"));
    EXPECT_EQ(6000, PortKeyLookup::lookupOn(host, "home.example.org", "k1",
                                            QString::fromStdString(service.caFile())));
    EXPECT_NE(std::string::npos,
              service.requests().find("/portkey2.php?name=home.example.org&portkey=k1"));

    // The record holds 5000 while the service answers 6000, so a port still at 5000 shows that the
    // record's own update did not take the unverified service's answer.
    PortKeyLookup::setServiceHost(host);
    ServerInfo s;
    s.setServerType(ServerTypeCompanion);
    s.setExternalAddress("home.example.org");
    s.setPortkey("k1");
    s.setExternalPort(5000);
    s.updateExternalConnectionInfo();
    EXPECT_EQ(5000, s.externalPort());
    PortKeyLookup::setServiceHost("");
}

}  // namespace
}  // namespace pellam
