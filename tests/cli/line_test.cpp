/*
 * Exercises the line record that carries command text to a daemon and its reply back: encoding and
 * decoding of the 32-byte header, framing by the length word, and line_parser, which runs the text
 * through a small command tree and turns parse and handler results into a reply code and text.
 * Handlers record the context they were given in seen and return next_result, so a test sets
 * next_result or next_index before run() and inspects seen, rec and session afterwards. The tree
 * is built once and shared; SetUp resets the globals, the record and the recorder state for each
 * test.
 */
#include "lib/cli/line.h"
#include "lib/core/modbmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/omu_confses.h"
#include "lib/core/lib.h"

namespace {

// What the last handler saw.
struct Seen {
    // A copy of the handler's context, so its fields stay readable after line_parser returns.
    cli_ctx ctx;
    std::vector<std::string> argv;
    int calls = 0;
};
Seen seen;
// Result the next handler returns and, when non-null, the object it enters.
int next_result = 0;
void *next_index = nullptr;

// Records each call; when next_index is set it changes the context's object pair and mode, letting
// the session test see what line_parser copies back.
int record_handler(cli_ctx *ctx, int argc, char **argv) {
    seen.ctx = *ctx;
    seen.argv.assign(argv, argv + argc);
    seen.calls++;
    if (next_index) {
        ctx->index = next_index;
        ctx->index_sub = reinterpret_cast<void *>(7);
        ctx->mode = 99;  // the session keeps the context's mode
    }
    return next_result;
}

// Prints 700 characters in one call, more than a reply's 624-character text can hold.
int print_long(cli_ctx *ctx, int, char **) {
    std::string s(700, 'x');
    cli_out(ctx, "%s", s.c_str());
    return 0;
}

// Prints in two calls, so the reply's text shows which output is kept.
int print_two(cli_ctx *ctx, int, char **) {
    cli_out(ctx, "first line\n");
    cli_out(ctx, "second %d\n", 2);
    return 0;
}

// Each help array has one entry per word of the command it serves, ended by null.
const char *help1[] = {"a", nullptr};
const char *help2[] = {"a", "b", nullptr};
cli_element cmd_hostname = CLI_ELEMENT("hostname WORD", record_handler, help2);
cli_element cmd_long = CLI_ELEMENT("show long", print_long, help2);
cli_element cmd_two = CLI_ELEMENT("show two", print_two, help2);
cli_element cmd_secret = CLI_ELEMENT("secret", record_handler, help1);
cli_element cmd_line = CLI_ELEMENT("echo .LINE", record_handler, help2);

// The tests only compare this pointer and never dereference it.
struct kva_vr *const kVr = reinterpret_cast<struct kva_vr *>(0x1234);

class Line : public ::testing::Test {
  protected:
    void SetUp() override {
        // Built once by the static initialiser and shared by every test; secret is installed at
        // privilege 15 and the rest at 1.
        static cli_tree *tree = [] {
            cli_tree *t = cli_tree_new();
            cli_install_gen(t, CLI_MODE_CONFIG, 1, 0, &cmd_hostname);
            cli_install_gen(t, CLI_MODE_EXEC, 1, 0, &cmd_long);
            cli_install_gen(t, CLI_MODE_EXEC, 1, 0, &cmd_two);
            cli_install_gen(t, CLI_MODE_EXEC, 15, 0, &cmd_secret);
            cli_install_gen(t, CLI_MODE_EXEC, 1, 0, &cmd_line);
            return t;
        }();
        // Zeroing lg and rec for each test keeps one test's decoded fields or text from reaching
        // the next.
        memset(&lg, 0, sizeof lg);
        lg.module_id = MODULE_ID_TESK;
        lg.cli_tree = tree;
        memset(&rec, 0, sizeof rec);
        rec.lg = &lg;
        rec.vr = kVr;
        seen = Seen{};
        next_result = 0;
        next_index = nullptr;
    }

    // Runs text at mode and privilege, as a received record would.
    void run(const char *text, int mode, int privilege = 1, uint8_t code = 2) {
        // The text goes into the record's own area, where line_parser also writes the reply; code
        // defaults to 2, the code command records carry in these tests.
        strcpy(line_text_area(&rec), text);
        rec.text = line_text_area(&rec);
        rec.mode = static_cast<uint8_t>(mode);
        rec.privilege = static_cast<uint8_t>(privilege);
        rec.code = code;
        // line_parser answers 0 in every case here; the outcome shows in rec.code and rec.text.
        EXPECT_EQ(line_parser(&rec, &session), 0);
    }

    lib_globals lg;
    line_record rec;
    omu_confses session{};
};

// The encoded bytes, rec.length of them from the start of the buffer.
std::vector<uint8_t> wire(line_record &r) {
    return std::vector<uint8_t>(r.buf, r.buf + r.length);
}

// A register record with no text is a bare 32-byte header: length word 0x0020, module 30's bit
// 0x40 in byte 4 of the module map, and LINE_CODE_REGISTER in byte 16.
TEST_F(Line, RegistrationOfModule30) {
    rec.pm = modbmap_id2bit(30);
    rec.code = LINE_CODE_REGISTER;
    rec.text = nullptr;
    line_header_encode(&rec);
    EXPECT_EQ(wire(rec),
              (std::vector<uint8_t>{0x00, 0x20, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    5,    0,    0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Every field gets a distinct value so misplaced bytes show: fields are big-endian, module 70
// lands as 0x40 in byte 15, code, mode and privilege fill bytes 16, 18 and 19, router id, word4
// and pid (4242 = 0x1092) fill 20-31, and the text with its NUL follows, giving 32 + 12 = 44.
TEST_F(Line, HeaderRoundTrip) {
    rec.word2 = 0xa1b2;
    rec.pm = modbmap_id2bit(70);
    rec.code = 11;
    rec.mode = 5;
    rec.privilege = 15;
    rec.vr_id = 0x01020304;
    rec.word4 = 0xdeadbeef;
    rec.pid = 4242;
    strcpy(line_text_area(&rec), "hostname r1");
    rec.text = line_text_area(&rec);
    line_header_encode(&rec);
    EXPECT_EQ(rec.length, 32 + 12);
    EXPECT_EQ(wire(rec),
              (std::vector<uint8_t>{0x00, 0x2c, 0xa1, 0xb2, 0,    0,    0,   0,   0,    0,    0,
                                    0,    0,    0,    0,    0x40, 11,   0,   5,   15,   1,    2,
                                    3,    4,    0xde, 0xad, 0xbe, 0xef, 0,   0,   0x10, 0x92, 'h',
                                    'o',  's',  't',  'n',  'a',  'm',  'e', ' ', 'r',  '1',  0}));
    line_record back{};
    back.lg = &lg;
    memcpy(back.buf, rec.buf, sizeof rec.buf);
    // Decoding returns the header size and restores each field; module 70 comes back as bmap[2] =
    // 0x40.
    EXPECT_EQ(line_header_decode(&back), 32);
    EXPECT_EQ(back.length, 44);
    EXPECT_EQ(back.word2, 0xa1b2);
    EXPECT_EQ(back.pm.bmap[2], 0x40u);
    EXPECT_EQ(back.code, 11);
    EXPECT_EQ(back.mode, 5);
    EXPECT_EQ(back.privilege, 15);
    EXPECT_EQ(back.vr_id, 0x01020304u);
    EXPECT_EQ(back.word4, 0xdeadbeefu);
    EXPECT_EQ(back.pid, 4242u);
    EXPECT_STREQ(back.text, "hostname r1");

    // A header-only record has an empty text, whatever the area held.
    back.buf[1] = 32;
    line_header_decode(&back);
    EXPECT_STREQ(back.text, "");
}

// Bytes 0-1 claim a header-only record. A privilege byte of 200 is cut to 16 and 3 passes as is;
// in MODULE_ID_OMU the decoded byte is ignored and the record's privilege stays 9.
TEST_F(Line, PrivilegeIsClampedAndKeptInTheManagementModule) {
    rec.buf[1] = 32;
    rec.buf[19] = 200;
    line_header_decode(&rec);
    EXPECT_EQ(rec.privilege, 16);
    rec.buf[19] = 3;
    line_header_decode(&rec);
    EXPECT_EQ(rec.privilege, 3);
    lg.module_id = MODULE_ID_OMU;
    rec.privilege = 9;
    rec.buf[19] = 15;
    line_header_decode(&rec);
    EXPECT_EQ(rec.privilege, 9);
}

// line_record_get answers 0 while the header or body is short, -1 for a length below 32 or above
// 657, and the length otherwise; with 40 bytes for a 34-byte record only 34 are claimed.
TEST(LineRecordGet, FramesByTheLengthWord) {
    // `have` bytes received, of which the first two say `length`.
    struct {
        size_t have;
        uint16_t length;
        int whole;
    } cases[] = {
        {0, 0, 0},         {31, 0x20, 0},  // the header is not whole yet
        {32, 0, -1},       {32, 31, -1},    {32, 658, -1},
        {700, 0xffff, -1}, {32, 32, 32},    {40, 34, 34},  // what follows is the next record's
        {600, 657, 0},     {657, 657, 657},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes(c.have + 2, 0xee);
        bytes[0] = static_cast<uint8_t>(c.length >> 8);
        bytes[1] = static_cast<uint8_t>(c.length);
        EXPECT_EQ(line_record_get(bytes.data(), c.have), c.whole) << c.have << " " << c.length;
    }
}

// The longest text fits: 624 characters and a NUL after the 32-byte header make 657, 0x0291 in the
// length word, with the NUL as the last byte.
TEST_F(Line, LongestCommandMakesTheLongestRecord) {
    std::string cmd = "echo " + std::string(619, 'a');
    ASSERT_EQ(cmd.size(), 624u);
    strcpy(line_text_area(&rec), cmd.c_str());
    rec.text = line_text_area(&rec);
    line_header_encode(&rec);
    EXPECT_EQ(rec.length, 657);
    EXPECT_EQ(rec.buf[0], 0x02);
    EXPECT_EQ(rec.buf[1], 0x91);
    EXPECT_EQ(rec.buf[656], 0);
}

// Output longer than the text area is cut to 624 characters, making the reply the longest record;
// with several outputs only the last is kept.
TEST_F(Line, ReplyCarriesTheLastOutputCutTo624) {
    run("show long", CLI_MODE_EXEC);
    EXPECT_EQ(rec.code, 0);
    EXPECT_EQ(std::string(rec.text), std::string(624, 'x'));
    line_header_encode(&rec);
    EXPECT_EQ(rec.length, 657);

    run("show two", CLI_MODE_EXEC);
    EXPECT_STREQ(rec.text, "second 2\n");
}

TEST_F(Line, ParseResultsBecomeCodes) {
    // Unknown: the text is replaced, the code stays.
    run("bogus words", CLI_MODE_EXEC, 1, 11);
    EXPECT_STREQ(rec.text, "% No such command\n");
    EXPECT_EQ(rec.code, 11);
    // Above the record's privilege: no such command either.
    run("secret", CLI_MODE_EXEC, 1, 2);
    EXPECT_STREQ(rec.text, "% No such command\n");
    EXPECT_EQ(seen.calls, 0);
    // Incomplete: code 1, the line goes back.
    run("hostname", CLI_MODE_CONFIG);
    EXPECT_EQ(rec.code, 1);
    EXPECT_STREQ(rec.text, "hostname");
    EXPECT_EQ(seen.calls, 0);

    // Handler results map to codes 0 to 0, 1 to 1, 2 to 4, 3 to 3, and anything else, here -1 and
    // 7, to 1.
    struct {
        int handler;
        int code;
    } cases[] = {{0, 0}, {1, 1}, {2, 4}, {3, 3}, {-1, 1}, {7, 1}};
    for (const auto &c : cases) {
        next_result = c.handler;
        run("hostname r1", CLI_MODE_CONFIG);
        EXPECT_EQ(rec.code, c.code) << c.handler;
        // Nothing printed: the reply carries the command itself.
        EXPECT_STREQ(rec.text, "hostname r1");
    }
}

// What the command core sets is its own test's (cli_exec_test.cpp); the
// line brings its record, its output and the session's object pair.
TEST_F(Line, HandlerContextAndSessionPair) {
    session.index = reinterpret_cast<void *>(0x55);
    session.mode = 5;
    // The context carries the record's privilege, the record as owner, line_out with the record's
    // ctx as argument, the record's router and the session's index.
    run("secret", CLI_MODE_EXEC, 16);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.ctx.privilege, 16);
    EXPECT_EQ(seen.ctx.owner, &rec);
    EXPECT_EQ(seen.ctx.out, line_out);
    EXPECT_EQ(seen.ctx.out_arg, &rec.ctx);
    EXPECT_EQ(seen.ctx.vr, kVr);
    EXPECT_EQ(seen.ctx.index, reinterpret_cast<void *>(0x55));

    // Success takes the pair and the mode back; a failure leaves them.
    next_index = reinterpret_cast<void *>(0x66);
    next_result = 1;
    // A failing handler's index change is not copied to the session.
    run("hostname r2", CLI_MODE_CONFIG);
    EXPECT_EQ(session.index, reinterpret_cast<void *>(0x55));
    next_result = 0;
    // On success the index, index_sub and mode 99 the handler set all reach the session; argv
    // holds only the WORD argument.
    run("hostname r2", CLI_MODE_CONFIG);
    EXPECT_EQ(seen.argv, std::vector<std::string>{"r2"});
    EXPECT_EQ(session.index, reinterpret_cast<void *>(0x66));
    EXPECT_EQ(session.index_sub, reinterpret_cast<void *>(7));
    EXPECT_EQ(session.mode, 99);
}

// A null record gives code 1. line_error_out formats into the record's text and returns its
// length, 8 for % bad 5 and the newline, since %% prints one %.
TEST_F(Line, ReplyCode) {
    EXPECT_EQ(line_reply_code_get(nullptr), 1);
    rec.code = 4;
    EXPECT_EQ(line_reply_code_get(&rec), 4);
    EXPECT_EQ(line_error_out(&rec, "%% bad %d\n", 5), 8);
    EXPECT_STREQ(rec.text, "% bad 5\n");
}

}  // namespace
