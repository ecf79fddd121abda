// Finding the keys that a JSON text repeats inside one object, which Qt's reader would drop
// without a word: where each repeat is (the keys around it), and how many members the value it
// hides held.
#include <gtest/gtest.h>

#include "platform/storage/JsonRepeatedKeys.h"

using pellam::platform::JsonRepeatedKeys;

namespace {

// For the first repeat listed, each case gives its path of enclosing keys ("[]" for an array
// element), its key, and the member count of the object it hides. For example, three "a" count 2,
// because the first one is no repeat.
TEST(JsonRepeatedKeys, FindsEachRepeatWhereItIs) {
    using Path = std::vector<std::string>;
    const struct {
        const char* why;
        const char* json;
        std::size_t count;
        // Keys of the objects around the repeat, outermost first; this is empty at the top level.
        Path path;  // of the first repeat
        const char* key;
        std::size_t hiddenMembers;
    } kCases[] = {
        // clang-format off
        {"no repeat", R"({"a": 1, "b": {"a": 2}, "c": [{"a": 3}, {"a": 4}]})", 0, {}, "", 0},
        {"a top-level key", R"({"a": 1, "a": 2})", 1, {}, "a", 0},
        {"a record of a list",
         R"({"manualServerList": {"manualServer1": {"name": "Beta", "port": 1},
             "manualServer1": {"name": "Gamma"}}})",
         1, {"manualServerList"}, "manualServer1", 2},
        {"a whole list, hiding its three records",
         R"({"l": {"r0": {}, "r1": {}, "r2": {}}, "v": 1, "l": {}})", 1, {}, "l", 3},
        {"a key inside a record inside a list",
         R"({"l": {"r0": {"port": 1, "port": 2}}})", 1, {"l", "r0"}, "port", 0},
        {"in an object inside an array", R"({"a": [1, {"k": 1, "k": 2}]})", 1, {"a", "[]"}, "k", 0},
        {"the same key once escaped", R"({"name": 1, "n\u0061me": 2})", 1, {}, "name", 0},
        {"an escaped quote in a key and in a value",
         R"({"a\"b": "x\"}", "a\"b": 2})", 1, {}, "a\"b", 0},
        {"three times: two hidden", R"({"a": 1, "a": 2, "a": 3})", 2, {}, "a", 0},
        {"not an object at the top", R"([{"a": 1}, {"a": 2}])", 0, {}, "", 0},
        {"cut short: what was seen", R"({"a": 1, "a": 2, "b": {)", 1, {}, "a", 0},
        // clang-format on
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const JsonRepeatedKeys found = JsonRepeatedKeys::find(c.json);
        EXPECT_EQ(c.count, found.count);
        // At most kMaxListed repeats are listed, so the listed size is the smaller of the expected
        // count and that bound; a count of 0 must list none.
        ASSERT_EQ(std::min(c.count, JsonRepeatedKeys::kMaxListed), found.listed.size());
        // With no repeat there is no first entry to check.
        if (c.count == 0)
            continue;
        EXPECT_EQ(c.path, found.listed[0].path);
        EXPECT_EQ(c.key, found.listed[0].key);
        EXPECT_EQ(c.hiddenMembers, found.listed[0].hiddenMembers);
    }
}

TEST(JsonRepeatedKeys, ListsABoundedNumberButCountsAll) {
    std::string json = "{";
    // kMaxListed + 5 repeats need one more "k" member than that, since the first "k" is not a
    // repeat. The loop therefore runs i up to and including repeats.
    const std::size_t repeats = JsonRepeatedKeys::kMaxListed + 5;
    // A comma goes before every member except the first.
    for (std::size_t i = 0; i <= repeats; ++i) json += std::string(i ? "," : "") + "\"k\": 1";
    json += "}";
    const JsonRepeatedKeys found = JsonRepeatedKeys::find(json);
    // Every repeat is counted, even though the list stops at its bound.
    EXPECT_EQ(repeats, found.count);
    EXPECT_EQ(JsonRepeatedKeys::kMaxListed, found.listed.size());
}

}  // namespace
