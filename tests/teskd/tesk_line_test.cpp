/*
 * Checks how tesk_line_format builds one line (padded router name, time, optional priority,
 * module, five-wide pid, text, CRLF) and fills the tesk_line record with its length, skip and
 * router id. It also checks that tesk_line_escape renders control bytes visibly, and that lines
 * stay whole near the size limits.
 */
#include "teskd/tesk_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Built {
    std::string text;
    tesk_line line{};
};

// The buffer is static and the router id (3), time and module ("BGP") are fixed, so cases differ
// only in name, priority, text and pid; the returned count n bounds the copied text.
Built build(const char *name, const char *prio, const std::string &text, uint32_t pid = 812) {
    static char buf[TESK_LINE_SIZE];
    Built b;
    int n = tesk_line_format(&b.line, buf, sizeof buf, 3, name, "2026/12/17 05:40:59", prio, "BGP",
                             pid, text.data(), static_cast<uint32_t>(text.size()));
    b.text.assign(buf, static_cast<size_t>(n));
    return b;
}

TEST(TeskLine, ExactBytes) {
    struct Case {
        const char *name;
        const char *prio;
        const char *want;
        // skip is where the time starts: a name padded to six columns plus ": " gives 8, "seven77"
        // gives 7+2=9, "a-long-router" 13+2=15; a null name shows as "<pvr>".
        uint16_t skip;
    };
    const Case cases[] = {
        {nullptr, "errors", "<pvr> : 2026/12/17 05:40:59 errors: BGP[  812]: up\r\n", 8},
        {"blue", "informational", "blue  : 2026/12/17 05:40:59 informational: BGP[  812]: up\r\n",
         8},
        {"blue", nullptr, "blue  : 2026/12/17 05:40:59 BGP[  812]: up\r\n", 8},
        {"sixsix", nullptr, "sixsix: 2026/12/17 05:40:59 BGP[  812]: up\r\n", 8},
        {"seven77", nullptr, "seven77: 2026/12/17 05:40:59 BGP[  812]: up\r\n", 9},
        {"a-long-router", "errors", "a-long-router: 2026/12/17 05:40:59 errors: BGP[  812]: up\r\n",
         15},
    };
    for (const Case &c : cases) {
        Built b = build(c.name, c.prio, "up");
        EXPECT_EQ(b.text, c.want);
        EXPECT_EQ(b.line.len, b.text.size());
        EXPECT_EQ(b.line.skip, c.skip) << c.want;
        EXPECT_EQ(b.line.vr_id, 3);
        // What the skip leaves starts at the time, whatever the name's length.
        EXPECT_EQ(b.text.substr(b.line.skip, 4), "2026");
    }
    // The pid column is five wide, but 123456 widens it to six; empty text still leaves ": "
    // before CRLF.
    EXPECT_EQ(build("blue", nullptr, "", 123456).text,
              "blue  : 2026/12/17 05:40:59 BGP[123456]: \r\n");
}

TEST(TeskLine, ControlCharactersAreShownNotSent) {
    const std::string text = std::string("a\x1b[2Jb\tc\r\nforged\x7f") + '\x01';
    // ESC becomes ^[, CR ^M, LF ^J, DEL ^? and 0x01 ^A, while tab passes unchanged.
    EXPECT_EQ(build("blue", nullptr, text).text,
              "blue  : 2026/12/17 05:40:59 BGP[  812]: a^[[2Jb\tc^M^Jforged^?^A\r\n");
    // The text is a string: it ends at a zero byte.
    EXPECT_EQ(build("blue", nullptr, std::string("ab\0cd", 5)).text,
              "blue  : 2026/12/17 05:40:59 BGP[  812]: ab\r\n");
}

// Texts are judged sixteen bytes at a time: any byte at any place of a
// block, among bytes with the high bit set, is escaped as a byte on its own
// is.
TEST(TeskLine, EveryByteAtEveryPlaceOfAWord) {
    for (int b = 0; b < 256; b++) {
        for (size_t at = 0; at < 40; at++) {
            // 0xc3 has the high bit set, so the probed byte sits among bytes that are never
            // escaped.
            std::string text(40, '\xc3');
            text[at] = static_cast<char>(b);
            // A zero byte ends the text, so nothing from it on is shown; other controls except tab
            // become '^' plus byte+'@', e.g. 0x1b gives "^[".
            std::string shown = b == 0      ? ""
                                : b == 0x7f ? "^?"
                                : b < 0x20 && b != '\t'
                                    ? std::string{'^', static_cast<char>(b + '@')}
                                    : std::string(1, static_cast<char>(b));
            std::string want = text.substr(0, at) + shown + (b == 0 ? "" : text.substr(at + 1));
            char buf[64];
            uint32_t n = tesk_line_escape(buf, 0, sizeof buf, text.data(), 40);
            ASSERT_EQ(std::string(buf, n), want) << "byte " << b << " at " << at;
        }
    }
}

TEST(TeskLine, LongestTextFitsEscaped) {
    Built plain = build("blue", "informational", std::string(1023, 'x'));
    // 55 is the head for "blue" with "informational": 8 name + 19 time + 1 space + 15 priority +
    // 12 "BGP[  812]: "; then 1023 text bytes and 2 for CRLF.
    EXPECT_EQ(plain.text.size(), 55u + 1023u + 2u);
    Built escaped = build("blue", "informational", std::string(1023, '\x1b'));
    EXPECT_EQ(escaped.text.size(), 55u + 2046u + 2u);
    EXPECT_EQ(escaped.text.substr(escaped.text.size() - 4), "^[\r\n");
}

TEST(TeskLine, SmallBufferStillEndsTheLine) {
    char buf[40];
    tesk_line line{};
    std::string text(100, 'y');
    // Head plus 100 bytes of text cannot fit in 40, so the text is cut and the last two of the 40
    // bytes are still CRLF.
    int n = tesk_line_format(&line, buf, sizeof buf, 0, nullptr, "2026/12/17 05:40:59", nullptr,
                             "BGP", 1, text.data(), 100);
    EXPECT_EQ(n, 40);
    EXPECT_EQ(std::string(buf + 38, 2), "\r\n");
}

}  // namespace
