/*
 * Tests of the telnet layer. Bytes are fed through the editor fixture, and afterwards only the
 * typed keys may remain on the line. Telnet commands, options and sub-negotiations must be
 * stripped even when split across reads, and the parser state must end at rest. Window-size
 * sub-negotiations set width and height from the low byte of each field, and oversized
 * sub-negotiations are capped. Output goes through vty_telnet_write, which turns LF into CR LF and
 * doubles byte 255 only on a telnet session.
 */
#include "lib/cli/vty_telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/core/buffer.h"
#include "tests/cli/vty_fixture.h"

namespace {

// Telnet bytes as the client sends them, through the input layer.
using VtyTelnet = vty_fixture::Editor;

// ---- telnet ----

struct TelnetCase {
    // Lets gtest print the case name rather than the raw bytes of the reads.
    friend void PrintTo(const TelnetCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    std::vector<std::string> reads;
    const char *line;
};

// Each case feeds its reads one after another; the cases split across reads check that parser
// state carries over between them.
const TelnetCase kTelnet[] = {
    {"will_option_skipped",
     {"\xff\xfb\x01"
      "a"},
     "a"},
    {"do_dont_wont_skipped",
     {"\xff\xfd\x03\xff\xfe\x22\xff\xfc\x1f"
      "a"},
     "a"},
    {"option_in_next_read",
     {"\xff\xfb",
      "\x01"
      "a"},
     "a"},
    {"iac_alone_in_a_read",
     {"\xff",
      "\xfb\x01"
      "a"},
     "a"},
    {"ayt_eats_no_key",
     {"\xff\xf6"
      "ab"},
     "ab"},
    {"nop_eats_no_key",
     {"\xff\xf1"
      "a",
      "\xff",
      "\xf1"
      "b"},
     "ab"},
    {"iac_iac_ignored_as_key",
     {"a\xff\xff"
      "b"},
     "ab"},
    {"se_outside_sb_ignored",
     {"\xff\xf0"
      "a"},
     "a"},
    {"sub_negotiation_split",
     {"\xff\xfa\x18", "\x00xterm", "\xff",
      "\xf0"
      "a"},
     "a"},
};

class VtyTelnetCases : public VtyTelnet, public ::testing::WithParamInterface<TelnetCase> {};

TEST_P(VtyTelnetCases, StripsCommands) {
    for (const std::string &r : GetParam().reads) {
        feed(r);
    }
    EXPECT_EQ(line(), GetParam().line);
    // A parser left inside an IAC or sub-negotiation state would swallow the keys that follow.
    EXPECT_EQ(telnet.iac, VTY_IAC_NONE);
    EXPECT_EQ(telnet.in_sb, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, VtyTelnetCases, ::testing::ValuesIn(kTelnet),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(VtyTelnet, WindowSizeTakesLowBytes) {
    // 300 columns, 40 rows; the pair of CR LF bytes inside stays data.
    const std::string naws("\xff\xfa\x1f\x01\x2c\x00\x28\xff\xf0", 9);
    // Bytes 01 2c give width 0x2c = 44, not 300; bytes 00 28 give height 40.
    feed(naws + "ab");
    EXPECT_EQ(telnet.width, 44);
    EXPECT_EQ(telnet.height, 40);
    EXPECT_EQ(line(), "ab");
    // Bytes 00 0d give width 13, and 0a 00 give height 0; CR and LF inside the sub-negotiation are
    // not taken as Enter.
    feed(std::string("\xff\xfa\x1f\x00\x0d\x0a\x00\xff\xf0", 9));
    EXPECT_EQ(telnet.width, 13);
    EXPECT_EQ(telnet.height, 0);
    // A doubled IAC is one 255 byte of data.
    feed(std::string("\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0", 10));
    EXPECT_EQ(telnet.width, 255);
    EXPECT_EQ(telnet.height, 24);
    // Short or foreign sub-negotiations leave the size alone.
    feed(std::string("\xff\xfa\x1f\x00\x50\xff\xf0\xff\xfa\x18\x00\x50\x00\x50\xff\xf0", 16));
    EXPECT_EQ(telnet.width, 255);
    EXPECT_EQ(telnet.height, 24);
}

TEST_F(VtyTelnet, SubNegotiationIsCapped) {
    // A complete size payload followed by 100000 padding bytes: only a bounded prefix is kept, and
    // the size still decodes from it once SE arrives.
    std::string sb = std::string("\xff\xfa\x1f\x00\x50\x00\x30", 7) + std::string(100000, 'x');
    feed(sb);
    EXPECT_LE(telnet.sb_buf->total, static_cast<uint32_t>(VTY_SB_MAX));
    feed(
        std::string("\xff\xf0"
                    "a",
                    3));
    EXPECT_EQ(telnet.width, 0x50);
    EXPECT_EQ(telnet.height, 0x30);
    // The key after SE reaches the line, so the parser is back in data state.
    EXPECT_EQ(line(), "a");
}

// Text the server sends: line ends as CR LF, data bytes 255 doubled on a
// telnet session only.
TEST(VtyTelnetOut, TextInTelnetForm) {
    struct {
        std::string text;
        int telnet;
        std::string out;
    } cases[] = {
        {"a\nb", 1, "a\r\nb"},       {"line\n", 1, "line\r\n"},     {"\n", 1, "\r\n"},
        {"line\r\n", 1, "line\r\n"}, {"a\r\nb\n", 1, "a\r\nb\r\n"}, {"\n\n", 0, "\r\n\r\n"},
        {"x\xffy", 1, "x\xff\xffy"}, {"x\xffy", 0, "x\xffy"},       {"", 1, ""},
    };
    // with and without room after the text to mend a line end in place
    for (const auto &c : cases) {
        for (size_t extra : {0, 1}) {
            buffer *b = buffer_new(4);
            // The leading byte checks that output is appended after data already queued.
            buffer_write(b, "<", 1);
            std::string text = c.text + std::string(extra, '\0');
            // The fourth argument is the full string size, so any trailing NUL is room, not text;
            // the result must equal the output length.
            EXPECT_EQ(vty_telnet_write(b, text.data(), c.text.size(), text.size(), c.telnet),
                      c.out.size());
            EXPECT_EQ(vty_fixture::unsent(b), "<" + c.out) << c.text << " " << extra;
            buffer_free(b);
        }
    }
}

}  // namespace
