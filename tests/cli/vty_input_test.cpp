#include "lib/cli/vty_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/cli/cli_mode.h"
#include "lib/cli/host.h"
#include "lib/cli/host_cli.h"
#include "lib/cli/vty.h"
#include "lib/core/buffer.h"
#include "lib/core/lib.h"
#include "lib/core/prefix.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "tests/support/sandbox.h"

namespace vty_input_t {
namespace {

// A mode of its own for the test commands, so completion sees only them.
constexpr int kMode = 150;

int runs = 0;
int count_func(cli_ctx *, int, char **) {
    runs++;
    return 0;
}
int quiet_func(cli_ctx *, int, char **) {
    return 0;
}
// A report longer than the session's output bound.
int report_func(cli_ctx *ctx, int, char **) {
    std::string row(99, 'r');
    for (int i = 0; i < VTY_OUTPUT_MAX / 100 + 1000; i++) {
        cli_out(ctx, "%s\n", row.c_str());
    }
    return 0;
}
const char *help1[] = {"h", nullptr};
const char *help2[] = {"h", "h", nullptr};
cli_element count_cmd = CLI_ELEMENT("count", count_func, help1);
cli_element shutdown_cmd = CLI_ELEMENT("shutdown", quiet_func, help1);
cli_element show_clock_cmd = CLI_ELEMENT("show clock", quiet_func, help2);
cli_element show_clients_cmd = CLI_ELEMENT("show clients", quiet_func, help2);
cli_element report_cmd = CLI_ELEMENT("report", report_func, help1);

class VtyInput : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        runs = 0;
        lg = lib_create("korvi");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        lg->module_id = 30;
        ASSERT_EQ(host_vty_init(lg), 0);
        for (cli_element *cel :
             {&count_cmd, &shutdown_cmd, &show_clock_cmd, &show_clients_cmd, &report_cmd}) {
            cli_install_gen(lg->cli_tree, kMode, CLI_PRIV_USER, 0, cel);
        }
        cli_install_gen(lg->cli_tree, CLI_MODE_EXEC, CLI_PRIV_USER, 0, &count_cmd);
        cli_sort(lg->cli_tree);
        pvr = kva_vr_get_privileged(lg);
        v = session(kMode);
    }
    void TearDown() override {
        if (v != nullptr) {
            vty_close(v);
        }
        if (lg != nullptr) {
            lib_stop(lg);
        }
    }

    // A session as the server makes one, without a socket.
    vty *session(int mode) {
        vty *s = vty_new(lg);
        s->server = lg->vty_server;
        s->type = VTY_TERM;
        s->ctx.vr = pvr;
        s->ctx.tree = lg->cli_tree;
        s->ctx.mode = mode;
        s->ctx.privilege = CLI_PRIV_PVR_ADMIN;
        s->sb_buf = buffer_new(VTY_OBUF_BLOCK);
        s->lines = -1;
        return s;
    }

    // Everything the session has queued for its terminal since the last call.
    std::string output() {
        std::string s;
        for (buffer_data *d = v->obuf->head; d != nullptr; d = d->next) {
            s.append(reinterpret_cast<const char *>(d->data) + d->sp, d->cp - d->sp);
        }
        buffer_reset(v->obuf);
        return s;
    }
    void feed(const std::string &bytes) {
        vty_read_process(v, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    // Sets the line and the cursor without echo.
    void set_line(const std::string &text, int cursor) {
        feed(text);
        while (v->cursor > cursor) {
            vty_cursor_left(v);
        }
        output();
    }
    // What Enter does to the history: the line is recorded, then cleared.
    void record(const std::string &text) {
        vty_clear_buf(v);
        feed(text);
        vty_hist_add(v);
        vty_clear_buf(v);
    }
    std::string line() const { return std::string(v->line, v->length); }
    std::string prompt() { return host_prompt(pvr->host, &v->ctx); }
    size_t count_of(const std::string &hay, const std::string &needle) {
        size_t n = 0;
        for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
            n++;
        }
        return n;
    }

    lib_globals *lg = nullptr;
    kva_vr *pvr = nullptr;
    vty *v = nullptr;
};

// ---- keys ----

struct KeyCase {
    friend void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    const char *before;
    int cursor;
    std::string keys;
    const char *after;
    int cursor_after;
    std::string echo;
};

const KeyCase kKeys[] = {
    {"type", "", 0, "abc", "abc", 3, "abc"},
    {"insert_mid", "abd", 2, "c", "abcd", 3, "cd\b"},
    {"ctrl_a", "abc", 3, "\x01", "abc", 0, "\b\b\b"},
    {"ctrl_b_ctrl_f", "abc", 3, "\x02\x02\x06", "abc", 2, "\b\bb"},
    {"ctrl_e", "abc", 0, "\x05", "abc", 3, "abc"},
    {"ctrl_f_at_end", "abc", 3, "\x06", "abc", 3, ""},
    {"ctrl_b_at_start", "abc", 0, "\x02", "abc", 0, ""},
    {"backspace_end", "abc", 3, "\x08", "ab", 2, "\b \b"},
    {"del_mid", "abc", 2, "\x7f", "ac", 1, "\bc \b\b"},
    {"backspace_start", "abc", 0, "\x08", "abc", 0, ""},
    {"ctrl_d_mid", "abc", 1, "\x04", "ac", 1, "c \b\b"},
    {"ctrl_d_at_end", "abc", 3, "\x04", "abc", 3, ""},
    {"ctrl_k", "abcd", 1, "\x0b", "a", 1, "   \b\b\b"},
    {"ctrl_u", "abc", 2, "\x15", "", 0, "\b\b   \b\b\b"},
    {"ctrl_w", "show ip  ", 9, "\x17", "show ", 5, "\b\b\b\b    \b\b\b\b"},
    {"ctrl_t_end", "ab", 2, "\x14", "ba", 2, "\b\bba"},
    {"ctrl_t_mid", "abc", 1, "\x14", "bac", 2, "\bba"},
    {"ctrl_t_start", "abc", 0, "\x14", "abc", 0, ""},
    {"esc_b", "show ip  ", 9,
     "\x1b"
     "b",
     "show ip  ", 5, "\b\b\b\b"},
    {"esc_f", "show ip", 0,
     "\x1b"
     "f",
     "show ip", 5, "show "},
    {"esc_d", "show  ip x", 4,
     "\x1b"
     "d",
     "show x", 4, " x    \b\b\b\b\b\b"},
    {"esc_backspace", "show ip", 7, "\x1b\x7f", "show ", 5, "\b\b  \b\b"},
    {"arrow_left_right", "abc", 3, "\x1b[D\x1b[D\x1b[C", "abc", 2, "\b\bb"},
    {"esc_other_ends", "abc", 3, "\x1bxy", "abcy", 4, "y"},
    {"esc_bracket_other_ends", "abc", 3, "\x1b[xy", "abcy", 4, "y"},
    {"ignored_bytes", "", 0, std::string("\x07\x80\xfe\x00z", 5), "z", 1, "z"},
};

class VtyInputKeys : public VtyInput, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(VtyInputKeys, EditsLineAndEchoes) {
    const KeyCase &c = GetParam();
    set_line(c.before, c.cursor);
    ASSERT_EQ(v->cursor, c.cursor);
    feed(c.keys);
    EXPECT_EQ(line(), c.after);
    EXPECT_EQ(v->cursor, c.cursor_after);
    EXPECT_EQ(output(), c.echo);
    EXPECT_EQ(v->line[v->length], '\0');
}

INSTANTIATE_TEST_SUITE_P(Table, VtyInputKeys, ::testing::ValuesIn(kKeys),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(VtyInput, EscapeSequenceSplitAcrossReads) {
    set_line("abc", 3);
    feed("\x1b");
    feed("[");
    feed("D");
    EXPECT_EQ(v->cursor, 2);
    feed("x");
    EXPECT_EQ(line(), "abxc");
}

// ---- Enter ----

TEST_F(VtyInput, EnterPairsInOneReadRunOnce) {
    for (const std::string &keys :
         {std::string("count\r\n"), std::string("count\n\r"), std::string("count\r\0", 7)}) {
        runs = 0;
        output();
        feed(keys);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(count_of(output(), prompt()), 1u);
    }
}

TEST_F(VtyInput, EnterPairSplitAcrossReadsRunsTwice) {
    feed("count\r");
    feed("\n");
    EXPECT_EQ(runs, 1);
    // The second Enter is an empty line: one more prompt.
    EXPECT_EQ(output(), "count\r\n" + prompt() + "\r\n" + prompt());
    EXPECT_EQ(v->length, 0);
}

TEST_F(VtyInput, TwoLinesInOneReadRunBoth) {
    feed("count\r\ncount\r\n");
    EXPECT_EQ(runs, 2);
}

// A line that ends the session ends the read: what follows is not run.
TEST_F(VtyInput, NothingRunsAfterTheSessionCloses) {
    v->ctx.mode = CLI_MODE_EXEC;
    feed(
        "\x04"
        "count\r\n");
    EXPECT_EQ(v->ctx.status, CLI_STATUS_CLOSE);
    EXPECT_EQ(runs, 0);
}

// ---- telnet ----

struct TelnetCase {
    friend void PrintTo(const TelnetCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    std::vector<std::string> reads;
    const char *line;
};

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

class VtyInputTelnet : public VtyInput, public ::testing::WithParamInterface<TelnetCase> {};

TEST_P(VtyInputTelnet, StripsCommands) {
    for (const std::string &r : GetParam().reads) {
        feed(r);
    }
    EXPECT_EQ(line(), GetParam().line);
    EXPECT_EQ(v->iac, VTY_IAC_NONE);
    EXPECT_EQ(v->in_sb, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, VtyInputTelnet, ::testing::ValuesIn(kTelnet),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(VtyInput, WindowSizeTakesLowBytes) {
    // 300 columns, 40 rows; the pair of CR LF bytes inside stays data.
    const std::string naws("\xff\xfa\x1f\x01\x2c\x00\x28\xff\xf0", 9);
    feed(naws + "ab");
    EXPECT_EQ(v->width, 44);
    EXPECT_EQ(v->height, 40);
    EXPECT_EQ(line(), "ab");
    feed(std::string("\xff\xfa\x1f\x00\x0d\x0a\x00\xff\xf0", 9));
    EXPECT_EQ(v->width, 13);
    EXPECT_EQ(v->height, 0);
    // A doubled IAC is one 255 byte of data.
    feed(std::string("\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0", 10));
    EXPECT_EQ(v->width, 255);
    EXPECT_EQ(v->height, 24);
    // Short or foreign sub-negotiations leave the size alone.
    feed(std::string("\xff\xfa\x1f\x00\x50\xff\xf0\xff\xfa\x18\x00\x50\x00\x50\xff\xf0", 16));
    EXPECT_EQ(v->width, 255);
    EXPECT_EQ(v->height, 24);
}

// A resize changes the window height only: a terminal length the operator
// set stays, 0 (no paging) included; -1 follows the height.
TEST_F(VtyInput, WindowSizeKeepsTerminalLength) {
    const std::string naws("\xff\xfa\x1f\x00\x50\x00\x30\xff\xf0", 9);
    for (int lines : {-1, 0, 24}) {
        v->lines = lines;
        feed(naws);
        EXPECT_EQ(v->lines, lines);
        EXPECT_EQ(v->height, 48);
    }
}

TEST_F(VtyInput, SubNegotiationIsCapped) {
    std::string sb = std::string("\xff\xfa\x1f\x00\x50\x00\x30", 7) + std::string(100000, 'x');
    feed(sb);
    EXPECT_LE(v->sb_buf->total, static_cast<uint32_t>(VTY_SB_MAX));
    feed(
        std::string("\xff\xf0"
                    "a",
                    3));
    EXPECT_EQ(v->width, 0x50);
    EXPECT_EQ(v->height, 0x30);
    EXPECT_EQ(line(), "a");
}

// ---- login dialogue ----

TEST_F(VtyInput, PasswordPromptTakesQuestionMarkAndTabSilently) {
    for (int mode : {CLI_MODE_AUTH, CLI_MODE_AUTH_ENABLE}) {
        v->ctx.mode = mode;
        vty_clear_buf(v);
        feed("se?cr\tet");
        EXPECT_EQ(line(), "se?cret") << mode;
        feed(
            "\x08\x08\x08"
            "ET");
        EXPECT_EQ(line(), "se?cET") << mode;
        EXPECT_EQ(output(), "") << mode;
    }
}

TEST_F(VtyInput, UserNamePromptEchoesQuestionMarkAndIgnoresTab) {
    v->ctx.mode = CLI_MODE_LOGIN;
    feed("sh\t?");
    EXPECT_EQ(line(), "sh?");
    EXPECT_EQ(output(), "sh?");
}

// Ctrl-D on an empty line leaves the mode as the mode's exit does, but
// never out of the login dialogue.
TEST_F(VtyInput, CtrlDOnEmptyLineLeavesTheMode) {
    struct {
        int mode;
        int mode_after;
        int status_after;
    } cases[] = {
        {CLI_MODE_CONFIG, CLI_MODE_EXEC, CLI_STATUS_NORMAL},
        {CLI_MODE_KEYCHAIN_KEY, CLI_MODE_KEYCHAIN, CLI_STATUS_NORMAL},
        {CLI_MODE_INTERFACE, CLI_MODE_CONFIG, CLI_STATUS_NORMAL},
        {CLI_MODE_EXEC, CLI_MODE_EXEC, CLI_STATUS_CLOSE},
        {CLI_MODE_LOGIN, CLI_MODE_LOGIN, CLI_STATUS_NORMAL},
        {CLI_MODE_AUTH, CLI_MODE_AUTH, CLI_STATUS_NORMAL},
        {CLI_MODE_AUTH_ENABLE, CLI_MODE_AUTH_ENABLE, CLI_STATUS_NORMAL},
    };
    for (const auto &c : cases) {
        v->ctx.mode = c.mode;
        v->ctx.status = CLI_STATUS_NORMAL;
        feed("\x04");
        EXPECT_EQ(v->ctx.mode, c.mode_after) << c.mode;
        EXPECT_EQ(v->ctx.status, c.status_after) << c.mode;
    }
}

TEST_F(VtyInput, LineIsCappedBeforeAndAfterLogin) {
    v->ctx.mode = CLI_MODE_AUTH;
    feed(std::string(20000, 'p'));
    EXPECT_EQ(v->length, VTY_LINE_MAX_LOGIN - 1);
    EXPECT_EQ(v->line_size, VTY_LINE_MAX_LOGIN);
    v->ctx.mode = kMode;
    vty_clear_buf(v);
    feed(std::string(100000, 'x'));
    EXPECT_EQ(v->length, VTY_LINE_MAX - 1);
    EXPECT_EQ(v->line_size, VTY_LINE_MAX);
    EXPECT_EQ(v->line[v->length], '\0');
    output();
    feed("\x08y");
    EXPECT_EQ(v->line[v->length - 1], 'y');
}

// Inserting before a long tail echoes the whole tail per key: a read of such
// keys may not pile up output without bound.
TEST_F(VtyInput, EchoPastTheOutputBoundClosesTheSession) {
    feed(std::string(60000, 'x'));
    output();
    feed("\x01" + std::string(200, 'y'));
    EXPECT_EQ(v->ctx.status, CLI_STATUS_CLOSE);
    EXPECT_LT(v->length, 60200);
    EXPECT_LE(v->obuf->total, static_cast<uint32_t>(VTY_OUTPUT_MAX + 2 * 60200));
}

// A command's report stops at the session's output bound and says so; the
// session stays, and a line typed after the report waits until the report
// has left.
TEST_F(VtyInput, ALongReportIsCutAtTheBoundAndTheNextLineWaits) {
    const std::string keys = "report\rcount\r";
    size_t taken = vty_read_process(v, reinterpret_cast<const uint8_t *>(keys.data()), keys.size());
    EXPECT_EQ(taken, std::string("report\r").size());
    EXPECT_NE(v->ctx.status, CLI_STATUS_CLOSE);
    EXPECT_EQ(runs, 0);
    std::string out = output();
    EXPECT_LE(out.size(), static_cast<size_t>(VTY_OUTPUT_MAX) + 200);
    const std::string cut = "\r\n% Output cut short: this terminal is not taking it.\r\n";
    EXPECT_EQ(out.substr(out.size() - cut.size() - prompt().size()), cut + prompt());
    feed(keys.substr(taken));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(output(), "count\r\n" + prompt());
}

// A word goes in one redraw of the line's rest, not one per character.
TEST_F(VtyInput, DeletingALongWordRedrawsOnce) {
    struct {
        const char *name;
        std::string keys;
        int cursor;
    } cases[] = {{"esc_d",
                  "\x1b"
                  "d",
                  0},
                 {"ctrl_w", "\x17", 60000},
                 {"esc_del", "\x1b\x7f", 60000}};
    for (const auto &c : cases) {
        vty_clear_buf(v);
        set_line(std::string(60000, 'x') + " tail", c.cursor);
        feed(c.keys);
        EXPECT_EQ(v->ctx.status, CLI_STATUS_NORMAL) << c.name;
        EXPECT_EQ(line(), " tail") << c.name;
        EXPECT_EQ(v->cursor, 0) << c.name;
        EXPECT_LT(output().size(), 4u * 60000) << c.name;
    }
}

// ---- Ctrl-C, Ctrl-Z ----

TEST_F(VtyInput, CtrlCAndCtrlZLeaveConfigurationModes) {
    struct {
        int mode;
        int mode_after;
    } cases[] = {{CLI_MODE_CONFIG, CLI_MODE_EXEC}, {CLI_MODE_INTERFACE, CLI_MODE_EXEC},
                 {CLI_MODE_VR, CLI_MODE_EXEC},     {8, CLI_MODE_EXEC},
                 {CLI_MODE_EXEC, CLI_MODE_EXEC},   {CLI_MODE_AUTH, CLI_MODE_AUTH}};
    for (const char *key : {"\x03", "\x1a"}) {
        for (const auto &c : cases) {
            v->ctx.mode = c.mode;
            feed("abc");
            output();
            feed(key);
            EXPECT_EQ(v->ctx.mode, c.mode_after) << c.mode;
            EXPECT_EQ(v->length, 0);
            EXPECT_EQ(output(), "\r\n" + prompt());
        }
    }
}

// ---- paging ----

TEST_F(VtyInput, PausedOutputStopsOnQ) {
    static int calls;
    static int status_seen;
    calls = 0;
    v->ctx.cont = [](cli_ctx *ctx) {
        calls++;
        status_seen = ctx->status;
        return 0;
    };
    set_line("ab", 2);
    v->ctx.status = CLI_STATUS_MORE;
    buffer_write(v->obuf, "page", 4);
    feed("x ");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(line(), "ab");
    feed("q");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(status_seen, CLI_STATUS_CLOSE);
    EXPECT_EQ(v->ctx.status, CLI_STATUS_MORE);
    EXPECT_EQ(output(), prompt() + "ab");
}

// ---- history ----

TEST_F(VtyInput, HistoryStoresRepeatsOnceAndBrowses) {
    for (const char *l : {"count", "count", "shutdown"}) {
        record(l);
    }
    EXPECT_EQ(v->hist_next, 2);
    feed("\x10");
    EXPECT_EQ(line(), "shutdown");
    feed("\x1b[A");
    EXPECT_EQ(line(), "count");
    output();
    feed("\x10");  // nothing older
    EXPECT_EQ(line(), "count");
    EXPECT_EQ(output(), "");
    feed("\x0e");
    EXPECT_EQ(line(), "shutdown");
    feed("\x1b[B");  // nothing newer
    EXPECT_EQ(line(), "shutdown");
    // Loading erases what was shown and shows the entry.
    output();
    feed("\x10");
    EXPECT_EQ(output(),
              std::string(8, '\b') + std::string(8, ' ') + std::string(8, '\b') + "count");
    // Ctrl-C starts browsing from the newest again.
    feed("\x03\x10");
    EXPECT_EQ(line(), "shutdown");
}

TEST_F(VtyInput, HistoryWrapsAfterTwentyEntries) {
    for (int i = 1; i <= 21; i++) {
        record("c" + std::to_string(i));
    }
    for (int i = 0; i < VTY_MAXHIST; i++) {
        ASSERT_NE(v->history[i], nullptr);
        EXPECT_STRNE(v->history[i], "c1");
    }
    // Browsing stops at the oldest of the 19 entries "show history" lists
    // and at the newest, without wrapping round.
    for (int i = 0; i < 30; i++) {
        feed("\x10");
    }
    EXPECT_EQ(line(), "c3");
    for (int i = 0; i < 30; i++) {
        feed("\x0e");
    }
    EXPECT_EQ(line(), "c21");
}

TEST_F(VtyInput, HistoryKeepsNothingWhenOffOrEmpty) {
    record("");
    v->hist_on = 0;
    record("count");
    EXPECT_EQ(v->history[0], nullptr);
    feed("\x10");
    EXPECT_EQ(line(), "");
}

// ---- completion and help ----

TEST_F(VtyInput, TabCompletesOneCandidate) {
    feed("shu");
    output();
    feed("\t");
    EXPECT_EQ(line(), "shutdown ");
    EXPECT_EQ(output(), "\r\n" + prompt() + "shu\b\b\bshutdown ");
}

TEST_F(VtyInput, TabCompletesCommonPrefix) {
    feed("show c");
    output();
    feed("\t");
    EXPECT_EQ(line(), "show cl");
    EXPECT_EQ(output(), "\r\n" + prompt() + "show c\bcl");
}

TEST_F(VtyInput, TabListsCandidatesWithoutProgress) {
    feed("show cl");
    output();
    feed("\t");
    EXPECT_EQ(line(), "show cl");
    EXPECT_EQ(output(), "\r\n" + prompt() + "show cl\b\bcl" + "\r\n" + "clients    clock      " +
                            "\r\n" + prompt() + "show cl");
}

TEST_F(VtyInput, TabWithoutCandidatesDoesNothing) {
    feed("xyz");
    output();
    feed("\t");
    EXPECT_EQ(line(), "xyz");
    EXPECT_EQ(output(), "");
}

TEST_F(VtyInput, QuestionMarkDescribesAndRedraws) {
    feed("show ");
    output();
    feed("?");
    std::string out = output();
    EXPECT_EQ(out.rfind("?\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("clients"), std::string::npos) << out;
    EXPECT_NE(out.find("clock"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - prompt().size() - 5), prompt() + "show ");
    EXPECT_EQ(line(), "show ");
}

TEST(VtyLcd, CommonPrefixOfCandidates) {
    struct {
        std::vector<const char *> words;
        int lcd;
    } cases[] = {
        {{}, 0},           {{"alone"}, 0},        {{"abc", "abd"}, 2},
        {{"abc", "x"}, 0}, {{"same", "same"}, 4}, {{"clock", "clients", "cl"}, 2},
    };
    for (auto &c : cases) {
        std::vector<char *> list;
        for (const char *w : c.words) {
            list.push_back(const_cast<char *>(w));
        }
        list.push_back(nullptr);
        EXPECT_EQ(vty_lcd(list.data()), c.lcd);
    }
    EXPECT_EQ(vty_lcd(nullptr), 0);
}

// ---- the read task ----

TEST_F(VtyInput, ReadTaskRunsLinesAndClosesAtEndOfFile) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // A peer on this machine, which needs no login.
    prefix *peer = prefix_new();
    ASSERT_EQ(str2prefix("127.0.0.1/32", peer), 1);
    vty *s = vty_create(lg, pvr, lg->vty_server, fds[0], nullptr, peer);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(vector_lookup_index(lg->vty_server->vtys, static_cast<uint32_t>(fds[0])), s);
    thread task{};
    task.arg = s;
    // A wake-up with nothing to read (the socket does not block) is no end.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    vty_read_cb(&task);
    ASSERT_EQ(vector_lookup_index(lg->vty_server->vtys, static_cast<uint32_t>(fds[0])), s);
    ASSERT_EQ(write(fds[1], "cou", 3), 3);
    vty_read_cb(&task);
    ASSERT_EQ(write(fds[1], "nt\r\n", 4), 4);
    vty_read_cb(&task);
    EXPECT_EQ(runs, 1);
    close(fds[1]);
    vty_read_cb(&task);
    EXPECT_EQ(vector_lookup_index(lg->vty_server->vtys, static_cast<uint32_t>(fds[0])), nullptr);
}

}  // namespace
}  // namespace vty_input_t
