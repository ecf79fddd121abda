// The one-pass MAC hash and cipher against OpenSSL's SHA-1 and RC4, for both ways it runs (the
// portable one, and the one with the processor's SHA-1 instructions where it has them: x86-64's
// SHA extensions, ARMv8's SHA1 instructions), sealing and opening: every
// body length around the block edges of the first blocks, and long bodies, with the MAC's prefix
// lengths (8- and 16-byte keys), with and without the salted MAC's counter, one cipher stream
// running on through all of them so that the bodies start at every RC4 position.
#include "rdp/Sha1Rc4.h"

#include <random>

#include <gtest/gtest.h>

#include "rdpc_scripted_server.h"

namespace {

using pellam::test::Bytes;
using pellam::test::OracleRc4;

using Way = void (*)(uint8_t*, rdpc_bytes, rdpc_bytes, _rc4_state*, const uint8_t*, uint8_t*, int,
                     sha1_rc4_mode);

void checkWay(Way way) {
    std::mt19937 rng(20261214);
    const auto random = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    std::vector<int> lengths;
    for (int n = 0; n <= 200; ++n) lengths.push_back(n);
    for (int n : {1024, 4000, 16000, 65534}) lengths.push_back(n);
    for (sha1_rc4_mode mode : {sha1_rc4_mode::seal, sha1_rc4_mode::open}) {
        for (size_t prefixLength : {52, 60}) {
            for (size_t suffixLength : {0, 4}) {
                const Bytes key = random(16);
                OracleRc4 reference;
                reference.setKey(key);
                _rc4_state ours;
                rc4_set_key(&ours, key.data(), 16);
                for (int n : lengths) {
                    SCOPED_TRACE(testing::Message()
                                 << (mode == sha1_rc4_mode::seal ? "sealing " : "opening ") << n
                                 << " bytes, prefix " << prefixLength << ", suffix " << suffixLength);
                    const Bytes prefix = random(prefixLength), suffix = random(suffixLength);
                    const Bytes plain = random(static_cast<size_t>(n));
                    const Bytes sealed = reference.run(plain);
                    const Bytes expected = pellam::test::sha1({prefix, plain, suffix});
                    Bytes sha(20), out(plain.size());
                    if (mode == sha1_rc4_mode::seal) {
                        way(sha.data(), {prefix.data(), static_cast<int>(prefixLength)},
                            {suffix.empty() ? nullptr : suffix.data(), 4}, &ours, plain.data(),
                            out.data(), n, mode);
                        ASSERT_EQ(sealed, out);
                    } else {  // in place, as the receive path opens
                        out = sealed;
                        way(sha.data(), {prefix.data(), static_cast<int>(prefixLength)},
                            {suffix.empty() ? nullptr : suffix.data(), 4}, &ours, out.data(),
                            out.data(), n, mode);
                        ASSERT_EQ(plain, out);
                    }
                    ASSERT_EQ(expected, sha);
                }
                rc4_wipe(&ours);
            }
        }
    }
}

TEST(Sha1Rc4, PortableWayMatchesOpenSsl) {
    checkWay(sha1_rc4_portable);
}

TEST(Sha1Rc4, ShaInstructionsWayMatchesOpenSsl) {
#if defined(__x86_64__) || defined(__aarch64__)
    if (!sha1_rc4_have_sha_instructions())
        GTEST_SKIP() << "this processor has no SHA-1 instructions";
    checkWay(sha1_rc4_sha_instructions);
#else
    GTEST_SKIP() << "no form with SHA-1 instructions for this processor";
#endif
}

}  // namespace
