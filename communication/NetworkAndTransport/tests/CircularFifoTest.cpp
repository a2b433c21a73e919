/*
 * Tests a ring buffer of bytes: that it stores at most one byte less than its size, that reads,
 * peeks, discards and pattern searches work on data that wraps past the buffer's end, and that
 * requests larger than what is stored fail with an error code and leave the contents untouched.
 */
#include "communication/NetworkAndTransport/CircularFifo.h"

#include <gtest/gtest.h>

#include <string>

TEST(CircularFifo, HoldsOneByteLessThanItsSize) {
    CircularFifo ring(20);
    EXPECT_EQ(ring.GetError().GetCode(), 0u);
    std::string twenty(20, 'a');
    // A write of all 20 bytes is refused outright with kRingFull rather than stored in part, so
    // the count stays 0.
    EXPECT_EQ(ring.Write(twenty.data(), 20), 0);
    EXPECT_EQ(ring.GetError().GetCode(), kverr::kRingFull);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.Write(twenty.data(), 19), 1);
    EXPECT_EQ(ring.Count(), 19u);
    EXPECT_EQ(ring.FreeSpace(), 1u);
    EXPECT_EQ(ring.Write("b", 1), 0);
    ring.Clear();
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.FreeSpace(), 20u);
}

TEST(CircularFifo, ReadPeekAndDiscardAcrossTheWrapPoint) {
    CircularFifo ring(10);
    ASSERT_EQ(ring.Write("12345678", 8), 1);
    ASSERT_EQ(ring.Discard(8), 1);
    ASSERT_EQ(ring.Write("abcdef", 6), 1);  // indexes 8, 9, then 0..3
    EXPECT_EQ(ring.Count(), 6u);
    char buf[8] = {};
    ASSERT_EQ(ring.Peek(buf, 6), 1);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(ring.Count(), 6u);
    ASSERT_EQ(ring.Read(buf, 3), 1);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(ring.Count(), 3u);
    // Asking for 4 bytes when 3 are stored fails with kInvalidArgument; the following Peek and
    // Discard fail the same way, and none of them consumes anything.
    EXPECT_EQ(ring.Read(buf, 4), 0);
    EXPECT_EQ(ring.GetError().GetCode(), kverr::kInvalidArgument);
    EXPECT_EQ(ring.Peek(buf, 4), 0);
    EXPECT_EQ(ring.Discard(4), 0);
    EXPECT_EQ(ring.Count(), 3u);
}

TEST(CircularFifo, FindsAPatternAcrossTheWrapPoint) {
    CircularFifo ring(10);
    ASSERT_EQ(ring.Write("12345678", 8), 1);
    ASSERT_EQ(ring.Discard(8), 1);
    // 'x' at index 8, '\r' at 9 (the last before the wrap), '\n' at 0.
    ASSERT_EQ(ring.Write("x\r\nyz", 5), 1);
    // Find gives the pattern's offset from the read position, so "\r\n", split between indexes 9
    // and 0, is found at 1.
    EXPECT_EQ(ring.Find("\r\n", 2), 1);
    EXPECT_EQ(ring.Find("yz", 2), 3);
    EXPECT_EQ(ring.Find("x", 1), 0);
    EXPECT_EQ(ring.Find("zz", 2), -1);
    EXPECT_EQ(ring.Find("x\r\nyz!", 6), -1);  // longer than what is stored
    EXPECT_EQ(ring.GetError().GetCode(), kverr::kInvalidArgument);
}
