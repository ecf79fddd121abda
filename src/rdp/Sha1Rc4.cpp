#include "rdp/Sha1Rc4.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>
#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

void sha1_rc4_portable(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix, _rc4_state* rc4,
                       const uint8_t* in, uint8_t* out, int n, sha1_rc4_mode mode) {
    if (mode == sha1_rc4_mode::seal) {
        hash_sha1(sha, prefix, {in, n}, suffix);
        rc4_crypt(rc4, in, out, n);
    } else {
        rc4_crypt(rc4, in, out, n);
        hash_sha1(sha, prefix, {out, n}, suffix);
    }
}

#if defined(__x86_64__) || defined(__aarch64__)

namespace {

#if defined(__x86_64__)
#define PELLAM_SHA __attribute__((target("sha,sse4.1")))
#define PELLAM_SHA_INLINE __attribute__((target("sha,sse4.1"), always_inline)) inline

// Four big-endian message words, the first in the top lane, as the SHA instructions take them.
PELLAM_SHA_INLINE __m128i load_words(const uint8_t* p) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// SHA-1 (FIPS 180-4) on the SHA extensions: A to D in one register (A in the top lane), E in the
// top lane of another. A block runs as 20 groups of four rounds, which the caller may spread
// between other work: start(), group(0) to group(19) in order, end().
struct Sha1Lanes {
    __m128i abcd;
    __m128i e;
    __m128i w[4];  // the message words of the next four groups, group g's in w[g % 4]
    __m128i before;  // A to D before the previous group: its A is the next group's E
    __m128i abcd_in;
    __m128i e_in;

    PELLAM_SHA_INLINE void init() {
        abcd = _mm_set_epi32(0x67452301, static_cast<int>(0xEFCDAB89), static_cast<int>(0x98BADCFE),
                             0x10325476);
        e = _mm_set_epi32(static_cast<int>(0xC3D2E1F0), 0, 0, 0);
    }

    PELLAM_SHA_INLINE void start(const uint8_t* block) {
        abcd_in = abcd;
        e_in = e;
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) w[k] = load_words(block + 16 * k);
    }

    PELLAM_SHA_INLINE void group(int g) {
        const __m128i ew = g == 0 ? _mm_add_epi32(e, w[0]) : _mm_sha1nexte_epu32(before, w[g & 3]);
        before = abcd;
        switch (g / 5) {  // the round function and constant: an immediate operand
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, ew, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, ew, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, ew, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, ew, 3); break;
        }
        // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) for group g + 4, from groups g to g + 3.
        if (g < 16)
            w[g & 3] = _mm_sha1msg2_epu32(
                _mm_xor_si128(_mm_sha1msg1_epu32(w[g & 3], w[(g + 1) & 3]), w[(g + 2) & 3]),
                w[(g + 3) & 3]);
    }

    PELLAM_SHA_INLINE void end() {
        e = _mm_sha1nexte_epu32(before, e_in);
        abcd = _mm_add_epi32(abcd, abcd_in);
    }

    PELLAM_SHA_INLINE void block(const uint8_t* data) {
        start(data);
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) group(g);
        end();
    }

    PELLAM_SHA_INLINE void digest(uint8_t out[20]) {
        const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(abcd, reverse));
        const uint32_t last = __builtin_bswap32(static_cast<uint32_t>(_mm_extract_epi32(e, 3)));
        std::memcpy(out + 16, &last, 4);
    }
};

#else
#define PELLAM_SHA __attribute__((target("+crypto")))
#define PELLAM_SHA_INLINE __attribute__((target("+crypto"), always_inline)) inline

// Four big-endian message words, the first in lane 0, as the SHA1 instructions take them.
PELLAM_SHA_INLINE uint32x4_t load_words(const uint8_t* p) {
    return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p)));
}

// SHA-1 (FIPS 180-4) on ARMv8's SHA1 instructions: A to D in one register (A in lane 0), E
// apart. A block runs as 20 groups of four rounds, which the caller may spread between other
// work: start(), group(0) to group(19) in order, end().
struct Sha1Lanes {
    uint32x4_t abcd;
    uint32_t e;
    uint32x4_t w[4];  // the message words of the next four groups, group g's in w[g % 4]
    uint32x4_t abcd_in;
    uint32_t e_in;

    PELLAM_SHA_INLINE void init() {
        static constexpr uint32_t kInitial[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
        abcd = vld1q_u32(kInitial);
        e = 0xC3D2E1F0;
    }

    PELLAM_SHA_INLINE void start(const uint8_t* block) {
        abcd_in = abcd;
        e_in = e;
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) w[k] = load_words(block + 16 * k);
    }

    PELLAM_SHA_INLINE void group(int g) {
        static constexpr uint32_t kRound[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
        const uint32x4_t wk = vaddq_u32(w[g & 3], vdupq_n_u32(kRound[g / 5]));
        const uint32_t next_e = vsha1h_u32(vgetq_lane_u32(abcd, 0));  // A rotated: E in two groups
        switch (g / 5) {  // the round function: choose, parity, majority, parity
        case 0: abcd = vsha1cq_u32(abcd, e, wk); break;
        case 2: abcd = vsha1mq_u32(abcd, e, wk); break;
        default: abcd = vsha1pq_u32(abcd, e, wk); break;
        }
        e = next_e;
        // W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) for group g + 4, from groups g to g + 3.
        if (g < 16)
            w[g & 3] = vsha1su1q_u32(vsha1su0q_u32(w[g & 3], w[(g + 1) & 3], w[(g + 2) & 3]),
                                     w[(g + 3) & 3]);
    }

    PELLAM_SHA_INLINE void end() {
        abcd = vaddq_u32(abcd, abcd_in);
        e += e_in;
    }

    PELLAM_SHA_INLINE void block(const uint8_t* data) {
        start(data);
#pragma GCC unroll 20
        for (int g = 0; g < 20; ++g) group(g);
        end();
    }

    PELLAM_SHA_INLINE void digest(uint8_t out[20]) {
        vst1q_u8(out, vrev32q_u8(vreinterpretq_u8_u32(abcd)));
        const uint32_t last = __builtin_bswap32(e);
        std::memcpy(out + 16, &last, 4);
    }
};

#endif

// One block of SHA-1 with 64 bytes of RC4 (state at a multiple of 8) spread between its groups.
PELLAM_SHA_INLINE void block_with_rc4(Sha1Lanes& sha, const uint8_t* block, uint32_t* s,
                                        uint32_t& i, uint32_t& j, const uint8_t* in,
                                        uint8_t* out) {
    sha.start(block);
#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) {
#pragma GCC unroll 3
        for (int g = 20 * b / 8; g < 20 * (b + 1) / 8; ++g) sha.group(g);
        uint64_t word;
        std::memcpy(&word, in + 8 * b, 8);
        word ^= rc4_block8(s, i, j);
        std::memcpy(out + 8 * b, &word, 8);
    }
    sha.end();
}

}  // namespace

#if defined(__x86_64__)
bool sha1_rc4_have_sha_instructions() {
    // From CPUID itself: not every compiler's __builtin_cpu_supports knows the SHA extensions.
    static const bool has = [] {
        unsigned a, b, c, d;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_1) != 0 &&
               __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) != 0;
    }();
    return has;
}

#else
bool sha1_rc4_have_sha_instructions() {
    static const bool has = (getauxval(AT_HWCAP) & HWCAP_SHA1) != 0;
    return has;
}

#endif

// The body's RC4 runs in 64-byte steps, each beside one SHA-1 block. It first runs alone to bring
// its state to a multiple of 8 and, when opening, a further 128 bytes: a block is hashed only once
// it is decrypted and its last bytes are no longer waiting in the store buffer. The first block is
// the prefix and the body's first bytes; when RC4 runs out, the remaining blocks and the padding
// are hashed alone.
PELLAM_SHA void sha1_rc4_sha_instructions(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix,
                                          _rc4_state* rc4, const uint8_t* in, uint8_t* out,
                                          int n, sha1_rc4_mode mode) {
    const int prefix_len = prefix.data != nullptr ? prefix.length : 0;
    const int suffix_len = suffix.data != nullptr ? suffix.length : 0;
    const uint8_t* hashed = mode == sha1_rc4_mode::seal ? in : out;
    const int head = 64 - prefix_len;  // body bytes in the first block
    const int lead = static_cast<int>((7 - rc4->i) & 7) + (mode == sha1_rc4_mode::open ? 128 : 0);
    int done = std::min(n, lead);  // body bytes through RC4
    rc4_crypt(rc4, in, out, done);

    Sha1Lanes lanes;
    lanes.init();
    alignas(16) uint8_t buffer[128];
    int taken = 0;  // body bytes in the blocks hashed so far and the ready one
    const uint8_t* ready = nullptr;  // the next full block
    if (n >= head) {
        std::memcpy(buffer, prefix.data, static_cast<size_t>(prefix_len));
        std::memcpy(buffer + prefix_len, hashed, static_cast<size_t>(head));
        ready = buffer;
        taken = head;
    }
    const auto next = [&]() -> const uint8_t* {
        if (taken + 64 > n)
            return nullptr;
        taken += 64;
        return hashed + taken - 64;
    };
    uint32_t i = rc4->i, j = rc4->j;
    for (; ready != nullptr && done + 64 <= n; done += 64, ready = next())
        block_with_rc4(lanes, ready, rc4->s, i, j, in + done, out + done);
    rc4->i = i;
    rc4->j = j;
    rc4_crypt(rc4, in + done, out + done, n - done);
    for (; ready != nullptr; ready = next()) lanes.block(ready);

    // The rest of the body, the suffix and the padding: one or two blocks.
    int length = 0;
    if (taken == 0) {
        std::memcpy(buffer, prefix.data, static_cast<size_t>(prefix_len));
        length = prefix_len;
    }
    if (n > taken)
        std::memcpy(buffer + length, hashed + taken, static_cast<size_t>(n - taken));
    length += n - taken;
    if (suffix_len > 0)
        std::memcpy(buffer + length, suffix.data, static_cast<size_t>(suffix_len));
    length += suffix_len;
    const uint64_t bits = (static_cast<uint64_t>(prefix_len) + static_cast<uint64_t>(n) +
                           static_cast<uint64_t>(suffix_len)) * 8;
    buffer[length++] = 0x80;
    const int blocks = length + 8 <= 64 ? 1 : 2;
    std::memset(buffer + length, 0, static_cast<size_t>(64 * blocks - 8 - length));
    for (int k = 0; k < 8; ++k) buffer[64 * blocks - 1 - k] = static_cast<uint8_t>(bits >> (8 * k));
    for (int k = 0; k < blocks; ++k) lanes.block(buffer + 64 * k);
    lanes.digest(sha);
    // The prefix holds key material, and so, through it, does every state of the hash.
    OPENSSL_cleanse(buffer, sizeof(buffer));
    OPENSSL_cleanse(&lanes, sizeof(lanes));
}

#endif

void sha1_rc4(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix, _rc4_state* rc4,
              const uint8_t* in, uint8_t* out, int n, sha1_rc4_mode mode) {
#if defined(__x86_64__) || defined(__aarch64__)
    if (sha1_rc4_have_sha_instructions())
        return sha1_rc4_sha_instructions(sha, prefix, suffix, rc4, in, out, n, mode);
#endif
    sha1_rc4_portable(sha, prefix, suffix, rc4, in, out, n, mode);
}
