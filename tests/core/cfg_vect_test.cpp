/*
 * Checks the config line recorder. Formatted pieces are joined into one open line until a piece
 * ends in a newline, and each formatted piece is capped. Output hands every line to a callback and
 * empties the record. The fixture creates a fresh record for each test and deletes it afterwards.
 * Sink and record_out capture what the output passes on, and slot reads a stored line straight
 * from the record's line vector.
 */
#include "lib/core/cfg_vect.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "lib/core/memory.h"
#include "lib/core/vector.h"

namespace {

// Collects what cfg_vect_out hands to the output callback, in call order: the format string and
// the one string argument of each call.
struct Sink {
    std::vector<std::string> formats;
    std::vector<std::string> texts;
};

int record_out(void *arg, const char *format, ...) {
    auto *sink = static_cast<Sink *>(arg);
    sink->formats.emplace_back(format);
    va_list ap;
    va_start(ap, format);
    sink->texts.emplace_back(va_arg(ap, const char *));
    va_end(ap);
    return 0;
}

// Reads the line at index straight from the record's vector; an unused slot comes back as NULL and
// is shown as "<empty>", so a comparison fails readably instead of building a string from a null
// pointer.
std::string slot(cfg_vect *v, uint32_t index) {
    auto *line = static_cast<const char *>(vector_lookup_index(v->lines, index));
    return line == nullptr ? "<empty>" : line;
}

class CfgVect : public testing::Test {
  protected:
    // Passing nullptr makes cfg_vect_init create a fresh record; ResetAndInitClearTheRecord shows
    // that passing an existing record clears it and returns it instead.
    void SetUp() override { v = cfg_vect_init(nullptr); }
    void TearDown() override { cfg_vect_del(v); }
    cfg_vect *v = nullptr;
};

TEST_F(CfgVect, NewRecordHasHundredSlotsAndNoOpenLine) {
    // A fresh record preallocates 100 line slots but holds no line and no partial text.
    EXPECT_EQ(v->lines->allocated, 100u);
    EXPECT_EQ(cfg_vect_count(v), 0u);
    EXPECT_EQ(v->pending_len, 0u);
}

TEST_F(CfgVect, PiecesJoinIntoOneLine) {
    // Pieces without a newline build up one open line, and the piece ending in "\n" closes it:
    // "a", "b", "c\n" give the single line "abc\n", and the next call starts slot 1.
    cfg_vect_add_cmd(v, "%s", "a");
    cfg_vect_add_cmd(v, "%s", "b");
    cfg_vect_add_cmd(v, "%s\n", "c");
    cfg_vect_add_cmd(v, "ip %s %d\n", "route", 7);
    EXPECT_EQ(cfg_vect_count(v), 2u);
    EXPECT_EQ(slot(v, 0), "abc\n");
    EXPECT_EQ(slot(v, 1), "ip route 7\n");
}

TEST_F(CfgVect, EmptyTextKeepsTheOpenLineOpen) {
    cfg_vect_add_cmd(v, "a");
    // An empty piece neither closes the open line nor uses a slot.
    cfg_vect_add_cmd(v, "%s", "");
    cfg_vect_add_cmd(v, "b\n");
    EXPECT_EQ(cfg_vect_count(v), 1u);
    EXPECT_EQ(slot(v, 0), "ab\n");
}

TEST_F(CfgVect, OutputPassesEachLineAndFreesIt) {
    cfg_vect_add_cmd(v, "one\n");
    cfg_vect_add_cmd(v, "two\n");
    cfg_vect_add_cmd(v, "three");  // left open
    Sink sink;
    // The unterminated "three" is still passed on, each call uses the format "%s", and every slot
    // is emptied, so the count drops to 0.
    cfg_vect_out(v, record_out, &sink);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"one\n", "two\n", "three"}));
    EXPECT_EQ(sink.formats, (std::vector<std::string>{"%s", "%s", "%s"}));
    EXPECT_EQ(cfg_vect_count(v), 0u);

    // The open line was closed by the output: new text starts a new line at 0.
    cfg_vect_add_cmd(v, "four\n");
    EXPECT_EQ(cfg_vect_count(v), 1u);
    EXPECT_EQ(slot(v, 0), "four\n");
}

TEST_F(CfgVect, ResetAndInitClearTheRecord) {
    cfg_vect_add_cmd(v, "one\n");
    cfg_vect_add_cmd(v, "tw");
    cfg_vect_reset(v);
    EXPECT_EQ(cfg_vect_count(v), 0u);
    cfg_vect_add_cmd(v, "o\n");
    EXPECT_EQ(slot(v, 0), "o\n");

    cfg_vect_add_cmd(v, "x");
    // cfg_vect_init on an existing record returns the same pointer and drops both the stored lines
    // and the open piece "x".
    EXPECT_EQ(cfg_vect_init(v), v);
    EXPECT_EQ(cfg_vect_count(v), 0u);
    cfg_vect_add_cmd(v, "y\n");
    EXPECT_EQ(slot(v, 0), "y\n");
}

TEST_F(CfgVect, LongTextIsCutAt511) {
    std::string text(600, 'x');
    cfg_vect_add_cmd(v, "%s", text.c_str());
    // Each call formats into at most 511 characters, so 600 'x' become 511, and the line stays
    // open because no newline survived the cut.
    EXPECT_EQ(slot(v, 0), std::string(511, 'x'));
    // Still open: the text did not end a line.
    cfg_vect_add_cmd(v, "y\n");
    EXPECT_EQ(cfg_vect_count(v), 1u);
    EXPECT_EQ(slot(v, 0), std::string(511, 'x') + "y\n");
}

TEST_F(CfgVect, CutKeepsTheNewlineThatEndsTheLine) {
    std::string text(600, 'x');
    cfg_vect_add_cmd(v, "%s\n", text.c_str());
    cfg_vect_add_cmd(v, "next\n");
    EXPECT_EQ(cfg_vect_count(v), 2u);
    // 600 'x' plus "\n" is 601 characters; the cut keeps 510 'x' and puts the newline last, so the
    // line is closed and "next\n" goes to slot 1.
    EXPECT_EQ(slot(v, 0), std::string(510, 'x') + "\n");
    EXPECT_EQ(slot(v, 1), "next\n");

    // Exactly 511 characters with the newline last: not cut at all.
    std::string fits(510, 'z');
    cfg_vect_add_cmd(v, "%s\n", fits.c_str());
    // 510 'z' plus the newline is exactly 511, the limit, so nothing is lost.
    EXPECT_EQ(slot(v, 2), fits + "\n");
}

TEST_F(CfgVect, LineLongerThanSixteenBitsGrowsSafely) {
    // 200 pieces of 511 characters pass 65535: the length must not wrap.
    std::string piece(511, 'p');
    // The first character of each piece cycles through the alphabet, so the check below can find
    // piece i at offset i×511; 200×511 = 102200, well past 65535.
    for (int i = 0; i < 200; i++) {
        piece[0] = static_cast<char>('a' + i % 26);
        cfg_vect_add_cmd(v, "%s", piece.c_str());
    }
    cfg_vect_add_cmd(v, "end\n");
    cfg_vect_add_cmd(v, "after\n");
    ASSERT_EQ(cfg_vect_count(v), 2u);
    std::string line = slot(v, 0);
    // 102200 characters of pieces plus the 4 of "end\n".
    ASSERT_EQ(line.size(), 200u * 511 + 4);
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(line[i * 511], 'a' + i % 26) << i;
    }
    EXPECT_EQ(line.substr(line.size() - 4), "end\n");
    EXPECT_EQ(slot(v, 1), "after\n");
}

TEST(CfgVectFree, FreeLeavesTheLinesToTheCaller) {
    cfg_vect *v = cfg_vect_init(nullptr);
    cfg_vect_add_cmd(v, "kept\n");
    char *line = static_cast<char *>(vector_lookup_index(v->lines, 0));
    // cfg_vect_free releases the record only: the line string stays valid, belongs to the caller,
    // and is freed here under MTYPE_CONFIG.
    cfg_vect_free(v);
    EXPECT_STREQ(line, "kept\n");
    pal_mem_free(MTYPE_CONFIG, line);
    // cfg_vect_del accepts a null record.
    cfg_vect_del(nullptr);
}

}  // namespace
