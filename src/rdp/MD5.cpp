/*
 * Computes MD5 digests incrementally. md5_update keeps up to 63 bytes of an unfinished block in
 * the state and compresses each full 64-byte block. md5_final pads with 0x80, zeros and the
 * message length in bits, then writes the four state words out little-endian. compress runs 64
 * steps in four rounds of 16 and rotates which variable plays a, b, c and d instead of moving
 * values. The state holds no pointers, so a byte copy taken between updates resumes on its own.
 */
#include "rdp/MD5.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Byte by byte, so the result does not depend on the host's byte order.
uint32_t load_u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void store_u32le(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The four rounds' steps, each written so that as little as possible waits for b, the word the
// previous step produced: the step chain, not the number of operations, sets MD5's speed. In the
// second round the selection (b & d) | (c & ~d) is a sum of disjoint bits, whose c part is ready
// early; in the third, c ^ d is.
template <int S>
void step_f(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t k) {
    // Picks c's bits where b is set and d's elsewhere, the same as (b & c) | (~b & d) with one
    // operation less.
    a += (d ^ (b & (c ^ d))) + x + k;
    a = std::rotl(a, S) + b;
}

template <int S>
void step_g(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t k) {
    a += (c & ~d) + x + k;
    a += b & d;
    a = std::rotl(a, S) + b;
}

template <int S>
void step_h(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t k) {
    a += x + k;
    a += b ^ (c ^ d);
    a = std::rotl(a, S) + b;
}

template <int S>
void step_i(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t k) {
    a += x + k;
    a += c ^ (b | ~d);
    a = std::rotl(a, S) + b;
}

void compress(uint32_t h[4], const uint8_t* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load_u32le(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
#pragma GCC unroll 4
    // Four steps per iteration, after which a, b, c and d are back in their own roles.
    for (int i = 0; i < 16; i += 4) {
        step_f<7>(a, b, c, d, m[i], kSines[i]);
        step_f<12>(d, a, b, c, m[i + 1], kSines[i + 1]);
        step_f<17>(c, d, a, b, m[i + 2], kSines[i + 2]);
        step_f<22>(b, c, d, a, m[i + 3], kSines[i + 3]);
    }
#pragma GCC unroll 4
    for (int i = 16; i < 32; i += 4) {
        // The message word index steps by 5; at i = 16 the four steps read words 1, 6, 11 and 0.
        step_g<5>(a, b, c, d, m[(5 * i + 1) & 15], kSines[i]);
        step_g<9>(d, a, b, c, m[(5 * i + 6) & 15], kSines[i + 1]);
        step_g<14>(c, d, a, b, m[(5 * i + 11) & 15], kSines[i + 2]);
        step_g<20>(b, c, d, a, m[(5 * i + 16) & 15], kSines[i + 3]);
    }
#pragma GCC unroll 4
    for (int i = 32; i < 48; i += 4) {
        // Steps by 3; at i = 32 the steps read words 5, 8, 11 and 14.
        step_h<4>(a, b, c, d, m[(3 * i + 5) & 15], kSines[i]);
        step_h<11>(d, a, b, c, m[(3 * i + 8) & 15], kSines[i + 1]);
        step_h<16>(c, d, a, b, m[(3 * i + 11) & 15], kSines[i + 2]);
        step_h<23>(b, c, d, a, m[(3 * i + 14) & 15], kSines[i + 3]);
    }
#pragma GCC unroll 4
    for (int i = 48; i < 64; i += 4) {
        // Steps by 7; at i = 48 the steps read words 0, 7, 14 and 5.
        step_i<6>(a, b, c, d, m[(7 * i) & 15], kSines[i]);
        step_i<10>(d, a, b, c, m[(7 * i + 7) & 15], kSines[i + 1]);
        step_i<15>(c, d, a, b, m[(7 * i + 14) & 15], kSines[i + 2]);
        step_i<21>(b, c, d, a, m[(7 * i + 21) & 15], kSines[i + 3]);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

}  // namespace

void md5_init(_md5_state* md5) {
    md5->h[0] = 0x67452301;
    md5->h[1] = 0xefcdab89;
    md5->h[2] = 0x98badcfe;
    md5->h[3] = 0x10325476;
    md5->length = 0;
}

void md5_update(_md5_state* md5, const uint8_t* data, size_t n) {
    // Bytes already waiting in pending. For example, with 60 waiting and n = 70, 4 bytes complete
    // the pending block, one block of 64 is compressed straight from data, and 2 are kept; length
    // becomes 130, and 130 mod 64 = 2.
    size_t have = md5->length % 64;
    md5->length += n;
    if (have > 0) {
        const size_t take = n < 64 - have ? n : 64 - have;
        std::memcpy(md5->pending + have, data, take);
        data += take;
        n -= take;
        // An incomplete block stays pending until a later update or md5_final.
        if (have + take < 64)
            return;
        compress(md5->h, md5->pending);
    }
    for (; n >= 64; data += 64, n -= 64) compress(md5->h, data);
    if (n > 0)
        std::memcpy(md5->pending, data, n);
}

void md5_final(_md5_state* md5, uint8_t out[16]) {
    // The bit count wraps modulo 2^64.
    const uint64_t bits = md5->length * 8;
    size_t have = md5->length % 64;
    md5->pending[have++] = 0x80;
    // The length needs the last 8 bytes of a block. With 60 bytes pending, have becomes 61 after
    // the 0x80, so a block of zeros is compressed first; with 55 pending, have is 56 and the
    // length still fits.
    if (have > 56) {
        std::memset(md5->pending + have, 0, 64 - have);
        compress(md5->h, md5->pending);
        have = 0;
    }
    std::memset(md5->pending + have, 0, 56 - have);
    for (int i = 0; i < 8; ++i) md5->pending[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
    compress(md5->h, md5->pending);
    for (int i = 0; i < 4; ++i) store_u32le(out + 4 * i, md5->h[i]);
}
