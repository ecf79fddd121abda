// MD5 against OpenSSL's, an independent implementation: lengths on both sides of the block and
// padding boundaries, fed in one piece, cut anywhere, and resumed from a copy of a state taken
// part way, as the MAC resumes from the state after its key block.
#include "rdp/MD5.h"

#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

std::vector<uint8_t> openSslMd5(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(16);
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_md5(), nullptr));
    return out;
}

std::vector<uint8_t> finish(_md5_state state, const uint8_t* data, size_t n) {
    md5_update(&state, data, n);
    std::vector<uint8_t> out(16);
    md5_final(&state, out.data());
    return out;
}

TEST(Md5, SameDigestAsOpenSslHoweverTheInputIsCut) {
    std::vector<uint8_t> data(1100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 5));
    for (size_t length : {0, 1, 20, 55, 56, 57, 63, 64, 65, 84, 119, 120, 127, 128, 129, 1100}) {
        const std::vector<uint8_t> input(data.begin(), data.begin() + length);
        const std::vector<uint8_t> expected = openSslMd5(input);
        for (size_t cut : {0, 1, 16, 56, 63, 64, 65, 100}) {
            if (cut > length)
                continue;
            SCOPED_TRACE(testing::Message() << length << " bytes cut at " << cut);
            _md5_state state;
            md5_init(&state);
            md5_update(&state, input.data(), cut);
            const _md5_state taken = state;
            EXPECT_EQ(expected, finish(state, input.data() + cut, length - cut));
            EXPECT_EQ(expected, finish(taken, input.data() + cut, length - cut)) << "resumed";
        }
    }
}

}  // namespace
