/*
 * Tests the wire::Writer and wire::Reader byte cursors in big-endian and host order. Each cursor
 * tracks whether every put or get fitted, and ok() reports this. finish() moves the caller's
 * pointer and size past the bytes written only when the writer is still ok. Further cases cover
 * TLV headers, whose length counts the 4-byte header, zero padding from align, rewriting a field
 * already written, and sub-readers cut from a parent reader.
 */
#include "lib/core/wire.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(WireCursor, WritesAndReadsBothByteOrders) {
    for (wire::Order order : {wire::Order::Big, wire::Order::Host}) {
        std::array<uint8_t, 16> buf{};
        wire::Writer wr(buf.data(), buf.size(), order);
        wr.c(0x01);
        wr.w(0x0203);
        wr.l(0x04050607);
        wr.q(0x08090a0b0c0d0e0fULL);
        ASSERT_TRUE(wr.ok());
        // 1 + 2 + 4 + 8 bytes give position 15.
        EXPECT_EQ(wr.pos(), 15u);
        if (order == wire::Order::Big) {
            const std::array<uint8_t, 7> want = {1, 2, 3, 4, 5, 6, 7};
            EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
        } else {
            uint16_t w;
            memcpy(&w, buf.data() + 1, 2);
            EXPECT_EQ(w, 0x0203);
        }
        wire::Reader rd(buf.data(), 15, order);
        EXPECT_EQ(rd.c(), 0x01);
        EXPECT_EQ(rd.w(), 0x0203);
        EXPECT_EQ(rd.l(), 0x04050607u);
        EXPECT_EQ(rd.q(), 0x08090a0b0c0d0e0fULL);
        EXPECT_TRUE(rd.ok());
        EXPECT_EQ(rd.left(), 0u);
    }
}

// The first put or get that does not fit poisons the cursor: nothing after
// it lands, and finish reports the error and leaves the caller's cursor.
TEST(WireCursor, OverrunPoisonsAndFinishKeepsTheCallersCursor) {
    std::array<uint8_t, 5> buf{};
    wire::Writer wr(buf.data(), buf.size());
    wr.l(0xaabbccdd);
    wr.w(0x1122);  // does not fit
    wr.c(0x33);    // would fit, but the writer is poisoned
    EXPECT_FALSE(wr.ok());
    // The last byte stays zero because nothing lands once the writer is poisoned.
    EXPECT_EQ(buf[4], 0);
    uint8_t *pnt = buf.data();
    uint16_t size = 5;
    EXPECT_EQ(wr.finish(&pnt, &size, -7), -7);
    EXPECT_EQ(pnt, buf.data());
    EXPECT_EQ(size, 5);

    wire::Reader rd(buf.data(), 3);
    EXPECT_EQ(rd.w(), 0xaabb);
    // One byte is left but a word needs two, so the read fails, yields 0, and poisons the reader,
    // which then reports nothing left.
    EXPECT_EQ(rd.w(), 0);
    EXPECT_EQ(rd.c(), 0);
    EXPECT_FALSE(rd.ok());
    EXPECT_EQ(rd.left(), 0u);

    wire::Writer good(buf.data(), buf.size());
    good.w(1);
    // A good finish returns the byte count and moves the caller's cursor: pnt advances by 2 and
    // size drops from 5 to 3.
    EXPECT_EQ(good.finish(&pnt, &size, -7), 2);
    EXPECT_EQ(pnt, buf.data() + 2);
    EXPECT_EQ(size, 3);
}

TEST(WireCursor, TlvLengthsOutsideHeaderAndLimitFail) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t limit;
        bool ok;
    };
    const Case cases[] = {
        {{0, 1, 0, 4}, 4, true},  // header only
        {{0, 1, 0, 8, 1, 2, 3, 4}, 8, true},
        {{0, 1, 0, 3}, 4, false},              // shorter than its header
        {{0, 1, 0, 0}, 4, false},              // would never advance
        {{0, 1, 0, 9, 1, 2, 3, 4}, 8, false},  // past the limit
        {{0, 1, 0}, 3, false},                 // header cut short
    };
    for (const Case &c : cases) {
        wire::Reader rd(c.bytes.data(), c.bytes.size());
        uint16_t type = 0;
        uint16_t len = 0;
        EXPECT_EQ(rd.tlv(c.limit, &type, &len), c.ok) << c.bytes.size() << " " << c.limit;
    }
    std::array<uint8_t, 8> buf{};
    wire::Writer wr(buf.data(), buf.size());
    // A payload of 4 gives a length field of 8, because the length includes the 4-byte header.
    wr.tlv(6, 4);
    wr.l(0x01020304);
    const std::array<uint8_t, 8> want = {0, 6, 0, 8, 1, 2, 3, 4};
    EXPECT_EQ(buf, want);
}

TEST(WireCursor, AlignSubAndRewrite) {
    std::array<uint8_t, 12> buf;
    buf.fill(0xff);
    wire::Writer wr(buf.data(), buf.size(), wire::Order::Host);
    wr.w(0);  // length, rewritten below
    wr.c(7);
    // Three bytes are written, so align(4) adds one zero byte to reach offset 4.
    wr.align(4);
    wr.l(9);
    // Writes the final position, 8, back into the leading length field.
    wr.w_at(0, static_cast<uint16_t>(wr.pos()));
    EXPECT_EQ(wr.pos(), 8u);
    EXPECT_EQ(buf[3], 0);  // padding is zero

    wire::Reader rd(buf.data(), 8, wire::Order::Host);
    EXPECT_EQ(rd.w(), 8);
    // sub(1) takes the next byte as its own reader and moves rd past it, so align(4) then goes
    // from 3 to 4.
    wire::Reader inner = rd.sub(1);
    EXPECT_EQ(inner.c(), 7);
    rd.align(4);
    EXPECT_EQ(rd.l(), 9u);
    EXPECT_TRUE(rd.ok());
    // Asking for a sub-reader larger than what remains fails both the sub-reader and its parent.
    wire::Reader past = rd.sub(1);
    EXPECT_FALSE(past.ok());
    EXPECT_FALSE(rd.ok());
}

}  // namespace
