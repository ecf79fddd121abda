// For targets whose interesting inputs pass a bound far above their seeds: libFuzzer's default
// -max_len is the size of the largest seed, so the bound would never be reached. Call from
// LLVMFuzzerInitialize; a -max_len given on the command line wins.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace pellam::fuzz {

inline void setDefaultMaxLen(int* argc, char*** argv, std::size_t maxLen) {
    static std::vector<char*> args(*argv, *argv + *argc);
    static std::string option = "-max_len=" + std::to_string(maxLen);
    const bool given = std::any_of(args.begin(), args.end(), [](const char* arg) {
        return arg && std::strncmp(arg, "-max_len=", 9) == 0;
    });
    if (given)
        return;
    args.push_back(option.data());
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);  // argv ends with a null pointer
    *argv = args.data();
}

}  // namespace pellam::fuzz
