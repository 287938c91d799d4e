/*
 * Exercises the line editor alone through the Editor fixture, with no session or socket. Bytes go
 * in through feed, which loops over vty_input_feed until every byte is taken. Each test then
 * checks the line, the cursor, the echoed bytes or the actions handed back. One table of single
 * keys runs as a parameterised suite. Other tests cover escape sequences split across feeds, the
 * redraw size on long lines, the actions left to the owner under the login, secret and paused
 * flags, the echo bound, history, and vty_lcd.
 */
#include "lib/cli/vty_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/core/buffer.h"
#include "tests/cli/vty_fixture.h"

namespace {

using VtyEdit = vty_fixture::Editor;

// ---- keys ----

struct KeyCase {
    // Makes gtest print just the case name when a case fails, instead of a byte dump of the
    // struct.
    friend void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }
    const char *name;
    const char *before;
    int cursor;
    std::string keys;
    const char *after;
    int cursor_after;
    std::string echo;
};

// Each row gives the starting line and cursor, the keys, the expected line and cursor, and the
// exact echo. For example, del_mid on "abc" with the cursor at 2 removes 'b' and echoes one
// backspace. It then rewrites the rest "c" plus a blank over the old last character, and ends with
// two backspaces back to cursor 1.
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

class VtyEditKeys : public VtyEdit, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(VtyEditKeys, EditsLineAndEchoes) {
    const KeyCase &c = GetParam();
    set_line(c.before, c.cursor);
    ASSERT_EQ(ed.cursor, c.cursor);
    feed(c.keys);
    EXPECT_EQ(line(), c.after);
    EXPECT_EQ(ed.cursor, c.cursor_after);
    EXPECT_EQ(output(), c.echo);
    // After every edit the byte past the end must be NUL, so the line stays usable as a C string.
    EXPECT_EQ(ed.line[ed.length], '\0');
}

// The generator turns each row's name into the test name, so names must stay unique and
// identifier-like.
INSTANTIATE_TEST_SUITE_P(Table, VtyEditKeys, ::testing::ValuesIn(kKeys),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Each byte comes in its own feed call, so the escape state has to persist between calls. The
// later 'x' landing before 'c' shows the three bytes were taken as a cursor move, not inserted.
TEST_F(VtyEdit, EscapeSequenceSplitAcrossReads) {
    set_line("abc", 3);
    feed("\x1b");
    feed("[");
    feed("D");
    EXPECT_EQ(ed.cursor, 2);
    feed("x");
    EXPECT_EQ(line(), "abxc");
}

// A word goes in one redraw of the line's rest, not one per character.
TEST_F(VtyEdit, DeletingALongWordRedrawsOnce) {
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
        vty_clear_buf(&ed);
        // A cursor of 0 puts the word ahead of the cursor for the forward delete; 60000 puts it
        // right behind the cursor for the two backward deletes.
        set_line(std::string(60000, 'x') + " tail", c.cursor);
        EXPECT_TRUE(feed(c.keys).empty()) << c.name;
        EXPECT_EQ(line(), " tail") << c.name;
        EXPECT_EQ(ed.cursor, 0) << c.name;
        // One redraw of the rest costs a few bytes per character, under 4 per character of the
        // line. A redraw per deleted character would grow quadratically and far exceed this.
        EXPECT_LT(output().size(), 4u * 60000) << c.name;
    }
}

// ---- what the editor hands back ----

// Keys the editor cannot handle alone end the feed with an action; the
// state the owner set decides which.
TEST_F(VtyEdit, KeysThatNeedTheOwnerEndTheFeed) {
    struct {
        const char *name;
        uint8_t login, secret, paused;
        std::string keys;
        std::vector<int> actions;
        const char *line;
    } cases[] = {
        {"enter", 0, 0, 0, "ab\rcd", {VTY_INPUT_EXECUTE}, "abcd"},
        {"crlf_is_one_enter", 0, 0, 0, "\r\n\n\r", {VTY_INPUT_EXECUTE, VTY_INPUT_EXECUTE}, ""},
        {"help", 0, 0, 0, "a?", {VTY_INPUT_HELP}, "a"},
        {"help_at_login_is_a_character", 1, 0, 0, "a?", {}, "a?"},
        {"tab", 0, 0, 0, "a\t", {VTY_INPUT_COMPLETE}, "a"},
        {"tab_at_login_does_nothing", 1, 1, 0, "a\t", {}, "a"},
        {"ctrl_c_ctrl_z", 0, 0, 0, "\x03\x1a", {VTY_INPUT_END_CONFIG, VTY_INPUT_END_CONFIG}, ""},
        {"ctrl_d_on_an_empty_line", 0, 0, 0, "\x04", {VTY_INPUT_EXIT_MODE}, ""},
        {"ctrl_d_at_login", 1, 0, 0, "\x04", {}, ""},
        {"ctrl_d_in_a_password", 1, 1, 0, "a\x02\x04", {}, "a"},
        {"paused_keys",
         0,
         0,
         1,
         "x q\rQ\x03",
         {VTY_INPUT_STOP, VTY_INPUT_STOP, VTY_INPUT_STOP},
         ""},
    };
    // vty_clear_buf empties the line between cases, and all three flags are set anew, so no case
    // inherits another's state.
    for (const auto &c : cases) {
        vty_clear_buf(&ed);
        ed.login = c.login;
        ed.secret = c.secret;
        ed.paused = c.paused;
        EXPECT_EQ(feed(c.keys), c.actions) << c.name;
        EXPECT_EQ(line(), c.line) << c.name;
    }
}

// Echo piles up before anything is sent: past the owner's bound the feed
// stops, however many keys are left.
TEST_F(VtyEdit, EchoPastTheBoundEndsTheFeed) {
    // Leaves 60000 characters before the cursor and discards their echo, so the buffer's total
    // starts from zero.
    feed(std::string(60000, 'x'));
    output();
    ed.out_max = 1 << 20;
    // The first key moves to the start. Each 'y' inserted there rewrites the 60000 characters
    // behind it and backs over them, about 120000 bytes per key. The 1 MiB bound is therefore
    // passed after about nine of the 200.
    std::string keys = "\x01" + std::string(200, 'y');
    size_t taken = 0;
    int action = vty_input_feed(&telnet, &ed, reinterpret_cast<const uint8_t *>(keys.data()),
                                keys.size(), &taken);
    EXPECT_EQ(action, VTY_INPUT_CLOSE);
    EXPECT_LT(taken, keys.size());
    // The overshoot past out_max may be at most about two line lengths of echo, the line being up
    // to 60200 characters.
    EXPECT_LE(out->total, static_cast<uint32_t>(ed.out_max + 2 * 60200));
}

// ---- history ----

TEST_F(VtyEdit, HistoryStoresRepeatsOnceAndBrowses) {
    for (const char *l : {"count", "count", "shutdown"}) {
        record(l);
    }
    // The repeated "count" is stored once, so two slots are used and the next entry goes to index
    // 2.
    EXPECT_EQ(ed.hist_next, 2);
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
    // The shown line "shutdown" is eight characters, so loading erases it with eight backspaces,
    // eight blanks and eight backspaces before writing the entry.
    EXPECT_EQ(output(),
              std::string(8, '\b') + std::string(8, ' ') + std::string(8, '\b') + "count");
    // Ctrl-C starts browsing from the newest again.
    feed("\x03\x10");
    EXPECT_EQ(line(), "shutdown");
}

TEST_F(VtyEdit, HistoryWrapsAfterTwentyEntries) {
    for (int i = 1; i <= 21; i++) {
        record("c" + std::to_string(i));
    }
    // The 21st record overwrote c1, so no slot may still hold it.
    for (int i = 0; i < VTY_MAXHIST; i++) {
        ASSERT_NE(ed.history[i], nullptr);
        EXPECT_STRNE(ed.history[i], "c1");
    }
    // Browsing stops at the oldest of the 19 entries "show history" lists
    // and at the newest, without wrapping round.
    for (int i = 0; i < 30; i++) {
        // Thirty steps back, more than there are slots, show that browsing stops rather than
        // wrapping.
        feed("\x10");
    }
    EXPECT_EQ(line(), "c3");
    for (int i = 0; i < 30; i++) {
        feed("\x0e");
    }
    EXPECT_EQ(line(), "c21");
}

// An empty line is not recorded, and with hist_on cleared neither is a real one. The first slot
// therefore stays empty and browsing back leaves the line empty.
TEST_F(VtyEdit, HistoryKeepsNothingWhenOffOrEmpty) {
    record("");
    ed.hist_on = 0;
    record("count");
    EXPECT_EQ(ed.history[0], nullptr);
    feed("\x10");
    EXPECT_EQ(line(), "");
}

// vty_lcd gives the length of the common prefix of a NULL-terminated list; a single word, an empty
// list or a NULL list give 0. For clock, clients and cl it is 2.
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

}  // namespace
