/*
 * Tests cli_parse on the fixture tree: each line's result code, the arguments and output-modifier
 * arguments it stores, the element it lands on and the furthest position it reached. Most checks
 * run the same lines through the indexed keyword walk and the plain linear walk, switched by
 * cli_parse_index_set, and require the same outcome. The run helper copies each line into a
 * writable buffer, parses it, snapshots the tree's state into an Outcome and frees the arguments
 * so the next parse starts empty. Other tests drive the help walk, the single-word matchers and
 * the argument store directly.
 */
#include "lib/cli/cli_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/core/memory_types.h"
#include "lib/core/vector.h"
#include "pal/pal_memory.h"
#include "tests/cli/tree_fixture.h"

namespace {

// Joins argc strings with commas, so an empty argv gives "", and the expected args in the cases
// are written the same way.
std::string joined(char **argv, int argc) {
    std::string s;
    for (int i = 0; i < argc; i++) {
        s += (i ? "," : "") + std::string(argv[i]);
    }
    return s;
}

// Holds copies, because the tree's argv and mod_argv are freed right after; furthest is an offset
// into the parsed buffer, or -1 when the tree holds no furthest pointer, so outcomes from
// different buffers can be compared.
struct Outcome {
    int result;
    std::string args;
    std::string mod_args;
    const cli_element *cel;
    long furthest;
};

// cli_parse can write into the line (it cuts at a pipe and puts the "|" back on success), so the
// text goes into a NUL-terminated vector. The last argument 1 selects the command walk; the help
// tests pass 0. cel is read only on success with a leaf, and the arguments are freed before
// returning.
Outcome run(cli_tree *tree, int mode, int priv, const std::string &line) {
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    int r = cli_parse(tree, mode, static_cast<uint8_t>(priv), buf.data(), 1);
    Outcome o{r, joined(tree->argv, tree->argc), joined(tree->mod_argv, tree->mod_argc),
              (r == 0 && tree->leaf) ? tree->leaf->cel : nullptr,
              tree->furthest ? tree->furthest - buf.data() : -1};
    cli_free_arguments(tree);
    return o;
}

class Parse : public ::testing::Test {
  protected:
    void SetUp() override {
        tree = cli_tree_new();
        cli_fixture::install(tree);
    }
    void TearDown() override {
        // The walk switch is global, so it goes back to the indexed walk for later tests.
        cli_parse_index_set(1);
        cli_tree_free(tree);
    }
    cli_tree *tree = nullptr;
};

// Builds n copies of w, each led by a blank, to append after a command word.
std::string words(const char *w, int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        s += std::string(" ") + w;
    }
    return s;
}

// One line to parse with its mode and privilege, the expected result, and the expected args and
// modifier args in joined form.
struct LineCase {
    int mode;
    int priv;
    std::string line;
    int result;
    std::string args;
    std::string mod_args;
};

// "w,w,...,w": 128 arguments.
std::string w128() {
    std::string s = "w";
    for (int i = 1; i < 128; i++) {
        s += ",w";
    }
    return s;
}

// Shared by the line test and the equivalence test. As these cases use them, 0 is a full command,
// 1 a line that stops short of one ("show"), 2 "show | include x", 3 an empty or "#" line, 4 an
// ambiguity, 5 an unknown or rejected word, 6 modes 300 and 7, 7 a 2101-character argument and 8 a
// "!" line. 128 arguments and 2100 characters still parse; one more argument fails with 5 and one
// more character with 7.
std::vector<LineCase> line_cases() {
    // Where args is set, it is what the tree stores: quoted and escaped words keep their quotes
    // and backslashes, "bandwidth 1" stores the keyword it completes to, "10g", "route-tag 1 5"
    // stores one joined "15", and free text after "description" keeps inner and trailing blanks
    // but not the extra leading one.
    return {
        // Whole words, abbreviations, case.
        {4, 1, "show running-config", 0, "", ""},
        {4, 1, "sh run", 0, "", ""},
        {4, 1, "  SH   RUN  ", 0, "", ""},
        {4, 1, "show", 1, "", ""},
        {4, 1, "cle", 1, "", ""},
        // Ambiguity: "c" and "cl" begin "clear", "clock" (and "configure").
        {4, 1, "c", 4, "", ""},
        {4, 1, "cl counters", 4, "", ""},
        {5, 1, "se metric 1", 4, "", ""},
        // Empty lines and comments.
        {4, 1, "", 3, "", ""},
        {4, 1, " \t ", 3, "", ""},
        {4, 1, "# show running-config", 3, "", ""},
        {4, 1, "!", 8, "", ""},
        {4, 1, "  ! show running-config", 8, "", ""},
        {4, 1, "bogus", 5, "", ""},
        {4, 1, "show bogus", 5, "", ""},
        // Hidden commands run only when typed in full; privilege.
        {4, 1, "debug secret", 0, "", ""},
        {4, 1, "debug sec", 5, "", ""},
        {4, 1, "deb secret", 5, "", ""},
        {4, 1, "write memory", 5, "", ""},
        {4, 15, "write memory", 0, "", ""},
        {4, 15, "w m", 0, "", ""},
        // Addresses, prefixes, time.
        {4, 1, "show ip route", 0, "", ""},
        {4, 1, "show ip route 10.1.2", 0, "10.1.2", ""},
        {4, 1, "show ip route 1.2.3", 5, "", ""},
        {4, 1, "show ip route 1.2.3.", 5, "", ""},
        {4, 1, "show ip route 10.0.0.0/8", 0, "10.0.0.0/8", ""},
        {4, 1, "show ip route 10.0.0.0/33", 5, "", ""},
        {4, 1, "show ip route 10.0.0.0/", 5, "", ""},
        {4, 1, "show ip route 256.1.1.1", 5, "", ""},
        {4, 1, "show ipv6 route 2001:db8::1", 0, "2001:db8::1", ""},
        {4, 1, "show ipv6 route 2001:db8::/32", 0, "2001:db8::/32", ""},
        {4, 1, "show ipv6 route 2001:db8::/129", 5, "", ""},
        {4, 1, "show ipv6 route 2001:db8:::1", 5, "", ""},
        {4, 1, "show ipv6 route zz", 5, "", ""},
        {4, 1, "clock set 12:30:59", 0, "12:30:59", ""},
        {4, 1, "clock set 12:30", 5, "", ""},
        {4, 1, "clock set 12:61:00", 5, "", ""},
        {4, 1, "clock set 1::2", 5, "", ""},
        {4, 1, "show interface \"a b\"", 0, "\"a b\"", ""},
        {4, 1, "show interface a\\ b", 0, "a\\ b", ""},
        // Argument limits: 128 arguments, 2100 characters.
        {4, 1, "test-args" + words("w", 128), 0, w128(), ""},
        {4, 1, "test-args" + words("w", 129), 5, "", ""},
        {4, 1, "ping " + std::string(2100, 'a'), 0, std::string(2100, 'a'), ""},
        {4, 1, "ping " + std::string(2101, 'a'), 7, "", ""},
        // Output modifiers.
        {4, 1, "show running-config | include foo bar", 0, "", "foo bar"},
        {4, 1, "sh run|include x", 0, "", "x"},
        {4, 1, "show running-config > file", 0, "", "file"},
        {4, 1, "show running-config | bogus", 5, "", ""},
        {4, 1, "show running-config \"|\" include", 5, "", ""},
        {4, 1, "clear counters | include x", 5, "", ""},
        {4, 1, "show | include x", 2, "", ""},
        {4, 1, "c | include x", 4, "", ""},
        {5, 1, "set metric 5 | include x", 5, "", ""},
        {5, 1, "hostname a|b", 0, "a|b", ""},
        // Ranges and their bounds.
        {5, 1, "service terminal-length 0", 0, "0", ""},
        {5, 1, "service terminal-length 512", 0, "512", ""},
        {5, 1, "service terminal-length 513", 5, "", ""},
        {5, 1, "service terminal-length -1", 5, "", ""},
        {5, 1, "logging console", 0, "", ""},
        {5, 1, "logging console 7", 0, "7", ""},
        {5, 1, "logging console 8", 5, "", ""},
        {5, 1, "log file x", 0, "x", ""},     // "log" in full beats "logging"
        {5, 1, "bandwidth 1", 0, "10g", ""},  // a keyword prefix beats a range
        {5, 1, "bandwidth 5", 0, "5", ""},
        {5, 1, "set metric 0", 0, "0", ""},
        {5, 1, "set metric -5", 0, "-5", ""},
        {5, 1, "set metric 4294967295", 0, "4294967295", ""},
        {5, 1, "set metric 4294967296", 5, "", ""},
        {5, 1, "set metric -10", 5, "", ""},
        {5, 1, "mac-address 00:11:22:33:44:55", 0, "00:11:22:33:44:55", ""},
        {5, 1, "mac-address 00-11-22-33-44-55", 0, "00-11-22-33-44-55", ""},
        {5, 1, "mac-address 0011.2233.4455", 0, "0011.2233.4455", ""},
        {5, 1, "mac-address 00:11", 5, "", ""},
        {5, 1, "mac-address 00:11:22:33:44:555", 5, "", ""},
        {5, 1, "vlan 2-10,20", 0, "2-10,20", ""},
        {5, 1, "vlan 1", 5, "", ""},
        {5, 1, "vlan 4095", 5, "", ""},
        // Groups, repetition, joined words, free text.
        {5, 1, "match community exact-match additive", 0, "exact-match,additive", ""},
        {5, 1, "match community add", 0, "additive", ""},
        {5, 1, "match community exact-match exact-match", 5, "", ""},
        {5, 1, "match community", 1, "", ""},
        {5, 1, "set as-path prepend 1 2 3", 0, "1,2,3", ""},
        {5, 1, "set tag 1 weight 2 tag 3", 0, "tag,1,weight,2,tag,3", ""},
        {5, 1, "route-tag 1 5", 0, "15", ""},
        {5, 1, "description  hello world  ", 0, "hello world  ", ""},
        {5, 1, "no hostname", 0, "", ""},
        {5, 1, "interface eth0", 0, "eth0", ""},
        {5, 1, "ip address 10.0.0.1/24", 0, "10.0.0.1/24", ""},
        {5, 1, "ipv6 address 2001:db8::1/64", 0, "2001:db8::1/64", ""},
        // Modes.
        {300, 1, "show running-config", 6, "", ""},
        {7, 1, "show running-config", 6, "", ""},
    };
}

// Every case runs under both walks; the label is cut to 60 characters because some lines run past
// 2000, and args, modifier args and element are checked only for successful lines.
TEST_F(Parse, LinesAgainstTheTree) {
    for (int indexed : {1, 0}) {
        cli_parse_index_set(indexed);
        for (const LineCase &c : line_cases()) {
            Outcome o = run(tree, c.mode, c.priv, c.line);
            std::string label = c.line.substr(0, 60) + (indexed ? " (indexed)" : " (linear)");
            EXPECT_EQ(o.result, c.result) << label;
            if (c.result == 0) {
                EXPECT_EQ(o.args, c.args) << label;
                EXPECT_EQ(o.mod_args, c.mod_args) << label;
                EXPECT_NE(o.cel, nullptr) << label;
            }
        }
    }
}

// The keyword index must give exactly what the plain walk gives, down to the
// furthest position the error marker uses.
TEST_F(Parse, IndexedWalkEqualsPlainWalk) {
    // install_busy runs on the same tree before the comparison; the extra lines are near misses,
    // case changes and partial keywords.
    cli_fixture::install_busy(tree);
    std::vector<std::string> lines;
    for (const LineCase &c : line_cases()) {
        lines.push_back(c.line);
    }
    for (const char *l :
         {"shoe", "show ip rouxe", "clea", "xyz", "configure terminalx", "tes a b",
          "show running-configs", "d", "de", "DEBUG SECRET", "opt 10g extra", "opt 10", "opt a",
          "opt zz", "hid debug x", "hid debug", "hid deb", "hid debugg x", "hid b9"}) {
        lines.push_back(l);
    }
    // Each line runs in both modes at privileges 1 and 15, indexed first then linear, and the
    // fields of the two outcomes must agree.
    for (const std::string &line : lines) {
        for (int mode : {4, 5}) {
            for (int priv : {1, 15}) {
                cli_parse_index_set(1);
                Outcome a = run(tree, mode, priv, line);
                cli_parse_index_set(0);
                Outcome b = run(tree, mode, priv, line);
                EXPECT_EQ(a.result, b.result) << line;
                EXPECT_EQ(a.args, b.args) << line;
                EXPECT_EQ(a.mod_args, b.mod_args) << line;
                EXPECT_EQ(a.cel, b.cel) << line;
                if (a.result != 3 && a.result != 8) {  // those leave it as it was
                    EXPECT_EQ(a.furthest, b.furthest) << line;
                }
            }
        }
    }
}

// "show ip " is 8 characters and "rou" matches 3 more, so the mark is 11; "show bogus" stops at 5,
// where "bogus" starts; "clock set " is 10 characters and the time is taken through "12:61", so
// the mark is 15.
TEST_F(Parse, FurthestPositionMarksTheError) {
    EXPECT_EQ(run(tree, 4, 1, "show ip rouxe").furthest, 11);  // after "rou"
    EXPECT_EQ(run(tree, 4, 1, "show bogus").furthest, 5);
    EXPECT_EQ(run(tree, 4, 1, "clock set 12:61:00").furthest, 15);
}

// A trailing blank marks the last word as complete, and the leaf's text is the last keyword.
TEST_F(Parse, LeafAndFlagsAfterAParse) {
    char line[] = "show running-config ";
    ASSERT_EQ(cli_parse(tree, 4, 1, line, 1), 0);
    ASSERT_NE(tree->leaf, nullptr);
    EXPECT_STREQ(tree->leaf->text, "running-config");
    EXPECT_EQ(tree->word_complete, 1);
    EXPECT_EQ(tree->pipe_allowed, 1);
    EXPECT_EQ(tree->mode, 4);
    char piped[] = "show clock | include x";
    ASSERT_EQ(cli_parse(tree, 4, 1, piped, 1), 0);
    EXPECT_EQ(tree->mode, 4);
    // mod_text points at the "|", 11 characters in, right after "show clock ".
    EXPECT_EQ(tree->mod_text, piped + 11);
    EXPECT_STREQ(tree->mod_leaf->text, "LINE");
    EXPECT_STREQ(piped, "show clock | include x");  // the '|' is put back
    // Clears the modifier from the piped parse before the ambiguous one.
    cli_free_arguments(tree);
    char ambiguous[] = "c | include x";
    EXPECT_EQ(cli_parse(tree, 4, 1, ambiguous, 1), 4);
    EXPECT_STREQ(ambiguous, "c ");  // the line stays cut
}

// A "!" or "#" line returns 8 or 3 without touching the arguments of the previous successful
// parse; only cli_free_arguments empties them.
TEST_F(Parse, CommentsLeaveArgumentsAlone) {
    char a[] = "ping host";
    ASSERT_EQ(cli_parse(tree, 4, 1, a, 1), 0);
    char bang[] = "!";
    EXPECT_EQ(cli_parse(tree, 4, 1, bang, 1), 8);
    char hash[] = "# x";
    EXPECT_EQ(cli_parse(tree, 4, 1, hash, 1), 3);
    ASSERT_EQ(tree->argc, 1);
    EXPECT_STREQ(tree->argv[0], "host");
    cli_free_arguments(tree);
    EXPECT_EQ(tree->argc, 0);
}

// In the help walk (last argument 0), "show i" returns 4 like an ambiguity and gathers the three
// keywords that begin with "i" as candidates without storing arguments; the word is not complete
// because no blank follows.
TEST_F(Parse, HelpWalkCollectsCandidates) {
    char line[] = "show i";
    EXPECT_EQ(cli_parse(tree, 4, 1, line, 0), 4);
    ASSERT_EQ(tree->candidates->active, 3u);  // ip, ipv6, interface
    EXPECT_EQ(tree->word_complete, 0);
    EXPECT_EQ(tree->argc, 0);
    char hidden[] = "debug secret";
    EXPECT_EQ(cli_parse(tree, 4, 1, hidden, 0), 5);  // help never offers hidden commands
}

// The help walk over a repeated word gives up with 5 once the words pass CLI_HELP_DEPTH_MAX, while
// 100 words and a trailing blank still succeed.
TEST_F(Parse, HelpWalkHasADepthLimit) {
    std::string line = "test-args" + words("w", CLI_HELP_DEPTH_MAX + 10);
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    EXPECT_EQ(cli_parse(tree, 4, 1, buf.data(), 0), 5);
    std::string shorter = "test-args" + words("w", 100) + " ";
    std::vector<char> b2(shorter.begin(), shorter.end());
    b2.push_back('\0');
    EXPECT_EQ(cli_parse(tree, 4, 1, b2.data(), 0), 0);
}

// Garbage, truncated and oversized lines: both walks agree and nothing
// breaks (the fuzz target does the same at length).
TEST_F(Parse, GarbageLines) {
    const char *pieces[] = {"show", "sh",          "s",          "ip",        "route",
                            "|",    ">",           "\"",         "\\",        "!",
                            "#",    "10.1",        "/",          "::",        "-",
                            "+",    "0",           "4294967296", "set",       "metric",
                            "tag",  "{",           "match",      "community", "exact-match",
                            "\t",   "\n",          "\xff",       "vlan",      "2-",
                            ",",    "description", "test-args",  "w"};
    // The fixed seed makes the 3000 lines the same on every run.
    uint32_t seed = 12345;
    // A linear congruential generator returning 15 bits; each line takes 0 to 11 pieces, each
    // followed by a blank two times in three.
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int i = 0; i < 3000; i++) {
        std::string line;
        int words = static_cast<int>(next() % 12);
        for (int w = 0; w < words; w++) {
            line += pieces[next() % (sizeof pieces / sizeof pieces[0])];
            if (next() % 3) {
                line += " ";
            }
        }
        // Every 500th line, starting with the first, gets 3000 "x" appended, past the
        // 2100-character argument limit.
        if (i % 500 == 0) {
            line += std::string(3000, 'x');
        }
        for (int mode : {4, 5}) {
            cli_parse_index_set(1);
            Outcome a = run(tree, mode, 15, line);
            cli_parse_index_set(0);
            Outcome b = run(tree, mode, 15, line);
            // ASSERT stops at the first line on which the walks differ.
            ASSERT_EQ(a.result, b.result) << line;
            ASSERT_EQ(a.args, b.args) << line;
            ASSERT_EQ(a.mod_args, b.mod_args) << line;
            // The help walk also runs on a fresh copy; its result is ignored, and the test needs
            // only that it returns.
            std::vector<char> buf(line.begin(), line.end());
            buf.push_back('\0');
            cli_parse(tree, mode, 15, buf.data(), 0);
        }
    }
}

// Each matcher returns a pointer and writes a level; level starts at -1 so a matcher that writes
// nothing shows up as a mismatch.
TEST(ParseMatchers, Levels) {
    cli_node n{};
    struct {
        const char *(*fn)(const char *, cli_node *, int *);
        const char *word;
        int level;
    } cases[] = {
        {cli_ipv4_match, "1.2.3.4", 7},
        {cli_ipv4_match, "10.1.2", 7},
        {cli_ipv4_match, "1.2.3", 1},
        {cli_ipv4_match, "", 1},
        {cli_ipv4_match, "1.2.3.4.5", 0},
        {cli_ipv4_match, "1..2", 0},
        {cli_ipv4_match, "1234", 0},
        {cli_ipv4_prefix_match, "1.2.3.4", 1},
        {cli_ipv4_prefix_match, "1.2.3.4/32", 6},
        {cli_ipv4_prefix_match, "1.2/8", 1},
        {cli_ipv4_prefix_match, "1.2.3.4/x", 0},
        {cli_ipv6_match, "::1", 5},
        {cli_ipv6_match, "", 0},
        {cli_ipv6_match, "1:2:3:4:5:6:7:8:9", 1},
        {cli_ipv6_prefix_match, "::/0", 4},
        {cli_ipv6_prefix_match, "::1", 1},
        {cli_ipv6_prefix_match, "::1/", 1},
        {cli_ipv6_prefix_match, "1::2::3/4", 0},
        {cli_time_match, "", 1},
        {cli_time_match, "12", 1},
        {cli_time_match, "13", 0},
        {cli_time_match, "60:60:60", 8},
        {cli_time_match, "1:2:3:4", 0},
        {cli_time_match, "123", 0},
        {cli_mac_address_match, "", 1},
        {cli_mac_address_match, ":1", 0},
        {cli_mac_address_match, "a::b", 0},
        {cli_mac_address_match, "zz:zz:zz:zz:zz:zz", 11},
        {cli_mac_hiphen_match, "a--b", 1},
        {cli_mac_hiphen_match, "-a", 0},
        {cli_mac_dots_match, "abcd..", 11},
        {cli_mac_dots_match, "abcde", 0},
        {cli_mac_dots_match, "a.b.c.d", 0},
        {cli_word_match, "", 3},
        {cli_line_match, "", 2},
        {cli_vlan_range_match, "2,4094", 3},
        {cli_vlan_range_match, "4094-2", 3},
        {cli_vlan_range_match, "0", 0},
        {cli_pipe_match, "|", 13},
        {cli_redirect_match, "x", 0},
        {cli_null_match, "x", 0},
    };
    for (const auto &c : cases) {
        int level = -1;
        c.fn(c.word, &n, &level);
        EXPECT_EQ(level, c.level) << c.word;
    }
}

// cli_str_match returns where it stopped: on "sh run" it stops at the blank, w+2, with level 12
// for a prefix of "show", and "SHOW" in full gives 13 regardless of case. On "shx" it stops at the
// "x", x+2, with level 0. With CLI_NODE_HIDDEN set, the prefix "sh" gets 0 and only the full word
// still gets 13.
TEST(ParseMatchers, KeywordsAndRanges) {
    char show[] = "show";
    cli_node k{};
    k.kind = CLI_TOKEN_KEYWORD;
    k.text = show;
    int level;
    const char *w = "sh run";
    EXPECT_EQ(cli_str_match(w, &k, &level), w + 2);
    EXPECT_EQ(level, 12);
    cli_str_match("SHOW", &k, &level);
    EXPECT_EQ(level, 13);
    const char *x = "shx";
    EXPECT_EQ(cli_str_match(x, &k, &level), x + 2);
    EXPECT_EQ(level, 0);
    k.flags = CLI_NODE_HIDDEN;
    cli_str_match("sh", &k, &level);
    EXPECT_EQ(level, 0);
    cli_str_match("show", &k, &level);
    EXPECT_EQ(level, 13);

    // With both bounds 0, "-5" and "0" both get 10; with 0 to 10, "-5" gets 0 and "-0" gets 10;
    // with 1 to 10, a leading "+" is accepted while "11", "5x" and "-5" get 0.
    cli_node r{};
    r.kind = CLI_TOKEN_RANGE;
    r.min = 0;
    r.max = 0;
    struct {
        const char *word;
        int min, max;
        int level;
    } ranges[] = {{"-5", 0, 0, 10},  {"0", 0, 0, 10},  {"-5", 0, 10, 0}, {"-0", 0, 10, 10},
                  {"+5", 1, 10, 10}, {"11", 1, 10, 0}, {"5x", 1, 10, 0}, {"-5", 1, 10, 0}};
    for (const auto &c : ranges) {
        r.min = c.min;
        r.max = c.max;
        cli_range_match(c.word, &r, &level);
        EXPECT_EQ(level, c.level) << c.word << " in " << c.min << "-" << c.max;
    }
    // CLI_FLAG_NO_PLUS_RANGE on the element the node points to turns "+5" from accepted to 0.
    cli_element e = CLI_ELEMENT("x <1-10>", cli_fixture::noop, nullptr);
    e.flags = CLI_FLAG_NO_PLUS_RANGE;
    r.cel = &e;
    r.min = 1;
    r.max = 10;
    cli_range_match("+5", &r, &level);
    EXPECT_EQ(level, 0);
}

// cli_set_arg takes a length, so "abc" with 2 stores "ab"; CLI_ARGC_MAX stores succeed and the
// next returns -1. A modifier longer than CLI_ARG_LEN_MAX is refused with -1.
TEST(ParseArguments, SetAndConcat) {
    cli_tree *tree = cli_tree_new();
    for (int i = 0; i < CLI_ARGC_MAX; i++) {
        ASSERT_EQ(cli_set_arg(tree, "abc", 2, 0), 0);
    }
    EXPECT_EQ(cli_set_arg(tree, "abc", 2, 0), -1);
    EXPECT_EQ(cli_set_modifier_arg(tree, "x", CLI_ARG_LEN_MAX + 1), -1);
    EXPECT_EQ(cli_set_modifier_arg(tree, "xyz", 3), 0);
    // argv_concat joins argv[1] and argv[2] with a blank, "ab ab", in memory of type MTYPE_CLI_ARG
    // that the caller frees; a start equal to the count gives nullptr.
    char *all = argv_concat(tree->argv, 3, 1);
    EXPECT_STREQ(all, "ab ab");
    pal_mem_free(MTYPE_CLI_ARG, all);
    EXPECT_EQ(argv_concat(tree->argv, 3, 3), nullptr);
    // cli_free_arguments empties both the plain and the modifier arguments.
    cli_free_arguments(tree);
    EXPECT_EQ(tree->argc, 0);
    EXPECT_EQ(tree->mod_argc, 0);
    cli_tree_free(tree);
}

}  // namespace
