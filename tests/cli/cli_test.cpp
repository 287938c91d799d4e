/*
 * Exercises the command-line library below the parser. cli_get_token splits a command string into
 * tokens with kinds, and the number helpers turn text into 32-bit values. The install functions
 * build a tree of cli_node for each mode, reached through root(tree, mode). Each Tree test starts
 * from a fresh tree made in SetUp and freed in TearDown, installs cli_element records built by
 * el(), then walks the children by word text with find() or by slot with child(). Leaves keep
 * pointers to the records installed through them, so those records must outlive the tree.
 */
#include "lib/cli/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/core/vector.h"

#include <arpa/inet.h>

namespace {

int noop(cli_ctx *, int, char **) {
    return 0;
}
int writer(cli_ctx *) {
    return 0;
}

// Builds a record whose handler is noop. When help is given, it is a null-terminated array indexed
// by word position. Flags are set after the macro, so callers can pass hidden or other element
// flags.
cli_element el(const char *str, const char **help = nullptr, uint16_t flags = 0) {
    cli_element e = CLI_ELEMENT(str, noop, help);
    e.flags = flags;
    return e;
}

// Reads the slot directly, so i must be below children->active; a null slot comes back as null.
cli_node *child(cli_node *n, size_t i) {
    return static_cast<cli_node *>(n->children->slots[i]);
}

cli_node *root(cli_tree *t, int mode) {
    return static_cast<cli_node *>(vector_lookup_index(t->roots, mode));
}

// The child with this text, or null.
cli_node *find(cli_node *n, const char *text) {
    for (uint32_t i = 0; i < n->children->active; i++) {
        cli_node *c = child(n, i);
        // Slots may be null and nodes may have no text, so both are checked before the string
        // compare.
        if (c && c->text && std::string(c->text) == text) {
            return c;
        }
    }
    return nullptr;
}

// Compares pointers rather than text, which is how the tests tell a link back to an existing node
// from a new node with the same word.
bool has_child(cli_node *n, cli_node *c) {
    for (uint32_t i = 0; i < n->children->active; i++) {
        if (child(n, i) == c) {
            return true;
        }
    }
    return false;
}

class Tree : public ::testing::Test {
  protected:
    // Every test gets its own tree, so nodes installed in one test never show up in another.
    void SetUp() override {
        modbmap_init_all();
        tree = cli_tree_new();
    }
    void TearDown() override { cli_tree_free(tree); }
    cli_tree *tree = nullptr;
};

TEST(Token, KindsAndTexts) {
    const char *s =
        "show || > . ? * <0-4294967295> <+/-metric> WORD ICMP-TYPE A.B.C.D A.B.C.D/M X:X::X:X "
        "X:X::X:X/M HH:MM:SS AA:NN XX:XX:XX:XX:XX:XX XX-XX-XX-XX-XX-XX XXXX.XXXX.XXXX IFNAME "
        "IFNAME1 MROUTER_IFNAME LACP_IFNAME VLAN_RANGE LINE local-AS 8 ( ) { } [ ] ` ' | $ after";
    // The doubled bar at the start of the string comes back as one token of kind 9 with text "|",
    // while the lone bar near the end is kind 8. "*", "8" and "local-AS" share kind 14 with plain
    // words, and every IFNAME variant shares kind 27.
    struct {
        int kind;
        const char *text;
    } want[] = {{14, "show"},
                {9, "|"},
                {10, ">"},
                {11, "."},
                {12, "?"},
                {14, "*"},
                {13, "<0-4294967295>"},
                {13, "<+/-metric>"},
                {17, "WORD"},
                {17, "ICMP-TYPE"},
                {18, "A.B.C.D"},
                {19, "A.B.C.D/M"},
                {20, "X:X::X:X"},
                {21, "X:X::X:X/M"},
                {22, "HH:MM:SS"},
                {23, "AA:NN"},
                {24, "XX:XX:XX:XX:XX:XX"},
                {25, "XX-XX-XX-XX-XX-XX"},
                {26, "XXXX.XXXX.XXXX"},
                {27, "IFNAME"},
                {27, "IFNAME1"},
                {27, "MROUTER_IFNAME"},
                {27, "LACP_IFNAME"},
                {28, "VLAN_RANGE"},
                {16, "LINE"},
                {14, "local-AS"},
                {14, "8"},
                {0, "("},
                {1, ")"},
                {2, "{"},
                {3, "}"},
                {4, "["},
                {5, "]"},
                {6, "`"},
                {7, "'"},
                {8, "|"}};
    // cli_get_token returns the position after the token it read, and the loop feeds that position
    // back in; kinds are compared as raw numbers from the table.
    const char *p = s;
    for (const auto &w : want) {
        int kind = -1;
        char *token = nullptr;
        p = cli_get_token(p, &kind, &token);
        ASSERT_NE(p, nullptr) << w.text;
        EXPECT_EQ(kind, w.kind) << w.text;
        EXPECT_STREQ(token, w.text);
    }
    int kind;
    char *token;
    EXPECT_EQ(cli_get_token(p, &kind, &token), nullptr);  // '$' ends the string
}

TEST(Numbers, StrToInt) {
    struct {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", true, 0},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 0},
        {"-2147483648", true, 0x80000000u},
        {"-2147483649", false, 0},
        {"+7", true, 7},
        {"", true, 0},
        {"12 rest", true, 12},
        {"12x", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto &c : cases) {
        // v starts at 12345, so a case that must yield 0, such as the empty string, shows the
        // value was really written. Negative input wraps: "-2147483648" gives 0x80000000, and one
        // below that is out of range. "12 rest" succeeds because reading stops at the blank, while
        // "12x" fails on the letter.
        uint32_t v = 12345;
        const char *end = cli_str2int(c.text, &v);
        EXPECT_EQ(end != nullptr, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    uint32_t v;
    // A null string is refused with a null result.
    EXPECT_EQ(cli_str2int(nullptr, &v), nullptr);
}

TEST(Numbers, CmdStrToIntAndHex) {
    struct {
        const char *text;
        int error;
        uint32_t value;
    } dec[] = {{"42", 0, 42},
               {"-5", 0, static_cast<uint32_t>(-5)},
               {"-0", 0, 0xffffffffu},
               {"4294967295", 0, 4294967295u},
               {"4294967298", -1, 0},
               {"12345678901", -1, 0},
               {"", -1, 0},
               {"1a", -1, 0},
               {"+", -1, 0}};
    for (const auto &c : dec) {
        // error starts at 9, so each case shows the call writes 0 or -1 itself. "-5" comes back as
        // 2^32-5 = 4294967291. "4294967298" and the 11-digit value overflow and are refused, as
        // are an empty string, a trailing letter and a bare sign.
        int error = 9;
        uint32_t v = cmd_str2int(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
        if (c.error == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    struct {
        const char *text;
        int error;
        uint32_t value;
    } hex[] = {{"0x1f", 0, 0x1f},
               {"0XAbC", -1, 0},  // needs a lower-case 'x'
               {"0xffffffff", 0, 0xffffffffu},
               {"0x100000000", -1, 0},
               {"0x0000000001", 0, 1},
               {"0x", -1, 0},
               {"0x1g", -1, 0},
               {"123", -1, 0}};
    // Leading zeros after the prefix do not count toward the limit, so "0x0000000001" gives 1,
    // while "0x100000000" needs a 33rd bit and fails. Text without the prefix is refused.
    for (const auto &c : hex) {
        int error = 9;
        uint32_t v = cmd_hexstr2int(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
        if (c.error == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Numbers, ContiguousMasks) {
    // Masks in network order.
    EXPECT_TRUE(cli_mask_is_contiguous(htonl(0xffffff00u)));
    // 0 and all ones read the same in either byte order, so they need no htonl.
    EXPECT_TRUE(cli_mask_is_contiguous(0));
    EXPECT_TRUE(cli_mask_is_contiguous(0xffffffffu));
    EXPECT_TRUE(cli_mask_is_contiguous(htonl(0x80000000u)));
    EXPECT_FALSE(cli_mask_is_contiguous(htonl(0xff00ff00u)));
    // A lone lowest bit fails because the set bits must start at the top, as the 0x80000000 case
    // passing shows.
    EXPECT_FALSE(cli_mask_is_contiguous(htonl(0x00000001u)));
}

TEST_F(Tree, SharedPrefixesShareNodes) {
    const char *h[] = {"Show", "Show CLI", nullptr};
    const char *h2[] = {"Show", "Show list", nullptr};
    cli_element a = el("show cli", h), b = el("show list", h2);
    // Both commands go into mode 4. The second reuses the "show" node instead of adding one, so
    // the root keeps a single child.
    cli_install_plain(tree, 4, &a);
    cli_install_plain(tree, 4, &b);
    cli_node *r = root(tree, 4);
    ASSERT_EQ(r->children->active, 1u);
    cli_node *show = find(r, "show");
    ASSERT_NE(show, nullptr);
    // count is 2 because both commands pass through "show", and cel stays null because neither
    // command ends there.
    EXPECT_EQ(show->count, 2u);
    EXPECT_EQ(show->cel, nullptr);
    EXPECT_EQ(show->children->active, 2u);
    EXPECT_EQ(find(show, "cli")->cel, &a);
    EXPECT_STREQ(find(show, "list")->help, "Show list");
    EXPECT_STREQ(show->help, "Show");
}

TEST_F(Tree, OneRecordInTwoModesKeepsEachModesPrivilege) {
    cli_element w = el("write memory");
    // One record goes into modes 4 and 5 with privileges 15 and 1. Each mode has its own nodes, so
    // the privileges do not mix, though both leaves point at w.
    cli_install_gen(tree, 4, 15, 0, &w);
    cli_install_gen(tree, 5, 1, 0, &w);
    EXPECT_EQ(find(root(tree, 4), "write")->privilege, 15);
    EXPECT_EQ(find(find(root(tree, 4), "write"), "memory")->cel, &w);
    EXPECT_EQ(find(root(tree, 5), "write")->privilege, 1);
    EXPECT_EQ(find(find(root(tree, 5), "write"), "memory")->cel, &w);
}

TEST_F(Tree, LowestPrivilegeAndVisibilityWin) {
    cli_element hid = el("debug all", nullptr, CLI_FLAG_HIDDEN);
    cli_element vis = el("debug events");
    cli_install_gen(tree, 4, 16, 0, &hid);
    cli_node *debug = find(root(tree, 4), "debug");
    EXPECT_TRUE(debug->flags & CLI_NODE_HIDDEN);
    EXPECT_EQ(debug->privilege, 16);
    // Adding a visible privilege-15 command through "debug" lowers the node from 16 and clears its
    // hidden flag. The leaf "all", reached only by the hidden record, stays hidden.
    cli_install_gen(tree, 4, 15, 0, &vis);
    EXPECT_FALSE(debug->flags & CLI_NODE_HIDDEN);
    EXPECT_EQ(debug->privilege, 15);
    EXPECT_TRUE(find(debug, "all")->flags & CLI_NODE_HIDDEN);
}

TEST_F(Tree, OptionalGroupEndsTheCommandTwice) {
    const char *h[] = {"Logging", "Console", "Level", nullptr};
    // The empty alternative after the bar lets the command end at "console", so both console and
    // the <0-7> node point at e. Help index 2 belongs to the third word, the group's <0-7>.
    cli_element e = el("logging console (<0-7>|)", h);
    cli_install_plain(tree, 5, &e);
    cli_node *console = find(find(root(tree, 5), "logging"), "console");
    cli_node *level = find(console, "<0-7>");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(console->cel, &e);
    EXPECT_EQ(level->cel, &e);
    EXPECT_EQ(level->min, 0);
    EXPECT_EQ(level->max, 7);
    EXPECT_TRUE(level->flags & CLI_NODE_GROUP);
    EXPECT_STREQ(level->help, "Level");
}

TEST_F(Tree, HelpTextsByWordPosition) {
    const char *h[] = {"enable", "password", "eight", "line", nullptr};
    // The help array gives "8" position 2 and LINE position 3, so the optional group takes one
    // slot. cli_check_help counts four words and reports -1 for ifname on this string.
    cli_element e = el("enable password (8|) LINE", h);
    cli_install_plain(tree, 5, &e);
    cli_node *pw = find(find(root(tree, 5), "enable"), "password");
    cli_node *eight = find(pw, "8");
    EXPECT_STREQ(eight->help, "eight");
    EXPECT_STREQ(find(pw, "LINE")->help, "line");
    EXPECT_EQ(find(eight, "LINE"), find(pw, "LINE"));  // one node after the group
    int ifname = 0, count = 0;
    cli_check_help(&e, &ifname, &count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ifname, -1);
}

TEST_F(Tree, PlaceholdersAndRangeBounds) {
    // ICMP-TYPE is a word placeholder, and each node in this chain has one child, so child(…, 0)
    // walks it. The max field is cast to uint32_t to compare the bound 4294967295, while
    // "<+/-metric>" and "<7-x>" leave both bounds at 0.
    cli_element a = el("permit icmp ICMP-TYPE <1-4294967295> <+/-metric> <7-x>");
    cli_install_plain(tree, 5, &a);
    cli_node *icmp = find(find(root(tree, 5), "permit"), "icmp");
    cli_node *type = find(icmp, "ICMP-TYPE");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->kind, CLI_TOKEN_WORD);
    cli_node *big = child(type, 0);
    EXPECT_EQ(big->min, 1);
    EXPECT_EQ(static_cast<uint32_t>(big->max), 4294967295u);
    cli_node *metric = child(big, 0);
    EXPECT_EQ(metric->min, 0);
    EXPECT_EQ(metric->max, 0);
    cli_node *bad = child(metric, 0);
    EXPECT_EQ(bad->min, 0);
    EXPECT_EQ(bad->max, 0);
}

TEST_F(Tree, GroupsLinkBack) {
    // Four group forms. Braces mark each first word once-only, square brackets make a repeat
    // group, a backquote and a quote join words, and a leading dot lets the number repeat.
    cli_element once = el("match {tag <1-9>|metric} end");
    cli_element rep = el("set [a|b]");
    cli_element join = el("name `x y'");
    cli_element dot = el("prepend .<1-65535>");
    for (cli_element *e : {&once, &rep, &join, &dot}) {
        cli_install_plain(tree, 5, e);
    }
    cli_node *m = find(root(tree, 5), "match");
    cli_node *tag = find(m, "tag"), *metric = find(m, "metric");
    cli_node *num = find(tag, "<1-9>");
    EXPECT_TRUE(tag->flags & CLI_NODE_ONCE);
    EXPECT_TRUE(metric->flags & CLI_NODE_ONCE);
    EXPECT_FALSE(num->flags & CLI_NODE_ONCE);
    // Each end leads to every first word and on to "end".
    for (cli_node *end : {num, metric}) {
        EXPECT_TRUE(has_child(end, tag));
        EXPECT_TRUE(has_child(end, metric));
        EXPECT_EQ(find(end, "end"), find(metric, "end"));
    }
    cli_node *s = find(root(tree, 5), "set");
    // In the repeat group, each word links to itself and to its sibling. a carries the record
    // because the command can end after any word.
    EXPECT_TRUE(find(s, "a")->flags & CLI_NODE_REPEAT_GROUP);
    EXPECT_TRUE(has_child(find(s, "a"), find(s, "b")));
    EXPECT_TRUE(has_child(find(s, "a"), find(s, "a")));
    EXPECT_EQ(find(s, "a")->cel, &rep);
    cli_node *n = find(root(tree, 5), "name");
    EXPECT_TRUE(find(n, "x")->flags & CLI_NODE_JOINED);
    EXPECT_TRUE(find(find(n, "x"), "y")->flags & CLI_NODE_JOINED);
    cli_node *p = find(find(root(tree, 5), "prepend"), "<1-65535>");
    // The dotted number links to itself and has no other child.
    EXPECT_TRUE(has_child(p, p));
    EXPECT_EQ(p->children->active, 1u);
}

TEST_F(Tree, InstallingAGroupTwiceLinksOnce) {
    cli_element a = el("x {a|b}"), b = el("x {a|b} c");
    // The second install walks the same group. a ends with the two links back plus the new "c",
    // with no duplicated links.
    cli_install_plain(tree, 5, &a);
    cli_install_plain(tree, 5, &b);
    cli_node *na = find(find(root(tree, 5), "x"), "a");
    EXPECT_EQ(na->children->active, 3u);  // a, b, c
}

TEST_F(Tree, InstallVariants) {
    cli_element e = el("debug x");
    // Mode 256 is outside the range the tree accepts, so the call returns -1; below, the writer
    // slot for 255 is accepted while 256 is not.
    EXPECT_EQ(cli_install_gen(tree, 256, 1, 0x0200, &e), -1);
    EXPECT_EQ(e.flags, 0x0200);  // the flags stay changed
    cli_element h = el("secret");
    // The hidden install lands under root 4 with privilege 16 and the hidden flag set.
    cli_install_hidden(tree, CLI_MODE_EXEC_PRIV, &h);
    cli_node *s = find(root(tree, 4), "secret");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->privilege, 16);
    EXPECT_TRUE(s->flags & CLI_NODE_HIDDEN);
    cli_element o = el("logging on");
    // cli_install_omu fills in an omu code and mode, which cli_set_omu_cmd later overwrites, and
    // ORs PM_OMU into the record's module bitmap; the bitmap is compared over all three of its
    // words.
    EXPECT_EQ(cli_install_omu(tree, 5, PM_LOG, 16, 0, &o), 0);
    EXPECT_EQ(o.omu_code, 0x129);
    EXPECT_EQ(o.omu_mode, 0xff);
    modbmap want = modbmap_or(PM_LOG, PM_OMU);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(o.pm.bmap[i], want.bmap[i]);
    }
    cli_set_omu_cmd(&o, 5, 203);
    EXPECT_EQ(o.omu_mode, 5);
    EXPECT_EQ(o.omu_code, 203);
    EXPECT_EQ(cli_install_config(tree, 255, writer), 0);
    EXPECT_EQ(cli_install_config(tree, 256, writer), -1);
    // cli_install_config stores the writer function pointer in the mode's slot of tree->writers.
    EXPECT_EQ(vector_lookup_index(tree->writers, 255), reinterpret_cast<void *>(writer));
}

TEST_F(Tree, AliasSharesChildrenAndPrivilege) {
    cli_element e = el("show version");
    cli_install_gen(tree, 4, 15, 0, &e);
    // The alias copies privilege 15 from "show" and points at the same children vector, so
    // commands under show are reachable through sv. The alias of the unknown "nosuch" adds no
    // node, which leaves two root children.
    cli_install_alias(tree, CLI_MODE_EXEC_PRIV, "Alias of show", "sv", "show");
    cli_install_alias(tree, 4, "none", "zz", "nosuch");
    cli_node *r = root(tree, 4);
    ASSERT_EQ(r->children->active, 2u);
    cli_node *alias = find(r, "sv");
    EXPECT_EQ(alias->kind, CLI_TOKEN_ALIAS);
    EXPECT_EQ(alias->children, find(r, "show")->children);
    EXPECT_EQ(alias->privilege, 15);
    EXPECT_STREQ(alias->help, "Alias of show");
    // Flags belong to each node, so setting pipe on "show" does not reach the alias that shares
    // its children.
    cli_node_flags_set(tree, CLI_MODE_EXEC_PRIV, "show", CLI_NODE_PIPE);
    EXPECT_TRUE(find(r, "show")->flags & CLI_NODE_PIPE);
    EXPECT_FALSE(alias->flags & CLI_NODE_PIPE);
}

TEST_F(Tree, InterfaceNameExpansion) {
    const char *h[] = {"Interface", "Name", nullptr};
    cli_element plain = el("interface IFNAME", h);
    // With ifname_expand_token null, IFNAME stays as written in both the record string and the
    // node text, and the node gets the interface-name kind.
    cli_install_plain(tree, 5, &plain);
    EXPECT_STREQ(plain.str, "interface IFNAME");
    EXPECT_EQ(find(find(root(tree, 5), "interface"), "IFNAME")->kind, CLI_TOKEN_IFNAME);

    static const char *h2[] = {"Show", "Interface", "Name", "Detail", nullptr};
    // Static, as records are: the expanded string and help belong to it.
    static cli_element e = el("show interface IFNAME1 detail", h2);
    // The globals are set only around this install and cleared after it, so other installs see no
    // expansion.
    ifname_expand_token = "ETHNAME";
    ifname_expand_help = "Ethernet name";
    cli_install_plain(tree, 4, &e);
    ifname_expand_token = nullptr;
    ifname_expand_help = nullptr;
    // IFNAME1 is replaced in both the string and its help slot. Later help entries keep their
    // places, and the array stays null-terminated.
    EXPECT_STREQ(e.str, "show interface ETHNAME detail");
    EXPECT_STREQ(e.help[2], "Ethernet name");
    EXPECT_STREQ(e.help[3], "Detail");
    EXPECT_EQ(e.help[4], nullptr);
    cli_node *name = find(find(find(root(tree, 4), "show"), "interface"), "ETHNAME");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->help, "Ethernet name");
}

TEST_F(Tree, MalformedStringsDoNotCrash) {
    const char *bad[] = {"a (b|c", "b }", "c {d [e", "d (|)", "e ((f|g)|h) i", "f ]x[", "g `h"};
    std::vector<cli_element> els;
    // reserve keeps push_back from moving earlier records, whose addresses the tree holds and
    // which are compared below.
    els.reserve(8);
    for (const char *s : bad) {
        els.push_back(el(s));
        // Each malformed string is still installed and returns 0.
        EXPECT_EQ(cli_install_plain(tree, 5, &els.back()), 0) << s;
    }
    cli_node *a = find(root(tree, 5), "a");
    // An unclosed group still ends the command at both of its alternatives.
    EXPECT_EQ(find(a, "b")->cel, &els[0]);
    EXPECT_EQ(find(a, "c")->cel, &els[0]);
    // A nested group at the start of an alternative.
    cli_node *e = find(root(tree, 5), "e");
    EXPECT_NE(find(find(e, "f"), "i"), nullptr);
    EXPECT_NE(find(find(e, "h"), "i"), nullptr);
}

}  // namespace
