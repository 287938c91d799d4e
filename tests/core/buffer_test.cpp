#include "lib/core/buffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {

const std::string kPrompt(" --More-- \0", 11);
const std::string kErase = std::string(10, '\b') + std::string(10, ' ') + std::string(10, '\b');

std::string unsent(buffer *b) {
    std::string out;
    for (buffer_data *d = b->head; d != nullptr; d = d->next) {
        out.append(reinterpret_cast<char *>(d->data) + d->sp, d->cp - d->sp);
    }
    return out;
}

// A terminal played by one end of a socket pair.
class BufferFd : public ::testing::Test {
  protected:
    int sv[2];
    buffer *b = nullptr;
    buffer_page term{};
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        buffer_free(b);
        close(sv[0]);
        close(sv[1]);
    }
    std::string received() {
        std::string out;
        char chunk[4096];
        ssize_t r;
        while ((r = read(sv[1], chunk, sizeof chunk)) > 0) {
            out.append(chunk, r);
        }
        return out;
    }
};

TEST(Buffer, WriteFillsBlocks) {
    buffer *b = buffer_new(4);
    EXPECT_TRUE(buffer_empty(b));
    EXPECT_EQ(buffer_write(b, "0123456789", 10), 10);
    ASSERT_EQ(b->count, 3u);
    EXPECT_EQ(b->head->cp, 4u);
    EXPECT_EQ(b->head->next->cp, 4u);
    EXPECT_EQ(b->tail->cp, 2u);
    EXPECT_EQ(b->tail->prev, b->head->next);
    EXPECT_EQ(b->total, 10u);
    EXPECT_EQ(buffer_putc(b, 'x'), 1);
    EXPECT_EQ(b->count, 3u);
    EXPECT_EQ(unsent(b), "0123456789x");
    EXPECT_FALSE(buffer_empty(b));

    EXPECT_EQ(buffer_write(b, nullptr, 3), 0);
    EXPECT_EQ(buffer_write(b, "a", 0), 0);
    EXPECT_EQ(buffer_write(nullptr, "a", 1), 0);
    EXPECT_TRUE(buffer_empty(nullptr));
    EXPECT_EQ(buffer_add(nullptr), nullptr);

    buffer_reset(b);
    EXPECT_EQ(b->count, 0u);
    EXPECT_EQ(b->total, 0u);
    EXPECT_EQ(b->head, nullptr);
    EXPECT_TRUE(buffer_empty(b));
    buffer_add(b);  // a block without data is still empty
    EXPECT_TRUE(buffer_empty(b));
    buffer_free(b);
}

// Blocks of no bytes would hold nothing: a write would add them until memory
// runs out, so the size is checked where the buffer is made.
TEST(BufferDeathTest, BlockSizeZeroIsAProgrammingError) {
    EXPECT_DEATH(buffer_new(0), "buffer:[0-9]+: buffer_new: Assertion `block_size > 0' failed");
}

TEST_F(BufferFd, FlushAllNegativeFdDropsData) {
    b = buffer_new(4);
    buffer_write(b, "abcdef", 6);
    EXPECT_EQ(buffer_flush_all(b, -1), 0);
    EXPECT_EQ(b->count, 0u);
    EXPECT_EQ(buffer_flush_all(b, sv[0]), 0);
    EXPECT_EQ(received(), "");
}

TEST_F(BufferFd, FlushAllWritesEveryBlockBeyondIovMax) {
    // 1-byte blocks: more blocks than one writev may carry.
    b = buffer_new(1);
    std::string text;
    for (int i = 0; i < 3000; i++) {
        text += static_cast<char>('a' + i % 26);
    }
    buffer_write(b, text.data(), text.size());
    ASSERT_EQ(b->count, 3000u);
    EXPECT_EQ(buffer_flush_all(b, sv[0]), 3000);
    EXPECT_EQ(received(), text);
    EXPECT_TRUE(buffer_empty(b));
    EXPECT_EQ(b->count, 0u);
}

TEST_F(BufferFd, FlushAllSkipsSentPart) {
    b = buffer_new(4);
    buffer_write(b, "abcdefg", 7);
    b->head->sp = 3;
    EXPECT_EQ(buffer_flush_all(b, sv[0]), 4);
    EXPECT_EQ(received(), "defg");
}

TEST_F(BufferFd, FlushVtyWholeFirstBlockAddsPrompt) {
    b = buffer_new(4);
    buffer_write(b, "abcdefghij", 10);
    buffer_data *second = b->head->next;
    EXPECT_EQ(buffer_flush_vty(b, sv[0], 4, 0, 0, 0), 0);
    EXPECT_EQ(received(), "abcd" + kPrompt);
    EXPECT_EQ(b->head, second);
    EXPECT_EQ(b->count, 2u);
    EXPECT_EQ(unsent(b), "efghij");
}

TEST_F(BufferFd, FlushVtyCases) {
    struct {
        size_t size;
        int erase, no_more, more;
        std::string wire, left;
        uint32_t blocks;
    } cases[] = {
        // stops inside the second block
        {6, 0, 0, 0, "abcdef" + kPrompt, "ghij", 2},
        // no_more holds the prompt back, erase goes first
        {6, 1, 1, 0, kErase + "abcdef", "ghij", 2},
        // everything sent: no prompt unless forced
        {10, 0, 0, 0, "abcdefghij", "", 0},
        {100, 0, 0, 1, "abcdefghij" + kPrompt, "", 0},
        // size 0 sends nothing of the data
        {0, 0, 1, 0, "", "abcdefghij", 3},
    };
    for (auto &c : cases) {
        b = buffer_new(4);
        buffer_write(b, "abcdefghij", 10);
        EXPECT_EQ(buffer_flush_vty(b, sv[0], c.size, c.erase, c.no_more, c.more), c.more);
        EXPECT_EQ(received(), c.wire) << c.size;
        EXPECT_EQ(unsent(b), c.left) << c.size;
        EXPECT_EQ(b->count, c.blocks) << c.size;
        buffer_free(b);
        b = nullptr;
    }
}

TEST_F(BufferFd, FlushVtyOneBlock) {
    b = buffer_new(64);
    buffer_write(b, "hello", 5);
    EXPECT_EQ(buffer_flush_vty(b, sv[0], 3, 1, 0, 0), 0);
    EXPECT_EQ(received(), kErase + "hel" + kPrompt);
    EXPECT_EQ(unsent(b), "lo");
}

std::string lines(int from, int to) {
    std::string out;
    for (int i = from; i <= to; i++) {
        out += "line " + std::to_string(i) + "\n";
    }
    return out;
}

TEST_F(BufferFd, WindowPagesThenContinuesInMoreState) {
    b = buffer_new(16);
    std::string text = lines(1, 30);
    buffer_write(b, text.data(), text.size());
    EXPECT_EQ(buffer_flush_window(&term, b, sv[0], 80, 24, 0, 0), 1);
    EXPECT_EQ(received(), lines(1, 23) + kPrompt);
    EXPECT_EQ(term.line, 0);
    EXPECT_EQ(term.col, 0);

    term.more = 1;
    EXPECT_EQ(buffer_flush_window(&term, b, sv[0], 80, 24, 1, 0), 0);
    EXPECT_EQ(received(), kErase + lines(24, 30));
    EXPECT_EQ(term.line, 7);
    EXPECT_EQ(term.col, 0);
    EXPECT_TRUE(buffer_empty(b));

    // more output in the more state counts on from the saved lines
    std::string more = lines(31, 50);
    buffer_write(b, more.data(), more.size());
    EXPECT_EQ(buffer_flush_window(&term, b, sv[0], 80, 24, 0, 0), 1);
    EXPECT_EQ(received(), lines(31, 46) + kPrompt);
}

TEST_F(BufferFd, WindowHeightZeroNeverPages) {
    b = buffer_new(16);
    std::string text = lines(1, 100);
    buffer_write(b, text.data(), text.size());
    EXPECT_EQ(buffer_flush_window(&term, b, sv[0], 80, 0, 0, 1), 0);
    EXPECT_EQ(received(), text);
    EXPECT_TRUE(buffer_empty(b));
}

TEST_F(BufferFd, WindowWrapsLongLines) {
    b = buffer_new(64);
    std::string text(200, 'x');
    buffer_write(b, text.data(), text.size());
    EXPECT_EQ(buffer_flush_window(&term, b, sv[0], 80, 24, 0, 0), 0);
    EXPECT_EQ(term.line, 2);
    EXPECT_EQ(term.col, 40);
    EXPECT_EQ(received(), text);

    // height 3: two lines per page; the page ends with its 161st character
    buffer_write(b, text.data(), text.size());
    term.more = 0;
    EXPECT_EQ(buffer_flush_window(&term, b, sv[0], 80, 3, 0, 0), 1);
    EXPECT_EQ(received(), std::string(161, 'x') + kPrompt);
    EXPECT_EQ(unsent(b), std::string(39, 'x'));
}

// A line exactly as wide as the terminal takes one screen line: a full page
// of them holds height - 1 lines, not half as many.
TEST_F(BufferFd, WindowCountsFullWidthLinesOnce) {
    b = buffer_new(1024);
    std::string row = std::string(80, 'y') + "\r\n";
    std::string text;
    for (int i = 0; i < 40; i++) {
        text += row;
    }
    buffer_write(b, text.data(), text.size());
    EXPECT_EQ(buffer_flush_window(&term, b, sv[0], 80, 24, 0, 0), 1);
    std::string page;
    for (int i = 0; i < 23; i++) {
        page += row;
    }
    EXPECT_EQ(received(), page + kPrompt);
    // no width known: only newlines end lines
    buffer_reset(b);
    buffer_write(b, "abc\ndef", 7);
    term = {};
    EXPECT_EQ(buffer_flush_window(&term, b, sv[0], 0, 24, 0, 0), 0);
    EXPECT_EQ(term.line, 1);
    EXPECT_EQ(term.col, 3);
}

// A peer that stops reading: what the socket did not take stays queued, in
// order, for the next write.
TEST_F(BufferFd, ShortWritesKeepTheRest) {
    int size = 4096;
    ASSERT_EQ(setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    b = buffer_new(1000);
    std::string text;
    for (int i = 0; i < 300000; i++) {
        text += static_cast<char>('a' + i % 23);
    }
    buffer_write(b, text.data(), text.size());
    int first = buffer_flush_all(b, sv[0]);
    ASSERT_GT(first, 0);
    ASSERT_LT(static_cast<size_t>(first), text.size());
    EXPECT_FALSE(buffer_empty(b));
    EXPECT_EQ(b->total, text.size() - first);
    EXPECT_EQ(unsent(b), text.substr(first));
    std::string got = received();
    // nothing more fits until the peer reads; then the rest follows in order
    while (!buffer_empty(b)) {
        int r = buffer_write_some(b, sv[0]);
        ASSERT_GE(r, 0);
        got += received();
    }
    got += received();
    EXPECT_EQ(got, text);
    EXPECT_EQ(b->total, 0u);
    close(sv[1]);
    sv[1] = open("/dev/null", O_RDONLY);
    buffer_write(b, "x", 1);
    EXPECT_EQ(buffer_write_some(b, sv[0]), -1);
    EXPECT_EQ(unsent(b), "x");
}

// Pages handed to a second buffer carry the same bytes as on the wire.
TEST(Buffer, MoveWindowQueuesThePage) {
    buffer *from = buffer_new(16);
    buffer *to = buffer_new(16);
    buffer_page page{};
    std::string text = lines(1, 30);
    buffer_write(from, text.data(), text.size());
    EXPECT_EQ(buffer_move_window(&page, from, to, 80, 24, 0, 0), 1);
    EXPECT_EQ(unsent(to), lines(1, 23) + kPrompt);
    EXPECT_EQ(from->total, text.size() - lines(1, 23).size());
    page.more = 1;
    EXPECT_EQ(buffer_move_window(&page, from, to, 80, 24, 1, 0), 0);
    EXPECT_EQ(unsent(to), lines(1, 23) + kPrompt + kErase + lines(24, 30));
    EXPECT_TRUE(buffer_empty(from));
    // without pages the blocks themselves move, behind what is queued
    std::string rest = lines(31, 60);
    buffer_write(from, rest.data(), rest.size());
    uint32_t blocks = from->count + to->count;
    EXPECT_EQ(buffer_move_window(&page, from, to, 80, 0, 0, 1), 0);
    EXPECT_EQ(unsent(to), lines(1, 23) + kPrompt + kErase + lines(24, 30) + rest);
    EXPECT_EQ(to->count, blocks);
    EXPECT_EQ(to->total, unsent(to).size());
    EXPECT_EQ(from->count, 0u);
    EXPECT_EQ(from->total, 0u);
    buffer_write(to, "!", 1);
    EXPECT_EQ(unsent(to).back(), '!');
    buffer_free(from);
    buffer_free(to);
}

// Output that streams through a session's two buffers allocates its blocks
// once: blocks sent come back to the first buffer for its next writes, and
// no buffer keeps more emptied blocks than its bound.
TEST_F(BufferFd, StreamedBlocksAreReused) {
    b = buffer_new(16);
    buffer *to = buffer_new(16);
    buffer_page page{};
    std::set<buffer_data *> seen;
    for (int round = 0; round < 20; round++) {
        std::string text = lines(round * 4 + 1, round * 4 + 4);
        buffer_write(b, text.data(), text.size());
        for (buffer_data *d = b->head; d != nullptr; d = d->next) {
            if (round >= 2) {
                EXPECT_TRUE(seen.contains(d)) << round;
            }
            seen.insert(d);
        }
        buffer_move_window(&page, b, to, 80, 0, 0, 1);
        ASSERT_GT(buffer_write_some(to, sv[0]), 0);
        EXPECT_EQ(received(), text);
    }
    // a long write emptied at once keeps only the bound
    std::string big(16 * (BUFFER_SPARE_MAX + 40), 'x');
    buffer_write(to, big.data(), big.size());
    buffer_reset(to);
    EXPECT_EQ(to->spare_count, static_cast<uint32_t>(BUFFER_SPARE_MAX));
    buffer_write(to, "y", 1);
    EXPECT_EQ(to->spare_count, static_cast<uint32_t>(BUFFER_SPARE_MAX - 1));
    buffer_free(to);
}

}  // namespace
