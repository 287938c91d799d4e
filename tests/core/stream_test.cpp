/*
 * Exercises the byte buffer that keeps a read position (getp), a write position (putp) and an end
 * of data (endp) within a fixed size. Fixed-width puts write big-endian and store nothing when
 * they do not fit, bulk puts clip to the room left, and the _at/_from calls work at absolute
 * offsets without moving the positions. Further tests read into a stream from one end of a socket
 * pair, flush it to the other end, and queue streams in a FIFO. StreamPtr owns each stream for one
 * test, and bytes() shows what was written.
 */
#include "lib/core/stream.h"

#include "lib/core/prefix.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Returns everything from offset 0 to endp, whatever getp is, so a test sees all data written even
// after reads.
std::vector<uint8_t> bytes(stream *s) {
    return {s->data, s->data + s->endp};
}

// Owns one stream for the scope of a test and converts to stream *, so it passes straight to the
// stream calls; operator-> reaches fields such as data and endp.
struct StreamPtr {
    stream *s;
    explicit StreamPtr(size_t n) : s(stream_new(n)) {}
    ~StreamPtr() { stream_free(s); }
    stream *operator->() const { return s; }
    operator stream *() const { return s; }
};

// A new stream reports its full size, holds no data, and its whole array starts zeroed.
TEST(Stream, NewIsZeroed) {
    StreamPtr s(8);
    EXPECT_EQ(stream_get_size(s), 8u);
    EXPECT_TRUE(stream_is_empty(s));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(s->data[i], 0);
    }
}

TEST(Stream, PutsAreBigEndian) {
    StreamPtr s(64);
    EXPECT_EQ(stream_putc(s, 0xab), 1);
    EXPECT_EQ(stream_putw(s, 0x0102), 2);
    EXPECT_EQ(stream_putl(s, 258), 4);
    EXPECT_EQ(stream_putq(s, 0x0102030405060708ull), 8);
    EXPECT_EQ(stream_putf(s, 1.0f), 4);  // IEEE bits 3f800000
    in_addr a;
    inet_pton(AF_INET, "10.1.2.3", &a);
    EXPECT_EQ(stream_put_in_addr(s, &a), 4);
    EXPECT_EQ(stream_put_ipv4(s, a.s_addr), 4);
    in6_addr a6;
    inet_pton(AF_INET6, "2001:db8::1", &a6);
    EXPECT_EQ(stream_put_in6_addr(s, &a6), 16);
    std::vector<uint8_t> want = {0xab, 1, 2, 0,  0, 1, 2, 1,  2, 3, 4, 5,    6,    7,    8,   0x3f,
                                 0x80, 0, 0, 10, 1, 2, 3, 10, 1, 2, 3, 0x20, 0x01, 0x0d, 0xb8};
    // 2001:db8::1 is 20 01 0d b8, then eleven zero bytes, then the final 1: sixteen bytes, and 43
    // bytes in all.
    want.resize(want.size() + 11, 0);
    want.push_back(1);
    EXPECT_EQ(bytes(s), want);
    EXPECT_EQ(stream_get_putp(s), want.size());

    // The gets read back in the same order from getp and leave getp equal to putp.
    EXPECT_EQ(stream_getc(s), 0xab);
    EXPECT_EQ(stream_getw(s), 0x0102);
    EXPECT_EQ(stream_getl(s), 258u);
    EXPECT_EQ(stream_getq(s), 0x0102030405060708ull);
    EXPECT_EQ(stream_getf(s), 1.0f);
    EXPECT_EQ(stream_get_ipv4(s), a.s_addr);
    EXPECT_EQ(stream_get_ipv4(s), a.s_addr);
    in6_addr b6;
    // Returns its destination pointer.
    EXPECT_EQ(stream_get_in6_addr(&b6, s), &b6);
    EXPECT_EQ(memcmp(&a6, &b6, 16), 0);
    EXPECT_EQ(stream_get_getp(s), want.size());
}

// The size is 5 with 3 bytes in. putl needs 4 bytes but only 2 remain, so it returns 0 and neither
// putp nor the data change. putw then fills the stream exactly, and a further putc finds no room.
TEST(Stream, PutThatDoesNotFitWritesNothing) {
    StreamPtr s(5);
    stream_put(s, "abc", 3);
    EXPECT_EQ(stream_putl(s, 1), 0);
    EXPECT_EQ(stream_get_putp(s), 3u);
    EXPECT_EQ(stream_putw(s, 0x0102), 2);
    EXPECT_EQ(stream_putc(s, 1), 0);
    EXPECT_EQ(stream_get_endp(s), 5u);
    EXPECT_EQ(bytes(s), (std::vector<uint8_t>{'a', 'b', 'c', 1, 2}));
}

// The bytes 0x01 then 0x02 read as 0x0102, which is 258.
TEST(Stream, GetwOfBytes) {
    StreamPtr s(2);
    stream_put(s, "\x01\x02", 2);
    EXPECT_EQ(stream_getw(s), 258);
}

// Unlike the fixed-width puts, stream_put and stream_write copy as much as fits, and a NULL source
// writes zeros.
TEST(Stream, PutClipsAndZeroFills) {
    StreamPtr s(6);
    stream_put(s, "xyzw", 4);
    // Rewinding putp leaves endp at 4, so the zeros overwrite xyzw and the data stays 4 bytes
    // long.
    stream_set_putp(s, 0);
    stream_put(s, nullptr, 4);
    EXPECT_EQ(bytes(s), (std::vector<uint8_t>{0, 0, 0, 0}));
    stream_put(s, nullptr, 4);  // two bytes of room left
    EXPECT_EQ(stream_get_putp(s), 6u);
    // With putp at the size, write has no room and returns the 0 bytes it stored.
    EXPECT_EQ(stream_write(s, "q", 1), 0);
    stream_reset(s);
    // After reset, 8 bytes are offered to 6 bytes of room: 6 are stored and 6 is returned.
    EXPECT_EQ(stream_write(s, "abcdefgh", 8), 6);
    EXPECT_EQ(bytes(s), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
}

// stream_put_prefix writes the length byte and then only the address bytes the length covers,
// (prefixlen + 7) / 8 of them. It returns the count of address bytes, without the length byte. A
// /0 therefore returns 0 yet still writes its length. A prefix whose bytes do not all fit writes
// nothing and also returns 0: a /25 needs 5 bytes, and the stream here has 4.
TEST(Stream, PutPrefixWritesLengthAndSignificantBytes) {
    struct {
        const char *text;
        size_t size;
        int result;
        std::vector<uint8_t> wire;
    } cases[] = {
        {"10.1.0.0/16", 8, 2, {16, 10, 1}},
        {"0.0.0.0/0", 8, 0, {0}},
        {"10.1.2.128/25", 8, 4, {25, 10, 1, 2, 128}},
        {"10.1.2.128/25", 4, 0, {}},
        {"2001:db8::/32", 8, 4, {32, 0x20, 0x01, 0x0d, 0xb8}},
    };
    for (auto &c : cases) {
        StreamPtr s(c.size);
        prefix p{};
        ASSERT_EQ(str2prefix(c.text, &p), 1) << c.text;
        EXPECT_EQ(stream_put_prefix(s, &p), c.result) << c.text;
        EXPECT_EQ(bytes(s), c.wire) << c.text;
    }
    StreamPtr s(64);
    prefix p{};
    // A length over 128 is refused before anything is written.
    p.family = AF_INET6;
    p.prefixlen = 200;  // no address is that long
    EXPECT_EQ(stream_put_prefix(s, &p), 0);
    EXPECT_EQ(stream_get_putp(s), 0u);
}

// A put_at of width w at offset p succeeds only when p + w fits the size, so on 8 bytes the last
// good offsets are 7, 6, 4 and 4. Offsets past that, at the size or far beyond, return 0. Whether
// or not they succeed, these calls never move putp or endp.
TEST(Stream, PutAtKeepsPositions) {
    StreamPtr s(8);
    struct {
        int (*put)(stream *, size_t);
        size_t last_ok;
        int n;
    } cases[] = {
        {[](stream *t, size_t p) { return stream_putc_at(t, p, 0xee); }, 7, 1},
        {[](stream *t, size_t p) { return stream_putw_at(t, p, 0xeeee); }, 6, 2},
        {[](stream *t, size_t p) { return stream_putl_at(t, p, 0xeeeeeeee); }, 4, 4},
        {[](stream *t, size_t p) { return stream_putf_at(t, p, 1.5f); }, 4, 4},
    };
    for (auto &c : cases) {
        // Each case starts from empty positions, so the checks below see only that case's effect.
        stream_reset(s);
        EXPECT_EQ(c.put(s, c.last_ok), c.n);
        EXPECT_EQ(c.put(s, c.last_ok + 1), 0);
        EXPECT_EQ(c.put(s, 8), 0);
        EXPECT_EQ(c.put(s, 1000), 0);
        EXPECT_EQ(stream_get_putp(s), 0u);
        EXPECT_EQ(stream_get_endp(s), 0u);
    }
    stream_putf_at(s, 0, -2.25f);
    EXPECT_EQ(stream_getf_from(s, 0), -2.25f);
    // 0xbeef lands at offsets 6 and 7 with the low byte 0xef last, which getc_from(7) reads alone.
    stream_putw_at(s, 6, 0xbeef);
    EXPECT_EQ(stream_getw_from(s, 6), 0xbeef);
    EXPECT_EQ(stream_getc_from(s, 7), 0xef);
}

// peek and peek_n copy from getp without moving it, forward_getp skips bytes, and get copies and
// advances. stream_pnt and stream_put_pnt point into data at getp and at putp.
TEST(Stream, PeekForwardAndPointers) {
    StreamPtr s(8);
    stream_put(s, "abcdef", 6);
    // The zeroed fourth byte ends the three peeked characters for EXPECT_STREQ.
    char out[4] = {};
    stream_peek(out, s, 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(stream_get_getp(s), 0u);
    EXPECT_EQ(stream_forward_getp(s, 2), 0u);
    EXPECT_EQ(*stream_pnt(s), 'c');
    stream_peek_n(out, s, 2);
    EXPECT_EQ(out[0], 'c');
    stream_get(out, s, 3);
    EXPECT_EQ(memcmp(out, "cde", 3), 0);
    EXPECT_EQ(stream_put_pnt(s), s->data + 6);
}

// stream_copy leaves a destination smaller than the source as it was. A large enough destination
// takes the source's size, data and getp, and a NULL destination is tolerated. stream_resize
// returns the same stream with its data kept and the new size in force, so 8 more bytes fit after
// the 4.
TEST(Stream, CopyAndResize) {
    StreamPtr a(4), big(8), small(2);
    stream_put(a, "wxyz", 4);
    stream_getc(a);
    stream_copy(small, a);  // too small: untouched
    EXPECT_TRUE(stream_is_empty(small));
    stream_copy(big, a);
    EXPECT_EQ(stream_get_size(big), 4u);
    EXPECT_EQ(stream_get_getp(big), 1u);
    EXPECT_EQ(bytes(big), bytes(a));
    stream_copy(nullptr, a);

    EXPECT_EQ(stream_resize(a, 16), a.s);
    EXPECT_EQ(stream_get_size(a), 16u);
    EXPECT_EQ(bytes(a), (std::vector<uint8_t>{'w', 'x', 'y', 'z'}));
    EXPECT_EQ(stream_putq(a, 7), 8);
    EXPECT_EQ(stream_resize(nullptr, 4), nullptr);
}

// A write position beyond the size leaves no room: every put fails as on a
// full stream, and nothing lands past the array.
TEST(Stream, PutsPastTheSizeFailAsOnAFullStream) {
    // One prefix serves the prefix put; the address puts use zeroed addresses.
    prefix p{};
    ASSERT_EQ(str2prefix("10.1.0.0/16", &p), 1);
    in_addr a{};
    in6_addr a6{};
    const struct {
        const char *name;
        std::function<int(stream *)> put;  // bytes stored
    } puts[] = {
        {"putc", [](stream *s) { return stream_putc(s, 1); }},
        {"putw", [](stream *s) { return stream_putw(s, 1); }},
        {"putl", [](stream *s) { return stream_putl(s, 1); }},
        {"putq", [](stream *s) { return stream_putq(s, 1); }},
        {"putf", [](stream *s) { return stream_putf(s, 1.0f); }},
        {"put_ipv4", [](stream *s) { return stream_put_ipv4(s, 1); }},
        {"put_in_addr", [&](stream *s) { return stream_put_in_addr(s, &a); }},
        {"put_in6_addr", [&](stream *s) { return stream_put_in6_addr(s, &a6); }},
        {"put_prefix", [&](stream *s) { return stream_put_prefix(s, &p); }},
        {"put",
         [](stream *s) {
             // stream_put returns nothing, so the bytes it stored are measured from putp.
             size_t before = stream_get_putp(s);
             stream_put(s, "abcdefgh", 8);
             return static_cast<int>(stream_get_putp(s) - before);
         }},
        {"put zeros",
         [](stream *s) {
             size_t before = stream_get_putp(s);
             stream_put(s, nullptr, 8);
             return static_cast<int>(stream_get_putp(s) - before);
         }},
        {"write", [](stream *s) { return stream_write(s, "abcd", 4); }},
        {"read", [](stream *s) { return stream_read(s, -1, 4); }},
    };
    // Each put is tried on two streams whose putp lies past their size, reached in two ways. It
    // must store nothing and leave both positions as they were.
    for (const auto &c : puts) {
        // Shrunk below its data, as a caller must not but may do.
        StreamPtr shrunk(64);
        stream_put(shrunk, "0123456789", 10);
        // Resizing to 4 under 10 bytes of data keeps putp and endp at 10.
        ASSERT_EQ(stream_resize(shrunk, 4), shrunk.s);
        EXPECT_EQ(c.put(shrunk), 0) << c.name;
        EXPECT_EQ(stream_get_putp(shrunk), 10u) << c.name;
        EXPECT_EQ(stream_get_endp(shrunk), 10u) << c.name;

        // The write position set past the size directly.
        StreamPtr set(4);
        // putp is 6 on a 4-byte stream while endp is still 0.
        stream_set_putp(set, 6);
        EXPECT_EQ(c.put(set), 0) << c.name;
        EXPECT_EQ(stream_get_putp(set), 6u) << c.name;
        EXPECT_EQ(stream_get_endp(set), 0u) << c.name;
    }
}

// stream_read and stream_flush against a real socket pair.
class StreamFd : public ::testing::Test {
  protected:
    // A test that closes sv[1] sets it to -1, so TearDown closes it only once.
    int sv[2];
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0); }
    void TearDown() override {
        close(sv[0]);
        if (sv[1] >= 0) {
            close(sv[1]);
        }
    }
};

// A read that gets all it asked for returns that count. After the peer closes, asking for 5 gets
// the remaining 2 bytes and then end of file. The call returns 0, yet putp and endp count the 2
// bytes it stored.
TEST_F(StreamFd, ReadAllThenEndOfFileCountsThePart) {
    StreamPtr s(16);
    ASSERT_EQ(write(sv[1], "hello", 5), 5);
    EXPECT_EQ(stream_read(s, sv[0], 3), 3);
    EXPECT_EQ(stream_get_endp(s), 3u);
    close(sv[1]);
    sv[1] = -1;
    EXPECT_EQ(stream_read(s, sv[0], 5), 0);
    EXPECT_EQ(stream_get_putp(s), 5u);
    EXPECT_EQ(stream_get_endp(s), 5u);
    EXPECT_EQ(memcmp(s->data, "hello", 5), 0);
}

// Asking for 6 on a 4-byte stream reads only 4. Once the stream is full, a read returns 0 without
// waiting, and so does a read of 0 bytes.
TEST_F(StreamFd, ReadClipsToRoom) {
    StreamPtr s(4);
    ASSERT_EQ(write(sv[1], "abcdef", 6), 6);
    EXPECT_EQ(stream_read(s, sv[0], 6), 4);
    EXPECT_EQ(stream_read(s, sv[0], 2), 0);  // no room: returned at once
    EXPECT_EQ(stream_read(s, -1, 0), 0);
}

// Asking for 8 with 2 available on a non-blocking socket stores the 2, then the next read fails,
// so the call returns -1 with errno EAGAIN. A bad descriptor gives -1 and EBADF.
TEST_F(StreamFd, NonBlockingReadDoesNotWait) {
    StreamPtr s(16);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    ASSERT_EQ(write(sv[1], "ab", 2), 2);
    errno = 0;
    EXPECT_EQ(stream_read(s, sv[0], 8), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(stream_get_endp(s), 2u);  // what came is kept
    ASSERT_EQ(write(sv[1], "cdefgh", 6), 6);
    EXPECT_EQ(stream_read(s, sv[0], 6), 6);
    EXPECT_EQ(memcmp(s->data, "abcdefgh", 8), 0);
    EXPECT_EQ(stream_read(s, 9999, 1), -1);
    EXPECT_EQ(errno, EBADF);
}

// Flush sends the bytes from getp to endp and returns how many it sent. getp does not move, so
// another flush would send them again.
TEST_F(StreamFd, FlushWritesGetpToEndpOnce) {
    StreamPtr s(16);
    stream_put(s, "xxpayload", 9);
    stream_forward_getp(s, 2);
    EXPECT_EQ(stream_flush(s, sv[0]), 7);
    EXPECT_EQ(stream_get_getp(s), 2u);
    char buf[16];
    EXPECT_EQ(read(sv[1], buf, sizeof buf), 7);
    EXPECT_EQ(memcmp(buf, "payload", 7), 0);
}

// Because flush leaves getp in place, each call resends the same 64 KiB of zeros. This goes on
// until the socket buffer fills and the non-blocking send fails.
TEST_F(StreamFd, FlushOnFullSocketReturnsEagain) {
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    StreamPtr s(65536);
    stream_put(s, nullptr, 65536);
    // The loop ends at the first result that is not positive.
    while (stream_flush(s, sv[0]) > 0) {
    }
    errno = 0;
    EXPECT_EQ(stream_flush(s, sv[0]), -1);
    EXPECT_EQ(errno, EAGAIN);
}

// push appends and returns the new count, head peeks, and pop removes from the front or returns
// NULL when empty. A popped stream goes back to the caller, who frees it here. clean frees every
// queued stream and empties the FIFO, which stays usable; stream_fifo_free is called with one
// stream still queued.
TEST(StreamFifo, PushPopInOrder) {
    stream_fifo *f = stream_fifo_new();
    EXPECT_EQ(stream_fifo_pop(f), nullptr);
    EXPECT_EQ(f->count, 0u);
    EXPECT_EQ(stream_fifo_head(f), nullptr);
    stream *a = stream_new(1), *b = stream_new(1), *c = stream_new(1);
    EXPECT_EQ(stream_fifo_push(f, a), 1u);
    EXPECT_EQ(stream_fifo_push(f, b), 2u);
    EXPECT_EQ(stream_fifo_head(f), a);
    EXPECT_EQ(stream_fifo_pop(f), a);
    EXPECT_EQ(stream_fifo_pop(f), b);
    EXPECT_EQ(f->tail, nullptr);
    EXPECT_EQ(f->count, 0u);
    stream_free(a);
    stream_free(b);
    stream_fifo_push(f, c);
    stream_fifo_push(f, stream_new(4));
    stream_fifo_clean(f);  // frees both
    EXPECT_EQ(f->count, 0u);
    EXPECT_EQ(f->head, nullptr);
    stream_fifo_push(f, stream_new(4));
    stream_fifo_free(f);
}

}  // namespace
