/*
 * Tests the vrep table formatter. A row's tab-separated text is split into cells whose alignment
 * comes from the blanks around them, and vrep_show renders the whole table through an output
 * callback. Sink records each callback call and chooses its return value, and show wraps vrep_show
 * to check that a report arrives as one call. The tests cover cell splitting, column widths, row
 * indexes, filling at a given row and column, truncation at the row buffer, and error codes with
 * their texts.
 */
#include "lib/cli/vrep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects every output call apart.
struct Sink {
    // Each text passed to sink_out, in call order.
    std::vector<std::string> calls;
    // Returned from every sink_out call; the Errors test sets 1 to make vrep_show return
    // VREP_ERR_SHOW.
    int result = 0;
};

int sink_out(void *arg, const char *text) {
    auto *s = static_cast<Sink *>(arg);
    s->calls.emplace_back(text);
    return s->result;
}

// Returns the single output text, or "" when vrep_show made no call; rc, when given, receives
// vrep_show's result.
std::string show(struct vrep *t, int *rc = nullptr) {
    Sink s;
    int r = vrep_show(t, sink_out, &s);
    if (rc) {
        *rc = r;
    }
    EXPECT_LE(s.calls.size(), 1u);  // a report is one output call
    return s.calls.empty() ? "" : s.calls[0];
}

// Four cells are given to a three-column table. The first three are kept, the error is both
// returned and stored on the row, and idx is still set to the new row. Cell alignment follows the
// blanks: none gives centre, a leading blank gives right, a trailing blank gives left. In the
// report, the error line comes first, then two newlines, and then each one-wide column followed by
// two blanks.
TEST(Vrep, AlignmentFromBlanksAndTooManyCells) {
    struct vrep *t = vrep_create(3, 120);
    ASSERT_NE(t, nullptr);
    // Preset to a value vrep_add_next_row must overwrite.
    uint32_t idx = 99;
    EXPECT_EQ(vrep_add_next_row(t, &idx, "A\t B\tC \t D "), VREP_ERR_COLS_EXCEEDED);
    EXPECT_EQ(idx, 0u);
    struct vrep_row *r = vrep_row_get(t, 0);
    EXPECT_EQ(r->err, VREP_ERR_COLS_EXCEEDED);
    EXPECT_STREQ(r->cells[0]->text, "A");
    EXPECT_EQ(r->cells[0]->align, VREP_ALIGN_CENTRE);
    EXPECT_STREQ(r->cells[1]->text, "B");
    EXPECT_EQ(r->cells[1]->align, VREP_ALIGN_RIGHT);
    EXPECT_STREQ(r->cells[2]->text, "C");
    EXPECT_EQ(r->cells[2]->align, VREP_ALIGN_LEFT);
    EXPECT_EQ(show(t),
              "% VREP Formattig Error Occured :: Row : 0, ERROR: Number of columns exceeded the "
              "MAX num of columns declared\n\n\nA  B  C  \n");
    vrep_delete(t);
}

TEST(Vrep, CellSplitting) {
    struct {
        const char *row;
        std::vector<std::string> cells;  // "" = empty
    } cases[] = {
        {"\t\tX\tY", {"X", "Y", ""}},  // leading tabs skipped
        {"X\t\t\tY", {"X", "Y", ""}},  // runs of tabs between cells
        {"   \tY", {" ", "Y", ""}},    // blanks only keep one character
        {"", {"", "", ""}},            // empty text: row untouched
        {"X\t", {"X", "", ""}},        // trailing tab
        {" X  \t Y", {"X", "Y", ""}},  // centred and right
    };
    // Each case gets a fresh table. The row is passed through "%s", so its text is never read as a
    // format. An empty row still returns 0 and leaves all three cells null.
    for (const auto &c : cases) {
        struct vrep *t = vrep_create(3, 40);
        EXPECT_EQ(vrep_add_next_row(t, nullptr, "%s", c.row), 0) << c.row;
        struct vrep_row *r = vrep_row_get(t, 0);
        for (size_t i = 0; i < 3; i++) {
            const char *got = r->cells[i]->text;
            // A null cell text compares as the empty string.
            EXPECT_EQ(got ? got : "", c.cells[i]) << c.row << " cell " << i;
        }
        vrep_delete(t);
    }
}

// Each column is as wide as its widest cell, here 4, 10 and 2, and two blanks follow every column.
// Centring puts the odd blank on the right: "x" in width 4 becomes " x  ". Missing cells print as
// blanks of their column's width plus two (12 and 4 here). With no errors, the report starts with
// two newlines.
TEST(Vrep, PrintsColumnsAsWideAsTheirWidestCell) {
    struct vrep *t = vrep_create(3, 120);
    EXPECT_EQ(vrep_add_next_row(t, nullptr, "Type \t Name \t FD"), 0);
    EXPECT_EQ(vrep_add_next_row(t, nullptr, "%s \t %s \t %d", "tty", "/dev/ttyS1", 7), 0);
    EXPECT_EQ(vrep_add_next_row(t, nullptr, "x"), 0);
    EXPECT_EQ(t->row_count, 3u);
    int rc = -1;
    EXPECT_EQ(show(t, &rc),
              "\n\n"
              "Type     Name     FD  \n"
              "tty   /dev/ttyS1   7  \n"
              " x    "
              "           "
              "   "
              "  \n");
    EXPECT_EQ(rc, 0);
    vrep_delete(t);
}

// A row that overflows is still stored and counted, its extra cell "c" is dropped, and the next
// row gets index 2.
TEST(Vrep, RowsGetConsecutiveIndexesAndErrorsNameTheirRow) {
    struct vrep *t = vrep_create(1, 20);
    uint32_t idx = 77;
    EXPECT_EQ(vrep_add_next_row(t, &idx, "a"), 0);
    EXPECT_EQ(vrep_add_next_row(t, &idx, "b\tc"), VREP_ERR_COLS_EXCEEDED);
    EXPECT_EQ(idx, 1u);
    EXPECT_EQ(vrep_add_next_row(t, &idx, "d"), 0);
    EXPECT_EQ(t->row_count, 3u);
    EXPECT_EQ(show(t),
              "% VREP Formattig Error Occured :: Row : 1, ERROR: Number of columns exceeded the "
              "MAX num of columns declared\n\n\na  \nb  \nd  \n");
    vrep_delete(t);
}

// Filling row 2 creates rows 0 to 2. Starting at column 1, two cells fit columns 1 and 2; starting
// at column 2, the second cell overflows.
TEST(Vrep, FillAtCreatesTheRowAndStartsAtTheColumn) {
    struct vrep *t = vrep_create(3, 20);
    EXPECT_EQ(vrep_fill_row_at(t, 2, 1, "p \tq "), 0);
    EXPECT_EQ(t->row_count, 3u);
    EXPECT_EQ(vrep_fill_row_at(t, 2, 2, "r\ts"), VREP_ERR_COLS_EXCEEDED);
    EXPECT_EQ(show(t).substr(0, 50), "% VREP Formattig Error Occured :: Row : 2, ERROR: ");
    vrep_delete(t);
}

// "abcdef" and its terminator use all seven bytes, so the second cell stays null and no error is
// returned. In the second case, the first cell is cut to six characters.
TEST(Vrep, RowTextIsCutAtTheRowBuffer) {
    struct vrep *t = vrep_create(2, 4);  // 2 + 4 + 1 = 7 bytes for all cells
    EXPECT_EQ(vrep_add_next_row(t, nullptr, "abcdef\tghij"), 0);
    struct vrep_row *r = vrep_row_get(t, 0);
    EXPECT_STREQ(r->cells[0]->text, "abcdef");
    EXPECT_EQ(r->cells[1]->text, nullptr);
    vrep_delete(t);
    t = vrep_create(2, 4);
    EXPECT_EQ(vrep_add_next_row(t, nullptr, "abcdefghij\tk"), 0);
    r = vrep_row_get(t, 0);
    EXPECT_STREQ(r->cells[0]->text, "abcdef");
    vrep_delete(t);
}

TEST(Vrep, Errors) {
    // At most 16 columns; 17 is refused.
    EXPECT_EQ(vrep_create(17, 10), nullptr);
    struct vrep *t = vrep_create(16, 10);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(vrep_add_next_row(nullptr, nullptr, "x"), VREP_ERR_NULL_TABLE);
    EXPECT_EQ(vrep_add_next_row(t, nullptr, nullptr), VREP_ERR_NULL_FORMAT);
    EXPECT_EQ(vrep_fill_row_at(nullptr, 0, 0, "x"), VREP_ERR_NULL_TABLE);
    EXPECT_EQ(vrep_fill_row_at(t, 0, 0, nullptr), VREP_ERR_NULL_FORMAT);

    int rc = 0;
    // Even a null table yields one output call with a message and returns VREP_ERR_SHOW.
    EXPECT_EQ(show(nullptr, &rc), "% VREP NULL. Memory allocation failed for VREP table\n");
    EXPECT_EQ(rc, VREP_ERR_SHOW);

    Sink failing;
    failing.result = 1;
    EXPECT_EQ(vrep_show(t, sink_out, &failing), VREP_ERR_SHOW);

    // With a table-level error set, the report is that error's text followed by two newlines.
    t->err = VREP_ERR_ROW_ALLOC;
    EXPECT_EQ(show(t), "% VREP Error : Memory allocation failed for the row\n\n\n");
    vrep_delete(t);
    // Deleting a null table is accepted.
    vrep_delete(nullptr);

    struct {
        int code;
        const char *text;
    } texts[] = {
        {0, "VREP SUCCESS"},
        {-1949, "Number of columns exceeded the MAX num of columns declared"},
        {-1950, "Memory allocation failed for the row buffer"},
        {-1951, "Memory allocation failed for the row"},
        {-1952, "Null format string"},
        {-1953, "VREP table NULL"},
        {-1954, "VREP ERROR"},
        {7, "VREP ERROR"},
    };
    // Codes -1949 to -1953 each have their own text; -1954 and any other code, such as 7, read
    // "VREP ERROR".
    for (const auto &c : texts) {
        EXPECT_STREQ(vrep_err_to_str(c.code), c.text);
    }
}

}  // namespace
