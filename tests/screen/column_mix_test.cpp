// The mix of two frame-buffer pixels into each shown column of a row enlarged above 1: exact words
// for rows whose answer is known (levels are cut, not rounded, as Qt's own interpolation cuts
// them), and every form this processor has (SSE2 on x86-64, NEON on aarch64) word for word equal
// to the portable form on random rows, at lengths around the four-column step.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/picture/ColumnMix.h"

namespace pellam {
namespace {

using Form = void (*)(const uint32_t*, const int*, const uint16_t*, uint32_t*, std::size_t);

struct NamedForm {
    const char* name;
    Form mix;
};

std::vector<NamedForm> forms() {
    std::vector<NamedForm> all = {{"portable", mixColumnsPortable}, {"chosen", mixColumns}};
#if defined(__x86_64__)
    all.push_back({"sse2", mixColumnsSse2});
#elif defined(__aarch64__)
    all.push_back({"neon", mixColumnsNeon});
#endif
    return all;
}

// The eight weights of a column whose right pixel weighs w (0 to 255) in 256ths.
void putWeights(std::vector<uint16_t>& pair, std::size_t c, uint32_t w) {
    for (std::size_t k = 0; k < 4; ++k) {
        pair[8 * c + k] = static_cast<uint16_t>(256 - w);
        pair[8 * c + 4 + k] = static_cast<uint16_t>(w);
    }
}

TEST(ColumnMix, KnownColumns) {
    const struct {
        const char* why;
        uint32_t left, right, w, expected;
    } kCases[] = {
        {"weight 0: the left pixel itself", 0xff123456, 0xffabcdef, 0, 0xff123456},
        {"halfway: 255 / 2 is cut to 127", 0xff00ff00, 0xffff0000, 128, 0xff7f7f00},
        {"a 256th of black on white leaves 254", 0xffffffff, 0xff000000, 1, 0xfffefefe},
        {"255 256ths of white on black give 254", 0xff000000, 0xffffffff, 255, 0xfffefefe},
        {"one level apart, a quarter of the way", 0xff808080, 0xff818181, 64, 0xff808080},
    };
    for (const auto& form : forms()) {
        SCOPED_TRACE(form.name);
        // Four columns, so that the wide forms take them in one step, then one more alone.
        for (std::size_t n : {std::size_t{4}, std::size_t{1}}) {
            for (const auto& c : kCases) {
                SCOPED_TRACE(c.why);
                const uint32_t line[] = {c.left, c.right};
                const std::vector<int> at(n, 0);
                std::vector<uint16_t> pair(8 * n);
                for (std::size_t k = 0; k < n; ++k) putWeights(pair, k, c.w);
                std::vector<uint32_t> out(n, 0);
                form.mix(line, at.data(), pair.data(), out.data(), n);
                for (uint32_t word : out) EXPECT_EQ(c.expected, word) << std::hex << word;
            }
        }
    }
}

TEST(ColumnMix, EveryFormGivesThePortableWords) {
    std::mt19937 rng(2026);
    constexpr std::size_t kLine = 40;
    constexpr uint32_t kGuard = 0x5a5a5a5a;
    std::vector<uint32_t> line(kLine);
    for (std::size_t n = 0; n <= 33; ++n) {
        SCOPED_TRACE("columns " + std::to_string(n));
        for (auto& p : line) p = static_cast<uint32_t>(rng()) | 0xff000000u;
        std::vector<int> at(n);
        std::vector<uint16_t> pair(8 * n);
        for (std::size_t c = 0; c < n; ++c) {
            at[c] = static_cast<int>(rng() % (kLine - 1));
            // The edges of the weights often, the rest at random.
            const uint32_t edges[] = {0, 1, 128, 255};
            putWeights(pair, c, rng() % 2 ? edges[rng() % 4] : static_cast<uint32_t>(rng() % 256));
        }
        std::vector<uint32_t> expected(n);
        mixColumnsPortable(line.data(), at.data(), pair.data(), expected.data(), n);
        for (const auto& form : forms()) {
            SCOPED_TRACE(form.name);
            std::vector<uint32_t> out(n + 1, kGuard);
            form.mix(line.data(), at.data(), pair.data(), out.data(), n);
            EXPECT_EQ(expected, std::vector<uint32_t>(out.begin(), out.end() - 1));
            EXPECT_EQ(kGuard, out.back()) << "written past the row";
        }
    }
}

}  // namespace
}  // namespace pellam
