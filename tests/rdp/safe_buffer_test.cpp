// The byte cursor's failure rules: bounded reads that move to the end, child cursors, bounded
// writes, and the growable buffer's free.
#include <gtest/gtest.h>

#include "rdp/SafeBuffer.h"

namespace {

// The sentinel values in v32 and v16 show whether a failed read wrote to its out-parameter.
TEST(SafeBuffer, ReadsFailAtTheBoundAndStayFailed) {
    uint8_t bytes[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    _safe_buffer s;
    sb_init_read(&s, bytes, 6);
    uint32_t v32 = 0xAAAAAAAA;
    uint16_t v16 = 0xBBBB;
    // The bytes 01 02 03 04 read little-endian give 0x04030201, leaving the cursor at offset 4
    // with two bytes left.
    ASSERT_TRUE(sb_get_u32le(&s, &v32));
    EXPECT_EQ(0x04030201u, v32);
    EXPECT_FALSE(sb_get_u32le(&s, &v32)) << "four bytes with two left";
    EXPECT_EQ(0x04030201u, v32) << "out-parameter untouched on failure";
    EXPECT_EQ(s.end, s.curr) << "a failed read moves to the end";
    EXPECT_FALSE(sb_get_u16le(&s, &v16)) << "so every later read fails";
    EXPECT_EQ(0xBBBB, v16);

    // Each sb_init_read rewinds the cursor, so every skip case starts with all six bytes
    // available.
    sb_init_read(&s, bytes, 6);
    EXPECT_TRUE(sb_skip(&s, 6)) << "a skip up to the bound";
    EXPECT_TRUE(sb_skip(&s, 0));
    sb_init_read(&s, bytes, 6);
    EXPECT_FALSE(sb_skip(&s, 7)) << "one past it";
    sb_init_read(&s, bytes, 6);
    // With the cursor at 0, a bound check that adds the length to the position could overflow;
    // this length must be refused all the same.
    EXPECT_FALSE(sb_skip(&s, 0xFFFFFFFFu)) << "a huge length does not wrap";
    sb_init_read(&s, bytes, 6);
    // A big-endian read of 01 02 gives 0x0102 and leaves the cursor at 2, so the peek sees 03 04
    // as 0x0403.
    ASSERT_TRUE(sb_get_u16be(&s, &v16));
    EXPECT_EQ(0x0102, v16);
    ASSERT_TRUE(sb_peek_u16le(&s, &v16));
    EXPECT_EQ(0x0403, v16);
    EXPECT_EQ(2, s.curr) << "a peek does not move";
}

TEST(SafeBuffer, ChildCursorsHoldTheirField) {
    uint8_t bytes[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    _safe_buffer s, child;
    sb_init_read(&s, bytes, 6);
    // The child covers bytes 01 02 03, and the parent moves past them to offset 3.
    ASSERT_TRUE(sb_get_child(&s, 3, &child));
    uint32_t v32 = 0;
    EXPECT_FALSE(sb_get_u32le(&child, &v32)) << "a lying inner length fails the field";
    uint16_t v16 = 0;
    // The parent reads 04 05 as 0x0504 and stands at offset 5, with one byte left.
    EXPECT_TRUE(sb_get_u16le(&s, &v16)) << "the parent goes on after the field";
    EXPECT_EQ(0x0504, v16);
    EXPECT_FALSE(sb_get_child(&s, 2, &child)) << "a field longer than what is left";
    EXPECT_EQ(0, sb_remaining(&child)) << "and its child is empty";
}

TEST(SafeBuffer, WritesStopAtTheCapacity) {
    uint8_t out[5] = {};
    _safe_buffer s;
    sb_init_write(&s, out, 5);
    // Big-endian 0x0102 writes 01 02, then little-endian 0x0403 writes 03 04, so end counts four
    // bytes.
    EXPECT_TRUE(sb_put_u16be(&s, 0x0102));
    EXPECT_TRUE(sb_put_u16le(&s, 0x0403));
    EXPECT_FALSE(sb_put_u16le(&s, 0x0605)) << "two bytes with one left: nothing written";
    EXPECT_EQ(4, s.end);
    EXPECT_TRUE(sb_put_u8(&s, 0x05));
    // After the fifth byte the capacity is reached, so even a single zero byte is refused and
    // out[4] keeps 0x05.
    EXPECT_FALSE(sb_put_zeros(&s, 1));
    EXPECT_EQ(0x05, out[4]);
    sb_reset(&s);
    EXPECT_EQ(0, s.end);
}

TEST(SafeBuffer, GrowableFree) {
    _safe_buffer s;
    // The buffer is owned by the struct until sb_free, which sets buff to null and buff_size to
    // -1.
    ASSERT_TRUE(sb_alloc(&s, 2048));
    EXPECT_EQ(2048, s.buff_size);
    EXPECT_TRUE(sb_put_u32le(&s, 7));
    sb_free(&s);
    EXPECT_EQ(-1, s.buff_size);
    EXPECT_EQ(nullptr, s.buff);
    sb_free(&s);  // a second free does nothing
    EXPECT_FALSE(sb_put_u8(&s, 1)) << "nothing can be written into a freed buffer";
}

}  // namespace
