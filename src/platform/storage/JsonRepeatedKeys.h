// The keys that a JSON text repeats inside one object. Qt's JSON reader keeps the last member of
// each key and drops the earlier ones without a word, so a settings file that another program
// wrote with a key twice would lose the first value the moment it is written back. This walks the
// text once, without building any value, and tells which keys repeat and where.
//
// It reads bytes that a JSON reader has already taken as valid JSON; on anything else it stops at
// the first byte that does not fit and reports what it found so far. Qt-free, so it can be fuzzed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pellam::platform {

struct RepeatedJsonKey {
    // The keys of the objects around the repeated one, outermost first; empty for a key of the
    // top-level object. Keys are decoded (escapes resolved) UTF-8.
    std::vector<std::string> path;
    std::string key;
    // The members of the value that this repetition hides (the one before it): their number when
    // that value is an object, else 0.
    std::size_t hiddenMembers = 0;
};

struct JsonRepeatedKeys {
    // The first kMaxListed repetitions, in the order of the text.
    std::vector<RepeatedJsonKey> listed;
    // Every repetition, listed or not.
    std::size_t count = 0;

    static constexpr std::size_t kMaxListed = 1000;

    static JsonRepeatedKeys find(std::string_view json);
};

}  // namespace pellam::platform
