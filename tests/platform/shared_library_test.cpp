// Loading a system library on first use: a missing library or a missing function gives no table
// and an error that names the library (and the function), never a table with null entries; a
// present one gives functions that work. zlib stands in for libnice and libcurl, whose own users'
// tests cover them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/libraries/SharedLibrary.h"

namespace {

using pellam::platform::LibraryFunctions;
using pellam::platform::SharedLibrary;

struct ZlibFunctions {
    decltype(&zlibVersion) version;
    decltype(&crc32) crc;
};

void resolveZlib(SharedLibrary& library, ZlibFunctions& zlib) {
    library.resolve(zlib.version, "zlibVersion");
    library.resolve(zlib.crc, "crc32");
}

// The second function is one zlib does not have.
void resolveZlibWithMissing(SharedLibrary& library, ZlibFunctions& zlib) {
    library.resolve(zlib.version, "zlibVersion");
    library.resolve(zlib.crc, "pellam_no_such_function");
}

TEST(SharedLibrary, LoadsOrSaysWhyNot) {
    const struct {
        const char* why;
        const char* soname;
        LibraryFunctions<ZlibFunctions>::Resolve resolve;
        bool loads;
        const char* errorNames;  // what the error must name besides the library
    } kCases[] = {
        {"present library and functions", "libz.so.1", resolveZlib, true, nullptr},
        {"no such library", "libpellam-missing.so.7", resolveZlib, false, "libpellam-missing.so.7"},
        {"a function the library lacks", "libz.so.1", resolveZlibWithMissing, false,
         "pellam_no_such_function"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const LibraryFunctions<ZlibFunctions> zlib(c.soname, c.resolve);
        if (c.loads) {
            ASSERT_NE(nullptr, zlib.table());
            EXPECT_TRUE(zlib.error().empty());
            EXPECT_STREQ(zlibVersion(), zlib.table()->version());
            const auto* text = reinterpret_cast<const Bytef*>("123456789");
            EXPECT_EQ(0xCBF43926u, zlib.table()->crc(0, text, 9));  // CRC-32's check value
            continue;
        }
        EXPECT_EQ(nullptr, zlib.table());
        const std::string prefix =
            std::string("The network library ") + c.soname + " could not be loaded: ";
        EXPECT_EQ(0u, zlib.error().rfind(prefix, 0)) << zlib.error();
        EXPECT_NE(std::string::npos, zlib.error().find(c.errorNames, prefix.size()))
            << zlib.error();
    }
}

}  // namespace
