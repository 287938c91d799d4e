/*
 * Tests the mode layer of the CLI: help listings from cli_describe, word completion from
 * cli_complete, the list and tree dumps, the help text, the built-in exit, end and quit commands,
 * mode names and prompts, and the range, hex and interface-name helpers. The Mode fixture builds
 * one tree from the shared fixture commands plus the defaults for modes 4 and 5, sorts it, and
 * sends the context's output through capture into the fixture's string. Its helpers clear that
 * string before each call, so each expectation sees only that call's output. Tests outside the
 * fixture build their own context or tree.
 */
#include "lib/cli/cli_mode.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"

#include <gtest/gtest.h>

#include "lib/core/lib.h"
#include "lib/core/vr.h"

#include <cstdarg>
#include <string>
#include <vector>

#include "lib/cli/cli_parse.h"
#include "lib/core/memory_types.h"
#include "lib/core/modbmap.h"
#include "lib/core/vector.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"
#include "tests/cli/tree_fixture.h"
#include "tests/support/capture.h"

namespace {

class Mode : public ::testing::Test {
  protected:
    void SetUp() override {
        modbmap_init_all();
        // Installation writes the hidden flag into the shared records; each
        // test starts from records as they are in a fresh process.
        for (cli_element *e : {&cli_config_quit_cli, &cli_config_end_cli, &cli_config_exit_cli}) {
            e->flags = 0;
        }
        // Defaults go in for both modes the tests use, and cli_sort runs only after every install;
        // the listings the tests expect come out in alphabetical order.
        tree = cli_tree_new();
        cli_fixture::install(tree);
        cli_install_default(tree, 4);
        cli_install_default(tree, 5);
        cli_sort(tree);
        // Handler output goes to capture with the fixture's string as its argument, which the
        // helpers then read back.
        ctx.out = capture;
        ctx.out_arg = &out;
        ctx.tree = tree;
        // Privilege 15 is the starting level for every fixture test; ShowList and ShowCli lower it
        // to 1 to show that "write" drops out.
        ctx.privilege = 15;
    }
    void TearDown() override { cli_tree_free(tree); }

    // Runs cli_describe at privilege 15 and returns only what this call printed; width 0 is the
    // default, and the HelpOutputs cases with other widths show how the width changes the wrapping
    // of help texts under their column.
    std::string describe(int mode, const char *line, int width = 0) {
        out.clear();
        cli_describe(&ctx, tree, static_cast<uint8_t>(mode), 15, line, width);
        return out;
    }
    // Joins the words cli_complete returns with single blanks, or gives "NULL" when it returns no
    // array; the caller owns the array and each word, so both are released with
    // MTYPE_CLI_COMPLETE.
    std::string complete(int mode, const char *line) {
        char **words = cli_complete(tree, mode, 15, line);
        if (!words) {
            return "NULL";
        }
        std::string s;
        for (int i = 0; words[i]; i++) {
            s += (i ? " " : "") + std::string(words[i]);
            pal_mem_free(MTYPE_CLI_COMPLETE, words[i]);
        }
        pal_mem_free(MTYPE_CLI_COMPLETE, words);
        return s;
    }
    // Calls a handler with no arguments (argc 0, null argv) after setting the mode it reads; the
    // privilege stays whatever the test set.
    std::string run(int mode, cli_handler_fn fn) {
        out.clear();
        ctx.mode = mode;
        fn(&ctx, 0, nullptr);
        return out;
    }

    // The tree is owned by the fixture and freed in TearDown; ctx is zero-initialised, so every
    // field SetUp does not set starts at zero.
    cli_tree *tree = nullptr;
    std::string out;
    cli_ctx ctx{};
};

// Each case gives the mode, the typed line, the wrap width and the full expected text, and every
// listing starts with the echoed "?". The cases cover a keyword list, prefix matches, an ambiguous
// word followed by a blank, placeholders with the output modifiers, errors, a hidden command, an
// unknown mode and wrapping; "!" yields only the echo, and the pipe error has no trailing newline.
// With width 40 the 40-character help text "System wide terminal length configuration" is wrapped
// into three lines under its column.
TEST_F(Mode, HelpOutputs) {
    struct {
        int mode;
        const char *line;
        int width;
        const char *text;
    } cases[] = {
        {4, "show ", 0,
         "?\n"
         "  cli             Show CLI tree of current mode\n"
         "  clock           Display the system clock\n"
         "  interface       Interface status and configuration\n"
         "  ip              Internet Protocol (IP)\n"
         "  ipv6            Internet Protocol version 6 (IPv6)\n"
         "  list            Show command lists\n"
         "  running-config  Current configuration\n"
         "\n"},
        {4, "sh", 0, "?\n  show  Show running system information\n\n"},
        {4, "c", 0,
         "?\n"
         "  clear      Reset functions\n"
         "  clock      Manage the system clock\n"
         "  configure  Enter configuration mode\n"
         "\n"},
        {4, "c ", 0, "?\n% Ambiguous command:  \"c \"\n"},
        {4, "show ip route ", 0,
         "?\n"
         "  A.B.C.D    Network in the IP routing table to display\n"
         "  A.B.C.D/M  IP prefix <network>/<length>, e.g., 35.0.0.0/8\n"
         "  |          Output modifiers\n"
         "  >          Output redirection\n"
         "  <cr>\n"
         "\n"},
        {4, "show running-config ", 0,
         "?\n  |  Output modifiers\n  >  Output redirection\n  <cr>\n\n"},
        {4, "show running-config", 0, "?\n  running-config  Current configuration\n  <cr>\n\n"},
        {4, "show clock | ", 0,
         "?\n"
         "  exclude  Exclude lines that match\n"
         "  include  Begin with the line that matches\n"
         "\n"},
        // LINE takes the trailing blank too: the candidates are listed.
        {4, "show clock | include x ", 0, "?\n  LINE  Regular Expression\n  <cr>\n\n"},
        {4, "show |", 0, "?\n% Incomplete command before pipe."},
        {4, "zzz", 0, "?\n% Unrecognized command\n"},
        {4, "show ip route 1.2.3 ", 0, "?\n% Unrecognized command\n"},
        {4, "debug ", 0, "?\n% Unrecognized command\n"},  // hidden
        {4, "!", 0, "?\n"},
        {300, "show", 0, "?\n% Unrecognized command\n"},
        {5, "match community exact-match ", 0,
         "?\n  additive  Add to the existing community\n  <cr>\n\n"},
        {5, "set as-path prepend 5 ", 0, "?\n  <1-65535>  AS number\n  <cr>\n\n"},
        {5, "service ", 40,
         "?\n"
         "  terminal-length  System wide\n"
         "                   terminal length\n"
         "                   configuration\n"
         "\n"},
        {5, "service ", 21, "?\n  terminal-length  System wide terminal length configuration\n\n"},
        {5, "no service terminal-length ", 30,
         "?\n"
         "  <0-512>  Number of lines\n"
         "           of VTY (0 means\n"
         "           no line control)\n"
         "  <cr>\n"
         "\n"},
        {5, "ip address ", 31, "?\n  A.B.C.D/M  IP address (e.g.\n             10.0.0.1/8)\n\n"},
    };
    // The mode and line are streamed after the check so a failing case names itself.
    for (const auto &c : cases) {
        EXPECT_EQ(describe(c.mode, c.line, c.width), c.text) << c.mode << " [" << c.line << "]";
    }
}

// An empty line lists every visible command of mode 4 under "Exec commands:", "Exec" being the
// name cli_mode_str gives mode 4; the hidden debug command is not among them.
TEST_F(Mode, HelpOnAnEmptyLineListsTheMode) {
    EXPECT_EQ(describe(4, ""),
              "?\n"
              "Exec commands:\n"
              "  clear      Reset functions\n"
              "  clock      Manage the system clock\n"
              "  configure  Enter configuration mode\n"
              "  disable    Turn off privileged mode command\n"
              "  exit       End current mode and down to previous mode\n"
              "  help       Description of the interactive help system\n"
              "  ping       Send echo messages\n"
              "  quit       Exit current mode and down to previous mode\n"
              "  show       Show running system information\n"
              "  test-args  Test argument lists\n"
              "  write      Write running configuration to memory, network, or terminal\n"
              "\n");
}

// cli_describe reads the line without writing into it: even an ambiguous word before a pipe leaves
// the buffer whole, while cli_parse cuts the same line to "c " in LeafAndFlagsAfterAParse.
TEST_F(Mode, HelpLeavesTheLineAlone) {
    char line[] = "c | include x";
    out.clear();
    cli_describe(&ctx, tree, 4, 15, line, 0);
    EXPECT_STREQ(line, "c | include x");
}

TEST_F(Mode, ShortListingInColumns) {
    // With long_help off, names are laid out in columns without help text, and the same tree then
    // offers no completion at all, as the second check shows.
    tree->long_help = 0;
    EXPECT_EQ(describe(4, "show "),
              "?\n"
              "cli   clock           interface  ip  ipv6  \n"
              "list  running-config  \n"
              "\n");
    EXPECT_EQ(complete(4, "show "), "NULL");
}

// Completion returns only keyword words: placeholders such as A.B.C.D give NULL, as do an
// ambiguous prefix followed by a blank, a hidden command, an empty line and an unknown word.
// Unlike help, completion after "exact-match " still offers "exact-match" itself.
TEST_F(Mode, Completion) {
    struct {
        int mode;
        const char *line;
        const char *words;
    } cases[] = {
        {4, "show ", "cli clock interface ip ipv6 list running-config"},
        {4, "sh", "show"},
        {4, "c", "clear clock configure"},
        {4, "c ", "NULL"},
        {4, "show ip route ", "NULL"},  // placeholders only
        {4, "show clock | ", "exclude include"},
        {4, "debug ", "NULL"},
        {4, "", "NULL"},
        {4, "zzz", "NULL"},
        {5, "match community exact-match ", "exact-match additive"},
        {5, "set ", "as-path metric tag weight"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(complete(c.mode, c.line), c.words) << "[" << c.line << "]";
    }
}

// At privilege 15 the list holds one line per mode 4 command in alphabetical order, each printed
// with its full pattern text such as "(IFNAME|)" and ".WORD".
TEST_F(Mode, ShowList) {
    EXPECT_EQ(run(4, cli_show_list),
              "  clear counters\n"
              "  clear ip prefix-list WORD\n"
              "  clock set HH:MM:SS\n"
              "  configure terminal\n"
              "  disable\n"
              "  exit\n"
              "  help\n"
              "  ping WORD\n"
              "  quit\n"
              "  show cli\n"
              "  show clock\n"
              "  show interface (IFNAME|)\n"
              "  show ip route (A.B.C.D|A.B.C.D/M|)\n"
              "  show ipv6 route (X:X::X:X|X:X::X:X/M|)\n"
              "  show list\n"
              "  show running-config\n"
              "  test-args .WORD\n"
              "  write memory\n");
    // At privilege 1 "write memory" is gone; mode 5 is listed at that level too, and its hidden
    // "end" never appears.
    ctx.privilege = 1;
    std::string user = run(4, cli_show_list);
    EXPECT_EQ(user.find("write memory"), std::string::npos);
    std::string config = run(5, cli_show_list);
    EXPECT_NE(config.find("  match community {exact-match|additive}\n"), std::string::npos);
    EXPECT_NE(config.find("  route-tag `<1-9> <0-9>'\n"), std::string::npos);
    EXPECT_EQ(config.find("  end\n"), std::string::npos);  // hidden
}

// The dump nests each word under its parent with "+-" and two blanks per level, and tags each node
// that ends a command with that command's pattern in brackets; rfind from position 0 returns 0
// only if the text starts with the expected block.
TEST_F(Mode, ShowCli) {
    std::string text = run(4, cli_show_tree);
    EXPECT_EQ(text.rfind("Exec mode:\n"
                         "+-clear\n"
                         "  +-counters [clear counters]\n"
                         "  +-ip\n"
                         "    +-prefix-list\n"
                         "      +-WORD [clear ip prefix-list WORD]\n"
                         "+-clock\n"
                         "  +-set\n"
                         "    +-HH:MM:SS [clock set HH:MM:SS]\n",
                         0),
              0u);
    // Unlike the list, the tree dump includes the hidden debug command.
    EXPECT_NE(text.find("+-debug\n  +-secret [debug secret]\n"), std::string::npos);  // hidden too
    EXPECT_NE(text.find("+-test-args\n  +-WORD [test-args .WORD]\n+-write\n"), std::string::npos);
    ctx.privilege = 1;
    EXPECT_EQ(run(4, cli_show_tree).find("write"), std::string::npos);
    EXPECT_NE(run(5, cli_show_tree).find("  +-tag\n  +-weight\n+-show\n"), std::string::npos);
    // Mode 77 has no name, so the heading is just " mode:" and nothing is printed under it.
    EXPECT_EQ(run(77, cli_show_tree), " mode:\n");
}

// Only the start and end of the help text are checked: its first 62 characters and its last 14.
TEST_F(Mode, HelpCommand) {
    std::string text = run(4, cli_help);
    EXPECT_EQ(text.substr(0, 62), "Korvi CLI provides advanced help feature.  When you need help,");
    EXPECT_EQ(text.substr(text.size() - 14), "'show ve?'.)\n\n");
}

// In mode 4 "quit" works and "end" is unknown. In mode 5 "end" parses only when typed in full and
// the abbreviation "qu" fails with 5, the result an unknown word gets, while "ex" still reaches
// exit.
TEST_F(Mode, BuiltinsByMode) {
    char q4[] = "quit", e4[] = "end", e5[] = "end", q5[] = "qu", x5[] = "ex";
    EXPECT_EQ(cli_parse(tree, 4, 1, q4, 1), 0);
    EXPECT_EQ(cli_parse(tree, 4, 1, e4, 1), 5);  // no "end" in Exec mode
    EXPECT_EQ(cli_parse(tree, 5, 1, e5, 1), 0);  // hidden, typed in full
    EXPECT_EQ(cli_parse(tree, 5, 1, q5, 1), 5);
    EXPECT_EQ(cli_parse(tree, 5, 1, x5, 1), 0);
    EXPECT_EQ(cli_config_exit_cli.omu_code, 0x129);
    EXPECT_TRUE(cli_config_end_cli.flags & CLI_FLAG_HIDDEN);
}

// Both lookups give an empty string, not null, for modes without a name or prompt, including 999,
// beyond every listed mode.
TEST(ModeTexts, NamesAndPrompts) {
    struct {
        int mode;
        const char *name, *prompt;
    } cases[] = {{0, "", "Login:"},
                 {2, "", "Password:"},
                 {4, "Exec", ""},
                 {93, "Configure", "(config)"},
                 {254, "", "(config)"},
                 {63, "Route Map configuration", "(config-route-map)"},
                 {146, "Bandwidth mode configuration", ""},
                 {165, "Router Address Family configuration", "(config-router-af)"},
                 {253, "", "(config-oep-mapping)"},
                 {77, "", ""},
                 {999, "", ""}};
    for (const auto &c : cases) {
        EXPECT_STREQ(cli_mode_str(c.mode), c.name) << c.mode;
        EXPECT_STREQ(cli_prompt_str(c.mode), c.prompt) << c.mode;
    }
}

// Each case enters cli_config_exit in one mode and expects the mode it moves to, such as 5 to 4 or
// 63 to 5, with status left at 0; several modes share 16 as their target. In mode 4 cli_mode_exit
// keeps the mode and sets CLI_STATUS_CLOSE instead, and cli_config_end returns 0 and takes mode 63
// straight to 4.
TEST(ModeExit, Transitions) {
    struct {
        int from, to;
    } cases[] = {{5, 4},    {13, 12},  {38, 37},  {105, 104}, {108, 107}, {121, 120},
                 {140, 48}, {106, 16}, {109, 16}, {122, 16},  {130, 16},  {142, 16},
                 {172, 16}, {63, 5},   {12, 5},   {16, 5},    {76, 5}};
    for (const auto &c : cases) {
        // A fresh zeroed context per case, so no status from an earlier case carries over.
        cli_ctx ctx{};
        ctx.mode = c.from;
        cli_config_exit(&ctx, 0, nullptr);
        EXPECT_EQ(ctx.mode, c.to) << c.from;
        EXPECT_EQ(ctx.status, 0);
    }
    cli_ctx exec{};
    exec.mode = 4;
    cli_mode_exit(&exec);
    EXPECT_EQ(exec.mode, 4);
    EXPECT_EQ(exec.status, CLI_STATUS_CLOSE);
    cli_ctx end{};
    end.mode = 63;
    EXPECT_EQ(cli_config_end(&end, 0, nullptr), 0);
    EXPECT_EQ(end.mode, 4);
}

// "exit" in Exec of a session that entered a virtual router returns it to the
// privileged one at administrator privilege, keeping the session open.
TEST(ModeExit, EnteredVirtualRouterReturnsToThePrivilegedOne) {
    // The context gets a started library, from which both virtual routers are looked up; lib_stop
    // runs once the checks are done.
    lib_globals *lg = lib_create("test");
    ASSERT_NE(lg, nullptr);
    ASSERT_EQ(lib_start(lg), 0);
    cli_ctx ctx{};
    ctx.lg = lg;
    ctx.mode = 4;
    ctx.vr = kva_vr_get_by_id(lg, 3);
    ctx.privilege = 15;
    ctx.flags = CLI_CTX_FLAG_VR_ENTERED;
    cli_mode_exit(&ctx);
    EXPECT_EQ(ctx.vr, kva_vr_get_privileged(lg));
    // Privilege rises from 15 to 16 on the way back.
    EXPECT_EQ(ctx.privilege, 16);
    EXPECT_EQ(ctx.mode, 4);
    EXPECT_EQ(ctx.status, 0);
    EXPECT_EQ(ctx.flags & CLI_CTX_FLAG_VR_ENTERED, 0);
    lib_stop(lg);
}

// Walkers over a tree full of groups, repetition and back links end, and
// help and completion on every prefix of every line end too.
TEST(ModeWalk, EveryWalkerEnds) {
    // The patterns mix braces, brackets, parentheses with empty alternatives, dotted repetition
    // and back-quoted joined words, so the walkers meet nested and repeated groups.
    modbmap_init_all();
    // The elements are static because the tree is given their addresses and is walked long after
    // the installing loop.
    static cli_element els[] = {
        CLI_ELEMENT("a {b|c} [d|e] .WORD (f|) {g [h|i]|j}", cli_fixture::noop, nullptr),
        CLI_ELEMENT("a {b|c [d|.e]} k", cli_fixture::noop, nullptr),
        CLI_ELEMENT("a [b|{c|d}] .<1-9> `x y'", cli_fixture::noop, nullptr),
        CLI_ELEMENT("z .z (.y|{x|.w}) [v|]", cli_fixture::noop, nullptr),
        CLI_ELEMENT("m ((n|o)|(p|{q|r})) s", cli_fixture::noop, nullptr),
    };
    cli_tree *tree = cli_tree_new();
    for (cli_element &e : els) {
        cli_install_plain(tree, 5, &e);
    }
    // The alias "al" of "a" shows in the dump with the children of "a", b, c and d, under it.
    cli_install_alias(tree, 5, "alias", "al", "a");
    cli_sort(tree);
    std::string out;
    cli_ctx ctx{};
    ctx.out = capture;
    ctx.out_arg = &out;
    ctx.tree = tree;
    ctx.privilege = 16;
    ctx.mode = 5;
    cli_show_tree(&ctx, 0, nullptr);
    EXPECT_NE(out.find("+-al\n  +-b\n  +-c\n  +-d\n+-m\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    +-y [z .z (.y|{x|.w}) [v|]]\n      +-v [z .z"), std::string::npos);
    out.clear();
    cli_show_list(&ctx, 0, nullptr);
    EXPECT_NE(out.find("  z .z (.y|{x|.w}) [v|]\n"), std::string::npos) << out;
    // The word string passes through the words of every pattern. Each of its prefixes, from empty
    // up to the whole string since i runs to size inclusive, is tried after four heads, so help
    // and completion start from every cut inside a word or at a blank. Width 20 forces wrapping on
    // each listing; only that every call returns matters, and the outputs are not checked.
    std::string word = "a b d x x x f g h i j z z z y x w w v v m n o p q r s k 5 5 ";
    for (size_t i = 0; i <= word.size(); i++) {
        for (const char *head : {"", "al ", "z ", "m "}) {
            std::string line = head + word.substr(0, i);
            out.clear();
            cli_describe(&ctx, tree, 5, 16, line.c_str(), 20);
            char **c = cli_complete(tree, 5, 16, line.c_str());
            // The completion array may be absent; the words are freed one by one, then the array.
            for (int k = 0; c && c[k]; k++) {
                pal_mem_free(MTYPE_CLI_COMPLETE, c[k]);
            }
            pal_mem_free(MTYPE_CLI_COMPLETE, c);
        }
    }
    cli_tree_free(tree);
}

// Values must lie in 1 to 10. A range like "1-5" takes two slots holding its ends with the top bit
// set, 0x80000001 and 0x80000005, and a single value takes one slot. The name callback maps "gold"
// to 3, "bad" to -1 and every other word to 1, and is passed only in the with_names cases; without
// it "gold" fails.
TEST(RangeHelpers, Int32) {
    auto name = [](const char *n) -> int32_t {
        return std::string(n) == "gold" ? 3 : std::string(n) == "bad" ? -1 : 1;
    };
    // The cases pair values outside 1 to 10 with -1457 and malformed text with -1458. With
    // capacity 2, "1,2-3" needs three slots and fails with CLI_RANGE_ERR_FULL, while "1,2" fills
    // exactly two.
    struct {
        const char *text;
        int capacity;
        bool with_names;
        int result;
        std::vector<uint32_t> values;
    } cases[] = {
        {"1-5,7", 8, false, 3, {0x80000001u, 0x80000005u, 7}},
        {"", 8, false, 0, {}},
        {"10", 8, false, 1, {10}},
        {"11", 8, false, -1457, {}},
        {"0", 8, false, -1457, {}},
        {"4294967298", 8, false, -1457, {}},
        {"1-", 8, false, -1458, {}},
        {"-1", 8, false, -1458, {}},
        {"1-2-3", 8, false, -1458, {}},
        {"5a", 8, false, -1458, {}},
        {"1,,2", 8, false, -1458, {}},
        {"gold,2", 8, true, 2, {3, 2}},
        {"gold", 8, false, -1458, {}},
        {"bad", 8, true, -1458, {}},
        {"silver", 8, true, -1458, {}},
        {"abcdefghijklmnop", 8, true, -1458, {}},
        {"a-1x", 8, true, -1458, {}},
        {"1,2,3", 2, false, CLI_RANGE_ERR_FULL, {}},
        {"1,2-3", 2, false, CLI_RANGE_ERR_FULL, {}},
        {"1,2", 2, false, 2, {1, 2}},
    };
    // values is zeroed per case, and only the expected slots are compared, only when the parse
    // succeeds.
    for (const auto &c : cases) {
        uint32_t values[8] = {};
        // The unary plus turns the captureless lambda into a plain function pointer so both arms
        // of the conditional have a pointer type.
        int r = cli_parse_int32_range(c.text, values, c.capacity, 1, 10,
                                      c.with_names ? +name : nullptr);
        EXPECT_EQ(r, c.result) << c.text;
        for (size_t i = 0; r > 0 && i < c.values.size(); i++) {
            EXPECT_EQ(values[i], c.values[i]) << c.text << " #" << i;
        }
    }
    // A null text with no room yields -1458, the same code as malformed text.
    EXPECT_EQ(cli_parse_int32_range(nullptr, nullptr, 0, 0, 0, nullptr), -1458);
}

// The narrow variants mark a range's ends with their own top bit: 0x8001 in 16 bits, and 0x82 in 8
// bits for the 2 that starts "2-4".
TEST(RangeHelpers, NarrowVariantsAndArgv) {
    uint16_t v16[4];
    EXPECT_EQ(cli_parse_int16_range("1-3", v16, 4, 0, 100, nullptr), 2);
    EXPECT_EQ(v16[0], 0x8001);
    EXPECT_EQ(v16[1], 0x8003);
    EXPECT_EQ(cli_parse_int16_range("101", v16, 4, 0, 100, nullptr), -1457);
    uint8_t v8[4];
    EXPECT_EQ(cli_parse_int8_range("7,2-4", v8, 4, 0, 100, nullptr), 3);
    EXPECT_EQ(v8[0], 7);
    EXPECT_EQ(v8[1], 0x82);

    char not_[] = "not", a[] = "1-2", b[] = "5", bad[] = "x";
    char *argv[] = {not_, a, b};
    uint32_t out[8];
    // The argv form reads each word in turn; "not" adds no values, so "1-2" and "5" give three
    // slots: 0x80000001, the range's end, then 5.
    EXPECT_EQ(cli_parse_int32_range_argv(argv, 3, out, 8, 0, 10, nullptr), 3);
    EXPECT_EQ(out[0], 0x80000001u);
    EXPECT_EQ(out[2], 5u);
    // Capacity 2 is too small for those three slots.
    EXPECT_EQ(cli_parse_int32_range_argv(argv, 3, out, 2, 0, 10, nullptr), CLI_RANGE_ERR_FULL);
    char *argv2[] = {a, bad};
    EXPECT_EQ(cli_parse_int32_range_argv(argv2, 2, out, 8, 0, 10, nullptr), -1458);
    // One word holds at most 100 bytes of values: 26 of 4 bytes do not fit.
    std::string many = "1";
    for (int i = 0; i < 25; i++) {
        many += ",1";
    }
    char *argv3[] = {many.data()};
    uint32_t big[64];
    EXPECT_EQ(cli_parse_int32_range_argv(argv3, 1, big, 64, 0, 10, nullptr), CLI_RANGE_ERR_FULL);
    // In 8-bit form the same 26 values take 26 bytes, within 100, and the leading "not" again adds
    // nothing, so all 26 arrive.
    uint8_t small[200];
    char *argv4[] = {not_, many.data()};
    EXPECT_EQ(cli_parse_int8_range_argv(argv4, 2, small, 200, 0, 10, nullptr), 26);
}

// cli_hex_encode writes "0x" and two lowercase digits per byte; 3 bytes need 9 characters with the
// terminator.
TEST(TextHelpers, HexAndInterfaceNames) {
    uint8_t bytes[] = {0x0a, 0xff, 0x00};
    char text[16];
    cli_hex_encode(bytes, 3, text);
    EXPECT_STREQ(text, "0x0aff00");
    // Decoding accepts an optional "0x" or "0X" and either case; an odd digit count gets a leading
    // zero nibble, so "abc" becomes 0x0a, 0xbc. When the bytes needed exceed the capacity, 9
    // digits into 4 bytes or 2 bytes into 1, it returns -1.
    struct {
        const char *text;
        size_t capacity;
        int result;
        std::vector<uint8_t> bytes;
    } cases[] = {{"0x0aff00", 3, 0, {0x0a, 0xff, 0x00}},
                 {"0XAbc", 2, 0, {0x0a, 0xbc}},
                 {"abc", 2, 0, {0x0a, 0xbc}},
                 {"", 0, 0, {}},
                 {"0x0a0b", 1, -1, {}},
                 {"123456789", 4, -1, {}}};
    for (const auto &c : cases) {
        // The 0x55 fill shows on failure that nothing was written; count starts at 99 so a success
        // must set it.
        uint8_t out[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
        size_t count = 99;
        EXPECT_EQ(cli_hex_decode(c.text, out, c.capacity, &count), c.result) << c.text;
        if (c.result == 0) {
            ASSERT_EQ(count, c.bytes.size()) << c.text;
            for (size_t i = 0; i < count; i++) {
                EXPECT_EQ(out[i], c.bytes[i]) << c.text;
            }
        } else {
            EXPECT_EQ(out[0], 0x55);  // nothing written
        }
    }
    // buf keeps its earlier content between calls: with capacity 4, "se" plus "1" is cut to "ser",
    // and for "x" the buffer comes back unchanged, so "ser" again.
    char buf[16] = "keep";
    EXPECT_STREQ(cli_ifname_abbrev_expand(buf, sizeof buf, "fa", "0/1"), "eth0/1");
    EXPECT_STREQ(cli_ifname_abbrev_expand(buf, sizeof buf, "lo", "0"), "lo0");
    EXPECT_STREQ(cli_ifname_abbrev_expand(buf, sizeof buf, "nu", "0"), "null0");
    EXPECT_STREQ(cli_ifname_abbrev_expand(buf, 4, "se", "1"), "ser");
    EXPECT_STREQ(cli_ifname_abbrev_expand(buf, sizeof buf, "x", "1"), "ser");
    // Leading blanks, tabs and newlines are skipped; trailing ones stay.
    EXPECT_STREQ(cli_skip_white_space(" \t\nx "), "x ");
}

}  // namespace
