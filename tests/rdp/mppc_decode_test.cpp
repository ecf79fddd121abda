// The MPPC decompressor on hand-built bit streams: each token form, the history flags, and the
// bounds of the history.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "rdp/MPPCDecomp.h"

namespace {

// Writes bits most significant first, the way the compressor packs them.
class BitWriter {
public:
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (m_used % 8 == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= uint8_t(0x80 >> (m_used % 8));
            ++m_used;
        }
    }
    void literal(uint8_t b) {
        if (b < 0x80)
            bits(b, 8);
        else
            bits(0x100 | (b & 0x7F), 9);
    }
    // A copy in the 64K encoding: offset class by size, then the length code.
    void copy(int offset, int length) {
        if (offset < 64)
            bits((0x1F << 6) | offset, 11);
        else if (offset < 320)
            bits((0x1E << 8) | (offset - 64), 13);
        else if (offset < 2368)
            bits((0x0E << 11) | (offset - 320), 15);
        else
            bits((0x06u << 16) | uint32_t(offset - 2368), 19);
        if (length == 3) {
            bits(0, 1);
            return;
        }
        int n = 0;
        while ((1 << (n + 2)) <= length) ++n;
        bits((1u << n) - 1, n);  // n ones
        bits(0, 1);
        bits(uint32_t(length) & ((1u << (n + 1)) - 1), n + 1);
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;
};

// The history byte by byte, for checking the decoder's copies against.
struct HistoryModel {
    std::vector<uint8_t> hist = std::vector<uint8_t>(kMppcHistorySize, 0);
    size_t pos = 0;

    void literal(uint8_t b) { hist[pos++] = b; }
    void copy(int offset, int length) {
        long from = long(pos) - offset;
        if (from < 0)
            from += kMppcHistorySize;
        for (int i = 0; i < length; ++i) hist[pos++] = hist[size_t(from + i)];
    }
};

class MppcDecode : public testing::Test {
protected:
    MppcDecode() : m_decomp(std::make_unique<_mppc_decomp>()) { mppc_init(m_decomp.get()); }

    int run(const BitWriter& w, int expected, int flags = MPPC_FLAG_COMPRESSED) {
        m_out = nullptr;
        return mppc_decompress(m_decomp.get(), w.bytes(), expected, flags, &m_out);
    }
    std::vector<uint8_t> output(int n) const { return {m_out, m_out + n}; }
    // Bytes in the whole history, as a previous pass through it leaves them, in ours and `model`.
    void fillHistory(HistoryModel& model) {
        for (int i = 0; i < kMppcHistorySize; ++i)
            model.hist[size_t(i)] = uint8_t(i * 13 + i / 256);
        std::copy(model.hist.begin(), model.hist.end(), m_decomp->hist);
    }

    std::unique_ptr<_mppc_decomp> m_decomp;
    const uint8_t* m_out = nullptr;
};

TEST_F(MppcDecode, LiteralsAndCopiesOfEveryClass) {
    BitWriter w;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3000; ++i) {
        const uint8_t b = uint8_t(i * 7 + i / 256);
        w.literal(b);
        expected.push_back(b);
    }
    const struct {
        int offset, length;
    } kCopies[] = {{1, 3},     {63, 4},     {64, 7},      {319, 8}, {320, 15},
                   {2367, 16}, {2368, 300}, {2999, 1000}, {5, 12}};
    for (const auto& c : kCopies) {
        w.copy(c.offset, c.length);
        for (int i = 0; i < c.length; ++i)
            expected.push_back(expected[expected.size() - size_t(c.offset)]);
    }
    ASSERT_EQ(1, run(w, int(expected.size())));
    EXPECT_EQ(m_decomp->hist, m_out);
    EXPECT_EQ(expected, output(int(expected.size())));
    EXPECT_EQ(expected.size(), m_decomp->histptr);
}

TEST_F(MppcDecode, OverlappingCopyRepeatsBytes) {
    BitWriter w;
    w.literal('a');
    w.literal(0xC1);
    w.copy(2, 6);
    ASSERT_EQ(1, run(w, 8));
    EXPECT_EQ((std::vector<uint8_t>{'a', 0xC1, 'a', 0xC1, 'a', 0xC1, 'a', 0xC1}), output(8));
}

TEST_F(MppcDecode, CopiesOfEveryShortOffsetAndLengthRepeatTheirBytes) {
    const int kOffsets[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 40};
    const int kLengths[] = {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100};
    // Copies in the middle of a packet, then each copy at the very end of its own packet.
    for (bool ownPacket : {false, true}) {
        SCOPED_TRACE(ownPacket);
        mppc_init(m_decomp.get());
        HistoryModel model;
        fillHistory(model);  // offset 0 keeps the bytes there
        BitWriter w;
        for (int i = 0; i < 64; ++i) {
            w.literal(uint8_t(i * 37 + 1));
            model.literal(uint8_t(i * 37 + 1));
        }
        for (int offset : kOffsets) {
            for (int length : kLengths) {
                w.literal(uint8_t(offset + length));
                model.literal(uint8_t(offset + length));
                w.copy(offset, length);
                model.copy(offset, length);
                if (ownPacket) {
                    const int size = int(model.pos - m_decomp->histptr);
                    ASSERT_EQ(1, run(w, size)) << offset << " " << length;
                    w = BitWriter();
                }
            }
        }
        if (!ownPacket) {
            ASSERT_EQ(1, run(w, int(model.pos)));
        }
        EXPECT_EQ(model.hist,
                  std::vector<uint8_t>(m_decomp->hist, m_decomp->hist + kMppcHistorySize));
    }
}

TEST_F(MppcDecode, HistoryCarriesOverAndFlagsRestartIt) {
    BitWriter first;
    for (uint8_t b : {'x', 'y', 'z'}) first.literal(b);
    ASSERT_EQ(1, run(first, 3));

    BitWriter second;  // refers back into the previous packet
    second.copy(3, 3);
    ASSERT_EQ(1, run(second, 3));
    EXPECT_EQ(m_decomp->hist + 3, m_out);
    EXPECT_EQ((std::vector<uint8_t>{'x', 'y', 'z'}), output(3));

    BitWriter front;  // at front: output restarts at 0, the old bytes stay behind it
    front.literal('q');
    front.copy(1, 3);
    ASSERT_EQ(1, run(front, 4, MPPC_FLAG_COMPRESSED | MPPC_FLAG_AT_FRONT));
    EXPECT_EQ(m_decomp->hist, m_out);
    EXPECT_EQ((std::vector<uint8_t>{'q', 'q', 'q', 'q', 'y', 'z'}),
              std::vector<uint8_t>(m_decomp->hist, m_decomp->hist + 6));

    BitWriter flushed;
    flushed.literal('k');
    ASSERT_EQ(1, run(flushed, 1, MPPC_FLAG_COMPRESSED | MPPC_FLAG_FLUSHED));
    EXPECT_EQ((std::vector<uint8_t>{'k', 0, 0, 0}),
              std::vector<uint8_t>(m_decomp->hist, m_decomp->hist + 4));
    EXPECT_EQ(1u, m_decomp->histptr);
}

TEST_F(MppcDecode, FlushWithoutCompressionStillClearsTheHistory) {
    BitWriter w;
    w.literal('a');
    ASSERT_EQ(1, run(w, 1));
    EXPECT_EQ(-1, run(w, 1, MPPC_FLAG_FLUSHED));
    EXPECT_EQ(0, m_decomp->hist[0]);
    EXPECT_EQ(0u, m_decomp->histptr);
}

TEST_F(MppcDecode, SourcesBeforeTheStartWrapToTheEndOnce) {
    m_decomp->histptr = uint32_t(kMppcHistorySize - 3);
    BitWriter last;  // the last three bytes of the history, ending exactly at its end
    for (uint8_t b : {'x', 'y', 'z'}) last.literal(b);
    ASSERT_EQ(1, run(last, 3));
    EXPECT_EQ(uint32_t(kMppcHistorySize), m_decomp->histptr);

    BitWriter front;
    front.copy(3, 3);  // from position 0 back 3: the bytes at the end
    ASSERT_EQ(1, run(front, 3, MPPC_FLAG_COMPRESSED | MPPC_FLAG_AT_FRONT));
    EXPECT_EQ((std::vector<uint8_t>{'x', 'y', 'z'}), output(3));

    for (int past : {0, 1}) {  // from position 1000, back exactly to the start, and one further
        SCOPED_TRACE(past);
        BitWriter w;
        for (int i = 0; i < 1000; ++i) w.literal('p');
        w.copy(1000 + kMppcHistorySize + past, 3);
        EXPECT_EQ(past ? -1 : 1, run(w, 1003, MPPC_FLAG_COMPRESSED | MPPC_FLAG_AT_FRONT));
    }
}

TEST_F(MppcDecode, WrappedCopiesReadTheOldBytesJustAheadOfTheOutput) {
    // A copy may write past its end while the packet has room, but a later copy that wraps
    // around reads the bytes there as the previous pass through the history left them.
    const int kOffsets[] = {1, 3, 8, 20};
    const int kLengths[] = {3, 8, 13};
    for (int offset : kOffsets) {
        for (int length : kLengths) {
            SCOPED_TRACE(testing::Message() << offset << " " << length);
            HistoryModel model;
            fillHistory(model);
            BitWriter w;
            for (int i = 0; i < 20; ++i) {
                w.literal(uint8_t(i));
                model.literal(uint8_t(i));
            }
            w.copy(offset, length);
            model.copy(offset, length);
            w.copy(kMppcHistorySize, 16);  // from the position the output has reached
            model.copy(kMppcHistorySize, 16);
            for (int i = 0; i < 20; ++i) {
                w.literal('t');
                model.literal('t');
            }
            ASSERT_EQ(1, run(w, int(model.pos), MPPC_FLAG_COMPRESSED | MPPC_FLAG_AT_FRONT));
            EXPECT_EQ(model.hist,
                      std::vector<uint8_t>(m_decomp->hist, m_decomp->hist + kMppcHistorySize));
        }
    }
}

TEST_F(MppcDecode, OutputMayEndExactlyAtTheEndOfTheHistory) {
    for (int past : {0, 1}) {
        SCOPED_TRACE(past);
        mppc_init(m_decomp.get());
        m_decomp->histptr = uint32_t(kMppcHistorySize - 4 + past);
        BitWriter w;
        for (int i = 0; i < 4; ++i) w.literal('m');
        EXPECT_EQ(past ? -1 : 1, run(w, 4));
    }
}

TEST_F(MppcDecode, MalformedPacketsFail) {
    struct Case {
        const char* why;
        BitWriter bits;
        int expected;
    };
    std::vector<Case> cases;
    auto add = [&](const char* why, int expected, auto build) {
        Case c{why, {}, expected};
        build(c.bits);
        cases.push_back(std::move(c));
    };
    add("the largest offset from near the start falls before the history even wrapped", 4,
        [](BitWriter& w) {
            w.literal('a');
            w.copy(0xFFFF + 2368, 3);
        });
    add("a wrapped source that runs past the end of the history", 4, [](BitWriter& w) {
        w.literal('a');
        w.copy(3, 3);  // from 65,534: three bytes would need 65,537
    });
    add("fewer bytes than announced", 3, [](BitWriter& w) {
        w.literal('a');
        w.literal('b');
    });
    add("copy longer than announced", 3, [](BitWriter& w) {
        w.literal('a');
        w.copy(1, 4);
    });
    add("fourteen leading ones in a length", 40000, [](BitWriter& w) {
        w.literal('a');
        w.bits(0x1F << 6 | 1, 11);
        w.bits(0x3FFF, 14);
        w.bits(0, 1);
        w.bits(0, 15);
    });
    add("token cut off by the end of the data", 3, [](BitWriter& w) {
        w.literal('a');
        w.bits(0x6, 3);  // a copy with a 16-bit offset, of which only 5 bits arrive
        w.bits(0x1, 5);
    });
    add("a 9-bit literal with 8 bits left", 2, [](BitWriter& w) {
        w.literal('a');
        w.bits(0x80, 8);
    });
    add("2026-12-14 fuzz/mppc: a window of nothing but 1 bits (counting them was undefined)", 10,
        [](BitWriter& w) {
            for (int i = 0; i < 8; ++i) w.bits(0xFF, 8);
        });
    add("2026-12-15 fuzz/mppc: a literal before 1 bits (its unused length was undefined)", 10,
        [](BitWriter& w) {
            w.literal('a');
            for (int i = 0; i < 8; ++i) w.bits(0xFF, 8);
        });
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        mppc_init(m_decomp.get());
        EXPECT_EQ(-1, run(c.bits, c.expected));
    }
}

TEST_F(MppcDecode, PaddingBitsAfterTheLastTokenAreIgnored) {
    BitWriter w;
    w.literal(0x80);  // 9 bits: 7 bits of padding follow in the last byte
    ASSERT_EQ(2u, w.bytes().size());
    ASSERT_EQ(1, run(w, 1));
    EXPECT_EQ(0x80, m_out[0]);
}

}  // namespace
