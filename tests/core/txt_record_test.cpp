// The companion program's text record, read over the raw bytes a resolve delivers: the entry walk
// (first key wins, bare keys, lying lengths), the readability gate (short records, a byte of 1),
// the companion markers and name suffixes, the "encrypted" gate of the SSH keys, and the "win"
// rule.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/discovery/ServiceAnnouncement.h"
#include "core/discovery/TxtRecord.h"

namespace pellam {
namespace {

// Wire form of a text record: one length byte before each string.
std::vector<uint8_t> txt(std::initializer_list<std::string> entries) {
    // Each string gets its size as a single length byte in front. For example, {"os=win"} becomes
    // 0x06 followed by the six characters.
    std::vector<uint8_t> out;
    for (const std::string& e : entries) {
        out.push_back(static_cast<uint8_t>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

TEST(TxtRecord, EntryWalk) {
    const struct {
        const char* why;
        std::vector<uint8_t> bytes;
        const char* key;
        // nullopt means the key is absent. An empty string means it is present with no value, both
        // for a bare key and for "key=".
        std::optional<std::string> expected;
    } kCases[] = {
        {"plain value", txt({"os=win", "type=PellamConnect"}), "type", "PellamConnect"},
        {"first of two wins", txt({"os=mac", "os=win"}), "os", "mac"},
        {"a value may hold '='", txt({"portkey=a=b"}), "portkey", "a=b"},
        {"bare key gives the empty text", txt({"encrypted"}), "encrypted", ""},
        {"empty value", txt({"encrypted="}), "encrypted", ""},
        {"keys are case-sensitive", txt({"TYPE=PellamConnect"}), "type", std::nullopt},
        {"whole keys only", txt({"typex=1"}), "type", std::nullopt},
        {"a string without key is skipped", txt({"=x", "os=win"}), "os", "win"},
        {"empty strings are skipped", txt({"", "", "os=win"}), "os", "win"},
        {"the last string may fill its length exactly",
         {0x06, 'o', 's', '=', 'w', 'i', 'n'},
         "os",
         "win"},
        // 0x07 claims one byte more than remains.
        {"a length one past the end loses the string",
         {0x07, 'o', 's', '=', 'w', 'i', 'n'},
         "os",
         std::nullopt},
        {"a lying length keeps the strings before it",
         {0x04, 'a', '=', '1', '2', 0x30, 'o', 's'},
         "a",
         "12"},
        {"no bytes", {}, "os", std::nullopt},
        {"bytes kept as they are", txt({"externalAddress=b\xC3\xBCro"}), "externalAddress",
         "b\xC3\xBCro"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // In the lying-length case, 0x04 covers "a=12", then 0x30 (48) claims 48 bytes where only
        // 2 remain. That string is dropped, but "a" is still found as "12".
        EXPECT_EQ(c.expected, TxtRecord(c.bytes).value(c.key));
    }
}

TEST(TxtRecord, ReadableOnlyAboveFourBytesWithoutAOne) {
    const struct {
        const char* why;
        std::vector<uint8_t> bytes;
        bool readable;
    } kCases[] = {
        {"no record", {}, false},
        {"avahi's empty record", {0x00}, false},
        {"4 bytes: the bound", {0x03, 'a', '=', 'b'}, false},
        {"5 bytes: one past", {0x04, 'a', '=', 'b', 'c'}, true},
        {"a byte of 1 as a length", {0x01, 'x', 0x04, 'a', '=', 'b', 'c'}, false},
        {"a byte of 1 inside a value", {0x06, 'a', '=', 'b', 0x01, 'c', 'd'}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // A record is readable only when it is longer than four bytes and contains no byte of 1
        // anywhere, whether as a length or inside a value. For example, {0x04,'a','=','b','c'} is
        // 5 bytes and readable, while the same bytes with 0x03 and one fewer character are not.
        EXPECT_EQ(c.readable, TxtRecord(c.bytes).isReadable());
    }
}

std::vector<uint8_t> companion(std::initializer_list<std::string> more) {
    std::vector<std::string> entries{"type=PellamConnect", "externalAddress=office.example.net",
                                     "externalPort=3390", "portkey=k3y", "os=win"};
    // The extra entries go after the five standard companion entries, so an entry such as
    // "encrypted" comes after "os=win" in the record.
    entries.insert(entries.end(), more);
    std::vector<uint8_t> out;
    for (const std::string& e : entries) {
        out.push_back(static_cast<uint8_t>(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

TEST(ServiceAnnouncement, CompanionComputer) {
    // The " (PellamConnect)" suffix is cut from the peer name only because the record carries the
    // type marker. externalPort is read as the number 3390. SSH stays off because no "encrypted"
    // key is present.
    const ServiceAnnouncement a =
        readServiceAnnouncement("Office-PC (PellamConnect)", companion({}));
    EXPECT_TRUE(a.isCompanion);
    EXPECT_TRUE(a.isWindows);
    EXPECT_EQ("Office-PC", a.name);
    EXPECT_EQ("office.example.net", a.externalAddress);
    EXPECT_EQ(3390, a.externalPort);
    EXPECT_EQ("k3y", a.portkey);
    EXPECT_FALSE(a.sshEnabled);
    EXPECT_EQ("", a.sshHost);
}

TEST(ServiceAnnouncement, MarkersAndNames) {
    const struct {
        const char* why;
        const char* peerName;
        std::vector<uint8_t> bytes;
        bool companion;
        const char* name;
    } kCases[] = {
        {"the older marker", "Den (pellamshare)", txt({"type=zezevoruzed"}), true, "Den"},
        {"marker in another case is no marker", "Den (pellamshare)", txt({"type=ZEZEVORUZED"}),
         false, "Den (pellamshare)"},
        {"marker with a trailing blank is no marker", "Den", txt({"type=PellamConnect "}), false,
         "Den"},
        {"the older suffix is cut first", "A (PellamConnect) B (pellamshare)",
         txt({"type=PellamConnect"}), true, "A (PellamConnect) B"},
        {"cut at the first suffix", "A (PellamConnect) (PellamConnect)",
         txt({"type=PellamConnect"}), true, "A"},
        {"no suffix keeps the whole name", "Studio", txt({"type=PellamConnect"}), true, "Studio"},
        {"suffix without marker stays", "Den (PellamConnect)", txt({"os=windows"}), false,
         "Den (PellamConnect)"},
        {"marker in a record of 4 bytes or fewer is not read",
         "Den (pellamshare)",
         {0x03, 't', '=', 'z'},
         false,
         "Den (pellamshare)"},
        {"marker beside a byte of 1 is not read", "Den (PellamConnect)",
         txt({"type=PellamConnect", "\x01"}), false, "Den (PellamConnect)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // The marker must match exactly, with case and trailing blanks counted, and only in a
        // readable record. The name is cut at the first suffix found, checking " (pellamshare)"
        // first. That is why "A (PellamConnect) B (pellamshare)" keeps its inner "
        // (PellamConnect)".
        const ServiceAnnouncement a = readServiceAnnouncement(c.peerName, c.bytes);
        EXPECT_EQ(c.companion, a.isCompanion);
        EXPECT_EQ(c.name, a.name);
    }
}

TEST(ServiceAnnouncement, SSHKeysNeedEncrypted) {
    const struct {
        const char* why;
        std::vector<uint8_t> bytes;
        bool enabled;
        const char* user;
        const char* host;
    } kCases[] = {
        {"on, with a port",
         companion({"encrypted=1", "sshusername=admin", "sshAddress=gw", "sshPort=2222"}), true,
         "admin", "gw:2222"},
        {"port 22 leaves the host", companion({"encrypted=1", "sshAddress=gw", "sshPort=22"}), true,
         "", "gw"},
        {"port 0 leaves the host", companion({"encrypted=YES", "sshAddress=gw", "sshPort=0"}), true,
         "", "gw"},
        {"no encrypted key: SSH keys ignored",
         companion({"sshusername=admin", "sshAddress=gw", "sshPort=2222"}), false, "", ""},
        {"encrypted off still reads the keys",
         companion({"encrypted=0", "sshusername=admin", "sshAddress=gw"}), false, "admin", "gw"},
        {"bare encrypted is off", companion({"encrypted", "sshAddress=gw"}), false, "", "gw"},
        {"boolean text: true", companion({"encrypted=true"}), true, "", ""},
        {"boolean text: leading zeros and sign", companion({"encrypted= +007"}), true, "", ""},
        {"boolean text: no", companion({"encrypted=no"}), false, "", ""},
        {"port without host", companion({"encrypted=1", "sshPort=2200"}), true, "", ":2200"},
        {"port that is no number", companion({"encrypted=1", "sshAddress=gw", "sshPort=ssh"}), true,
         "", "gw"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // When the "encrypted" key is absent, no SSH key is read at all. When it is present,
        // sshEnabled follows announcedBool on its value, and the user and address are read even if
        // it is false. The host is sshAddress with ":port" appended, unless the port reads as 22
        // or 0; "ssh" reads as 0. A port without an address gives ":2200".
        const ServiceAnnouncement a = readServiceAnnouncement("X (PellamConnect)", c.bytes);
        ASSERT_TRUE(a.isCompanion);
        EXPECT_EQ(c.enabled, a.sshEnabled);
        EXPECT_EQ(c.user, a.sshUsername);
        EXPECT_EQ(c.host, a.sshHost);
    }
}

TEST(ServiceAnnouncement, WinRuleOverTheWholeRecord) {
    const struct {
        const char* why;
        std::vector<uint8_t> bytes;
        bool windows;
    } kCases[] = {
        {"no record: a Mac", {}, false},
        {"os=mac", txt({"type=PellamConnect", "os=mac"}), false},
        {"os=win", txt({"os=win"}), true},
        {"in a key", txt({"winner"}), true},
        {"in an unread short record", {0x03, 'w', 'i', 'n'}, true},
        {"in a record with a byte of 1", txt({"os=windows", "\x01"}), true},
        {"case matters", txt({"os=Windows"}), false},
        // The length byte 0x02 sits between "w" and "in".
        {"not across strings", {0x02, 'a', 'w', 0x02, 'i', 'n'}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // The search for "win" runs over each string's raw bytes, including records that are not
        // readable and bytes inside keys. It is case-sensitive and does not cross strings:
        // {0x02,'a','w',0x02,'i','n'} holds "aw" and "in", neither of which contains it.
        EXPECT_EQ(c.windows, readServiceAnnouncement("Host", c.bytes).isWindows);
    }
}

TEST(ServiceAnnouncement, MissingCompanionKeys) {
    // Missing companion keys give empty text and port 0, not a failure, and the record still
    // counts as a companion.
    const ServiceAnnouncement a = readServiceAnnouncement("X", txt({"type=PellamConnect"}));
    ASSERT_TRUE(a.isCompanion);
    EXPECT_EQ("", a.portkey);
    EXPECT_EQ("", a.externalAddress);
    EXPECT_EQ(0, a.externalPort);
}

TEST(ServiceAnnouncement, NumbersAndBooleansAsThePlatformReadsThem) {
    const struct {
        const char* text;
        int value;
    } kInts[] = {{"3390", 3390},
                 {"  42x", 42},
                 {"-7", -7},
                 {"+8", 8},
                 {"x1", 0},
                 {"", 0},
                 {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (const auto& c : kInts) {
        SCOPED_TRACE(c.text);
        // Leading blanks and a sign are accepted, and reading stops at the first non-digit, so "
        // 42x" gives 42. A value beyond the int range is clamped: 99999999999 gives 2147483647.
        EXPECT_EQ(c.value, announcedInt(c.text));
    }
    for (const char* yes : {"1", "YES", "y", "True", "t", " 9", "-1", "0005"})
        EXPECT_TRUE(announcedBool(yes)) << yes;
    for (const char* no : {"", "0", "no", "false", "000", "+", " x1"})
        EXPECT_FALSE(announcedBool(no)) << no;
}

}  // namespace
}  // namespace pellam
