// Address helpers: text to address and back, local networks, service types, the device name.
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <unistd.h>

#include "core/net/AddressHelpers.h"

namespace pellam {
namespace {

// The port goes in network byte order through htons; the address is the IPv6 loopback.
SocketAddress ipv6Loopback(uint16_t port) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    in6.sin6_port = htons(port);
    return SocketAddress(reinterpret_cast<sockaddr*>(&in6), sizeof in6);
}

// Each row states why it exists; an empty family means no address is expected. IPv4 values are in
// host order, so 0x0A000005 is 10.0.0.5.
TEST(AddressHelpers, AddressFromText) {
    const struct {
        const char* why;
        const char* text;
        std::optional<int> family;  // none: no address
        uint32_t ipv4;              // host order, for IPv4 answers
        uint16_t port;
    } kCases[] = {
        {"address and port", "10.0.0.5:5894", AF_INET, 0x0A000005, 5894},
        {"address alone has port 0", "10.0.0.5", AF_INET, 0x0A000005, 0},
        {"host name alone", "localhost", AF_INET, 0x7F000001, 0},
        {"host name and port", "localhost:3389", AF_INET, 0x7F000001, 3389},
        {"service name after the colon", "127.0.0.1:ms-wbt-server", AF_INET, 0x7F000001, 3389},
        {"leading number of an unknown service", "127.0.0.1:3389x", AF_INET, 0x7F000001, 3389},
        {"IPv6 literal alone", "::1", AF_INET6, 0, 0},
        {"bracketed IPv6 literal and port", "[::1]:3389", AF_INET6, 0, 3389},
        {"empty text", "", std::nullopt, 0, 0},
        {"no number where the port goes", "127.0.0.1:abc", std::nullopt, 0, 0},
        {"port out of range", "127.0.0.1:70000", std::nullopt, 0, 0},
        {"port out of range before junk", "127.0.0.1:70000x", std::nullopt, 0, 0},
        {"highest port", "127.0.0.1:65535", AF_INET, 0x7F000001, 65535},
        {"unclosed bracket", "[::1:3389", std::nullopt, 0, 0},
        {"junk after the bracket", "[::1]x3389", std::nullopt, 0, 0},
        {"name that does not resolve", "no-such-host.invalid", std::nullopt, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::optional<SocketAddress> address = IPAddressFromString(c.text);
        // ASSERT ends the loop at the first row whose presence of an answer is wrong, and the
        // trace names that row.
        ASSERT_EQ(address.has_value(), c.family.has_value());
        if (!address)
            continue;
        EXPECT_EQ(address->family(), *c.family);
        // IPv6 rows expect 0 here, so this also checks that ipv4Address() answers 0 for a non-IPv4
        // address.
        EXPECT_EQ(address->ipv4Address(), c.ipv4);
        EXPECT_EQ(address->port(), c.port);
    }
}

// With numericService false a known port prints as its service name; port 0 is left out whatever
// the flags say.
TEST(AddressHelpers, TextFromAddress) {
    const struct {
        const char* why;
        SocketAddress address;
        bool numericHost;
        bool numericService;
        std::optional<std::string> expected;
    } kCases[] = {
        {"port 0 is left out", SocketAddress::ipv4(0x0A000005, 0), true, false, "10.0.0.5"},
        {"numeric host and service", SocketAddress::ipv4(0x0A000005, 3389), true, true,
         "10.0.0.5:3389"},
        {"service by name", SocketAddress::ipv4(0x0A000005, 3389), true, false,
         "10.0.0.5:ms-wbt-server"},
        {"host by name", SocketAddress::ipv4(0x7F000001, 0), false, true, "localhost"},
        {"IPv6 host with a port in brackets", ipv6Loopback(3389), true, true, "[::1]:3389"},
        {"IPv6 host alone", ipv6Loopback(0), true, true, "::1"},
        {"no address", SocketAddress(), true, true, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(IPAddressToString(c.address, c.numericHost, c.numericService), c.expected);
    }
}

// Text made from an address must parse back to the same family and port and print the same text
// again.
TEST(AddressHelpers, TextRoundTrips) {
    for (const SocketAddress& address :
         {SocketAddress::ipv4(0xC0000205, 5894), ipv6Loopback(5895)}) {
        auto text = IPAddressToString(address, true, true);
        ASSERT_TRUE(text);
        auto back = IPAddressFromString(*text);
        ASSERT_TRUE(back) << *text;
        EXPECT_EQ(back->family(), address.family()) << *text;
        EXPECT_EQ(back->port(), address.port()) << *text;
        EXPECT_EQ(IPAddressToString(*back, true, true), text);
    }
}

TEST(AddressHelpers, LocalAddressesAreThoseOnANonLoopbackInterfacesNetwork) {
    EXPECT_FALSE(IPAddressIsLocal(SocketAddress::ipv4(0x7F000001, 0))) << "loopback is skipped";
    EXPECT_FALSE(IPAddressIsLocal(ipv6Loopback(0))) << "only IPv4 can be local";
    EXPECT_FALSE(IPAddressIsLocal(SocketAddress()));

    // A neighbour on the network of this machine's first non-loopback IPv4 interface.
    std::optional<SocketAddress> neighbour;
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    // Stops at the first usable interface. Entries without an address or netmask, non-IPv4 entries
    // and names starting with "lo" are skipped.
    for (ifaddrs* ifa = list; ifa && !neighbour; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || !ifa->ifa_netmask || ifa->ifa_addr->sa_family != AF_INET ||
            std::string(ifa->ifa_name).starts_with("lo"))
            continue;
        // Both values are turned to host order so that the masking below works on the same numbers
        // as SocketAddress::ipv4().
        uint32_t mine = ntohl(reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr);
        uint32_t mask = ntohl(reinterpret_cast<sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr);
        if (mask != 0xFFFFFFFF)
            neighbour = SocketAddress::ipv4((mine & mask) | ((mine + 1) & ~mask), 3389);
    }
    ::freeifaddrs(list);
    if (!neighbour)
        GTEST_SKIP() << "no network interface besides loopback";
    EXPECT_TRUE(IPAddressIsLocal(*neighbour));
    // Flipping the highest bit changes the network part under any mask with at least one network
    // bit, so the address lands off this network.
    EXPECT_FALSE(IPAddressIsLocal(SocketAddress::ipv4(neighbour->ipv4Address() ^ 0x80000000, 3389)))
        << "an address on another network";
}

TEST(AddressHelpers, ServiceTypeNeedsBothParts) {
    // The service type carries a trailing dot, and an empty part in either place gives no type.
    EXPECT_EQ(MakeServiceType("rdp", "tcp"), "_rdp._tcp.");
    EXPECT_EQ(MakeServiceType("", "tcp"), std::nullopt);
    EXPECT_EQ(MakeServiceType("rdp", ""), std::nullopt);
}

TEST(AddressHelpers, DeviceNameIsTheHostName) {
    char name[256] = {};
    // Passing one less than the buffer size leaves the final zero byte in place, so the name is
    // always terminated.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(HostGetName(), name);
    // Both calls returning the same reference shows that the name is stored once and reused.
    EXPECT_EQ(&HostGetName(), &HostGetName()) << "read once";
}

}  // namespace
}  // namespace pellam
