/*
 * Tests the range parser, which reads text such as "1-5,7" into a list of ranges checked against a
 * minimum and maximum, and the functions that print such a list back, count it, turn it into an
 * array, remove values, compare lists and add, intersect or subtract range texts. Byte maps with
 * one flag per value are printed as the same range text, in one call or resumed across several
 * calls from a saved position. Most cases are tables of input and expected output run in a loop.
 */
#include "lib/cli/range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/core/list.h"
#include "lib/core/memory_types.h"
#include "pal/pal_memory.h"

namespace {

// The buffer is preset to "unchanged", so a call that writes nothing, as for an empty list, shows
// as "unchanged" rather than "".
std::string text_of(struct list *l) {
    char buf[256] = "unchanged";
    EXPECT_EQ(parser_utils_opt_ranges_to_string(l, buf, sizeof buf), 0);
    return buf;
}

// Any nonzero result becomes "FAIL", so failures and printed output share one expected-string
// column.
std::string normalize(const char *text, uint32_t min, uint32_t max) {
    char buf[256];
    if (parser_utils_opt_normalize_str(text, min, max, buf, sizeof buf) != 0) {
        return "FAIL";
    }
    return buf;
}

// Output is sorted and merged ("3,1-2" becomes "1-3"), a reversed range is turned round ("7-3" is
// 3-7), and "5-" is the single value 5; one value outside min..max fails the whole text, as do a
// leading "-", two dashes, ";" and a space.
TEST(Range, ParseAndPrintBack) {
    struct {
        const char *text;
        uint32_t min, max;
        const char *printed;
    } cases[] = {
        {"1-5,7", 1, 10, "1-5,7"},
        {"3,1-2", 0, 10, "1-3"},
        {"7-3", 0, 10, "3-7"},
        {"5-", 0, 10, "5"},
        {"2-4094", 2, 4094, "2-4094"},
        {"10,1,5-6,4", 0, 100, "1,4-6,10"},
        {"1,,3", 0, 10, "0-1,3"},  // an empty item is the value 0
        {"2147483647", 0, 0xffffffffu, "2147483647"},
        {"1,5", 2, 4094, "FAIL"},
        {"4095", 2, 4094, "FAIL"},
        {"-5", 0, 10, "FAIL"},
        {"1-2-3", 0, 10, "FAIL"},
        {"1;2", 0, 10, "FAIL"},
        {"1 2", 0, 10, "FAIL"},
        {"4294967298", 0, 0xffffffffu, "FAIL"},  // would wrap to 2
        {"2147483648", 0, 0xffffffffu, "FAIL"},
        {"00000000000000000000000000000001", 0, 10, "FAIL"},  // 32 digits
        {"0000000000000000000000000000001", 0, 10, "1"},      // 31 digits
    };
    // 2147483648 fails even under a maximum of 0xffffffff, so values stop at 2147483647; an item
    // of 32 characters fails even when its value is 1, while 31 characters pass.
    for (const auto &c : cases) {
        EXPECT_EQ(normalize(c.text, c.min, c.max), c.printed) << c.text;
    }
}

// An empty text gives a list with no entries rather than null, and the bounds 5..6 are not
// checked; printing leaves the buffer as it was, and min and remove fail. Only a null text gives
// null.
TEST(Range, EmptyTextIsAnEmptyListWithoutBounds) {
    struct list *l = parser_utils_opt_range_parse("", 5, 6);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 0);
    EXPECT_EQ(text_of(l), "unchanged");
    int32_t v;
    EXPECT_EQ(parser_utils_opt_get_min_val(l, &v), PARSER_UTILS_FAIL);
    EXPECT_EQ(parser_utils_opt_remove_val(l, 1), PARSER_UTILS_FAIL);
    parser_utils_opt_range_parse_destroy(l);
    EXPECT_EQ(parser_utils_opt_range_parse(nullptr, 0, 1), nullptr);
}

TEST(Range, ValuesCountArrayAndMembership) {
    struct list *l = parser_utils_opt_range_parse("1-3,7,9-10", 0, 100);
    ASSERT_NE(l, nullptr);
    // Counts values, not ranges: 3 + 1 + 2 = 6.
    EXPECT_EQ(parser_utils_opt_get_val_count(l), 6u);
    int32_t *values = nullptr;
    // Returns the count and allocates the array, which the caller frees with
    // MTYPE_PARSER_UTILS_ARRAY.
    ASSERT_EQ(parser_utils_opt_to_array(l, &values), 6);
    int32_t want[] = {1, 2, 3, 7, 9, 10};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(values[i], want[i]);
    }
    pal_mem_free(MTYPE_PARSER_UTILS_ARRAY, values);
    // Present gives 0 and absent gives PARSER_UTILS_FAIL, so a result must be tested against 0.
    EXPECT_EQ(parser_utils_opt_is_val_set(l, 7), 0);
    EXPECT_EQ(parser_utils_opt_is_val_set(l, 8), PARSER_UTILS_FAIL);
    int32_t lo, hi;
    // lo and hi are the smallest and largest values across all ranges.
    ASSERT_EQ(parser_utils_opt_get_min_max_val(l, &lo, &hi), 0);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 10);
    parser_utils_opt_range_parse_destroy(l);
    // A null list counts as zero values.
    EXPECT_EQ(parser_utils_opt_get_val_count(nullptr), 0u);
}

// Removing 4 from 1-10 splits it into 1-3 and 5-10; at either end the range just shrinks, a single
// value disappears, and an absent value fails with the list unchanged.
TEST(Range, RemoveValue) {
    struct {
        const char *text;
        int32_t value;
        int result;
        const char *after;
    } cases[] = {
        {"1-10", 4, 0, "1-3,5-10"}, {"1-10", 1, 0, "2-10"}, {"1-10", 10, 0, "1-9"},
        {"1,5", 1, 0, "5"},         {"1-2", 2, 0, "1"},     {"1-3", 7, PARSER_UTILS_FAIL, "1-3"},
    };
    for (const auto &c : cases) {
        struct list *l = parser_utils_opt_range_parse(c.text, 0, 100);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(parser_utils_opt_remove_val(l, c.value), c.result) << c.text;
        char buf[64] = "";
        parser_utils_opt_ranges_to_string(l, buf, sizeof buf);
        EXPECT_STREQ(buf, c.after) << c.text << " - " << c.value;
        parser_utils_opt_range_parse_destroy(l);
    }
    struct list *one = parser_utils_opt_range_parse("1", 0, 10);
    EXPECT_EQ(parser_utils_opt_remove_val(one, 1), 0);
    // Removing the last value leaves an empty list, which must still be destroyed.
    EXPECT_EQ(one->count, 0);
    parser_utils_opt_range_parse_destroy(one);
}

// From the cases: kind is 1 when the result equals a (checked before emptiness, as "" plus ""
// shows), 2 when it equals b, 0 when it is empty and 3 otherwise; on failure out is emptied and
// kind stays -1.
TEST(Range, TextLevelOperations) {
    using Op = int (*)(const char *, const char *, uint32_t, uint32_t, char *, size_t, int *);
    struct {
        Op op;
        const char *a, *b;
        int result;
        const char *out;
        int kind;
    } cases[] = {
        {parser_utils_opt_add_ranges_str, "1-3", "4-6", 0, "1-6", 3},
        {parser_utils_opt_add_ranges_str, "1-6", "2", 0, "1-6", 1},
        {parser_utils_opt_add_ranges_str, "", "", 0, "", 1},  // empty, and equal to a
        {parser_utils_opt_intersect_ranges_str, "1-5", "3-9", 0, "3-5", 3},
        {parser_utils_opt_intersect_ranges_str, "1-9", "3-4", 0, "3-4", 2},
        {parser_utils_opt_intersect_ranges_str, "3-4", "1-9", 0, "3-4", 1},
        {parser_utils_opt_intersect_ranges_str, "1-2", "5", 0, "", 0},
        {parser_utils_opt_subtract_ranges_str, "1-10", "3-4,8", 0, "1-2,5-7,9-10", 3},
        {parser_utils_opt_subtract_ranges_str, "1-3", "7", 0, "1-3", 1},
        {parser_utils_opt_subtract_ranges_str, "1-3", "1-3", 0, "", 0},
        {parser_utils_opt_subtract_ranges_str, "1-3", "x", PARSER_UTILS_FAIL, "", -1},
        {parser_utils_opt_add_ranges_str, "1-3", "5000", PARSER_UTILS_FAIL, "", -1},
    };
    for (const auto &c : cases) {
        char out[64] = "junk";
        int kind = -1;
        // Every case uses the bounds 1..4094, so "5000" fails like the unparsable "x".
        EXPECT_EQ(c.op(c.a, c.b, 1, 4094, out, sizeof out, &kind), c.result) << c.a << " " << c.b;
        EXPECT_STREQ(out, c.out) << c.a << " " << c.b;
        EXPECT_EQ(kind, c.kind) << c.a << " " << c.b;
    }
}

// Values up to 2147483647 work in range arithmetic: subtracting 5 and 2147483640-2147483646 from
// 0-2147483647 leaves three pieces.
TEST(Range, WideRangesStayRanges) {
    char out[64];
    int kind;
    ASSERT_EQ(parser_utils_opt_subtract_ranges_str("0-2147483647", "5,2147483640-2147483646", 0,
                                                   0xffffffffu, out, sizeof out, &kind),
              0);
    EXPECT_STREQ(out, "0-4,6-2147483639,2147483647");
}

// "1,3,5" plus its terminator fills 6 bytes; ",7" would not fit, so printing stops there and still
// returns 0. A zero size or a null list fails.
TEST(Range, PrintingStopsAtTheBufferEnd) {
    struct list *l = parser_utils_opt_range_parse("1,3,5,7,9", 0, 10);
    char buf[6];
    ASSERT_EQ(parser_utils_opt_ranges_to_string(l, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "1,3,5");
    EXPECT_EQ(parser_utils_opt_ranges_to_string(l, buf, 0), PARSER_UTILS_FAIL);
    EXPECT_EQ(parser_utils_opt_ranges_to_string(nullptr, buf, sizeof buf), PARSER_UTILS_FAIL);
    parser_utils_opt_range_parse_destroy(l);
}

// A short buffer ends after the last range that fits whole, never inside a
// number: "1-5,7-1" would name a range the list does not hold.
TEST(Range, PrintingKeepsOnlyWholeRanges) {
    struct list *l = parser_utils_opt_range_parse("1-5,7-10,12", 0, 20);
    ASSERT_NE(l, nullptr);
    const struct {
        size_t size;
        const char *printed;
    } cases[] = {
        {1, ""},         {3, ""},          {4, "1-5"},          {5, "1-5"},          {8, "1-5"},
        {9, "1-5,7-10"}, {11, "1-5,7-10"}, {12, "1-5,7-10,12"}, {64, "1-5,7-10,12"},
    };
    // "1-5" needs 4 bytes with its terminator, "1-5,7-10" 9 and the whole text 12; below 4 bytes
    // nothing fits and the buffer is emptied rather than left as 'x'.
    for (const auto &c : cases) {
        std::vector<char> buf(c.size, 'x');
        ASSERT_EQ(parser_utils_opt_ranges_to_string(l, buf.data(), buf.size()), 0) << c.size;
        EXPECT_STREQ(buf.data(), c.printed) << c.size;
    }
    parser_utils_opt_range_parse_destroy(l);
}

// The byte-map printer keeps whole runs too, and a call that runs out of
// room resumes at the first run it left out.
TEST(Range, ByteMapPrintingInAShortBufferResumesAtTheRunLeftOut) {
    // Index i stands for value base + i: with base 100, indexes 1..3 print as 101-103.
    uint8_t map[12] = {0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1};
    char out[8];
    int pos = 0;
    std::vector<std::string> pieces;
    // Returns 1 while it printed something and moves pos past the runs printed; "101-103" plus
    // terminator fills the 8 bytes, so each call here yields one run.
    while (parser_utils_opt_bytes_to_string_from(map, 12, 100, &pos, out, sizeof out) == 1) {
        pieces.push_back(out);
    }
    EXPECT_EQ(pieces, (std::vector<std::string>{"101-103", "105", "108-109", "111"}));
    EXPECT_EQ(pos, 12);
    // Started at index 0 it prints from the beginning and also stops after the first run.
    EXPECT_EQ(parser_utils_opt_bytes_to_string(map, 12, 100, 0, out, sizeof out), 1);
    EXPECT_STREQ(out, "101-103");
}

// Lists compare by the values they hold, not by text order; a different set or a null list gives
// PARSER_UTILS_FAIL.
TEST(Range, ListCompare) {
    struct list *a = parser_utils_opt_range_parse("1-3,5", 0, 10);
    struct list *b = parser_utils_opt_range_parse("5,3,1-2", 0, 10);
    struct list *c = parser_utils_opt_range_parse("1-3", 0, 10);
    EXPECT_EQ(parser_utils_opt_handler_cmp(a, b), 0);
    EXPECT_EQ(parser_utils_opt_handler_cmp(a, c), PARSER_UTILS_FAIL);
    EXPECT_EQ(parser_utils_opt_handler_cmp(a, nullptr), PARSER_UTILS_FAIL);
    for (auto *l : {a, b, c}) {
        parser_utils_opt_range_parse_destroy(l);
    }
}

TEST(Range, ByteMaps) {
    uint8_t map[12] = {0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1};
    char out[64] = "junk";
    EXPECT_EQ(parser_utils_opt_bytes_to_string(map, 12, 100, 0, out, sizeof out), 1);
    EXPECT_STREQ(out, "101-103,105,108-109,111");
    uint8_t none[4] = {};
    // An all-zero map prints as "" and still returns 1.
    EXPECT_EQ(parser_utils_opt_bytes_to_string(none, 4, 0, 0, out, sizeof out), 1);
    EXPECT_STREQ(out, "");
    int pos = 4;
    // Starting at index 4 with base 0 prints the runs from there on and leaves pos at the map
    // size; a further call returns 0 and an empty string.
    EXPECT_EQ(parser_utils_opt_bytes_to_string_from(map, 12, 0, &pos, out, sizeof out), 1);
    EXPECT_STREQ(out, "5,8-9,11");
    EXPECT_EQ(pos, 12);
    EXPECT_EQ(parser_utils_opt_bytes_to_string_from(map, 12, 0, &pos, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(Range, ByteMapPrintingResumesPastTheTextLimit) {
    // Every other value set: each run prints as "NNNN," (5 characters).
    uint8_t map[400];
    for (int i = 0; i < 400; i++) {
        map[i] = (i % 2) == 0;
    }
    char out[1024];
    int pos = 0;
    std::string all;
    int rounds = 0;
    // With base 1000 the set values are 1000, 1002, ... 1398; each call stops at about 440
    // characters though out holds 1024, and pos lets the next call resume there.
    while (parser_utils_opt_bytes_to_string_from(map, 400, 1000, &pos, out, sizeof out) == 1) {
        EXPECT_LE(std::string(out).size(), 440u);
        // Pieces are joined with a comma so the result must equal one print into a buffer large
        // enough for all 200 runs.
        all += (all.empty() ? "" : ",") + std::string(out);
        rounds++;
    }
    EXPECT_EQ(rounds, 3);  // 200 runs of 5 characters, cut after 430
    char whole[2048];
    parser_utils_opt_bytes_to_string(map, 400, 1000, 0, whole, sizeof whole);
    EXPECT_EQ(all, whole);
}

}  // namespace
