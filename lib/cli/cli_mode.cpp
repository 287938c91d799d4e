// Modes, built-in commands, listings, help and completion. The listings walk
// a graph with cycles: a node on the current path is never entered again,
// so every walk ends whatever was installed.
#include "lib/cli/cli_mode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "lib/cli/cli_parse.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"

namespace {

// Short help lays its texts out in this many columns, row by row; each column is as wide as its
// longest text plus two spaces.
constexpr int kColumns = 5;

// Printed whole by the help command, whatever the mode or privilege.
const char *const kHelpText =
    "Korvi CLI provides advanced help feature.  When you need help,\n"
    "anytime at the command line please press '?'.\n\n"
    "If nothing matches, the help list will be empty and you must backup\n"
    "until entering a '?' shows the available options.\n"
    "Two styles of help are provided:\n"
    "1. Full help is available when you are ready to enter a\n"
    "   command argument (e.g. 'show ?') and describes each possible\n"
    "   argument.\n"
    "2. Partial help is provided when an abbreviated argument is entered\n"
    "   and you want to know what arguments match the input\n"
    "   (e.g. 'show ve?'.)\n\n";

// Each help array holds one description per word of its command string, in order, and ends with
// nullptr: "show list" has two.
const char *help_help[] = {"Description of the interactive help system", nullptr};
const char *show_list_help[] = {"Show running system information", "Show command lists", nullptr};
const char *show_tree_help[] = {"Show running system information", "Show CLI tree of current mode",
                                nullptr};
const char *exit_help[] = {"End current mode and down to previous mode", nullptr};
const char *quit_help[] = {"Exit current mode and down to previous mode", nullptr};
const char *end_help[] = {"End current mode and change to EXEC mode", nullptr};

// No bounds check: callers keep i below children->active and test the slot for null, since a
// children vector may hold empty slots.
cli_node *child_at(cli_node *n, uint32_t i) {
    return static_cast<cli_node *>(n->children->slots[i]);
}

// A mode is rejected when negative, at or past CLI_MODE_MAX, or past the roots installed so far;
// with three roots active, mode 3 gives nullptr. An in-range slot can still be null, so callers
// test the result.
cli_node *root_of(cli_tree *tree, int mode) {
    if (mode < 0 || mode >= CLI_MODE_MAX || static_cast<uint32_t>(mode) >= tree->roots->active) {
        return nullptr;
    }
    return static_cast<cli_node *>(tree->roots->slots[mode]);
}

// The walks print a node flagged ONCE or REPEAT_GROUP but do not go on below it; only "show cli"
// expands one, and only when it is where the walk starts.
bool flagged_group(const cli_node *n) {
    return (n->flags & (CLI_NODE_ONCE | CLI_NODE_REPEAT_GROUP)) != 0;
}

// Linear search of the chain from the walk's start down to the current node; skipping a child
// found here is what breaks the graph's cycles.
bool on_path(const std::vector<cli_node *> &path, const cli_node *n) {
    return std::find(path.begin(), path.end(), n) != path.end();
}

// ---- mode texts ----

struct ModeText {
    // The mode's description, used in help headings by cli_describe and "show cli"; may be empty.
    const char *name;
    // What cli_prompt_str returns for the mode; may be empty.
    const char *prompt;
    // With fifteen slots and the -1 end mark, an entry lists at most fourteen modes.
    int modes[15];  // ended by -1
};

// Looked up by scanning, so a mode that appears in no entry gets an empty name and prompt, and a
// mode listed twice would take the first entry.
constexpr ModeText kModeTexts[] = {
    {"", "Login:", {0, -1}},
    {"", "Password:", {1, 2, -1}},
    {"Exec", "", {4, -1}},
    {"Configure", "(config)", {5, 75, 93, -1}},
    {"", "(config)", {169, 254, -1}},
    {"Line configuration", "(config-line)", {6, 76, -1}},
    {"PPPoE configuration", "(config-pppoe)", {8, -1}},
    {"DHCP pool configuration", "(dhcp-config)", {10, -1}},
    {"Key-chain configuration", "(config-keychain)", {12, -1}},
    {"Key-chain key configuration", "(config-keychain-key)", {13, -1}},
    {"Virtual-router instance configuration", "(config-vr)", {14, -1}},
    {"IP VPN Routing/Forwarding instance configuration", "(config-vrf)", {15, -1}},
    {"Interface configuration", "(config-if)", {16, 85, 94, -1}},
    {"", "(config-vpls)", {24, -1}},
    {"Router configuration", "(config-router)", {26, 32, 34, 35, 36, 37, 46, 48, 51, 101, -1}},
    {"Router Address Family configuration",
     "(config-router-af)",
     {27, 28, 29, 30, 31, 33, 38, 110, 111, 112, 115, 116, 156, 165, -1}},
    {"MPLS Trunk configuration", "(config-trunk)", {49, 53, -1}},
    {"MPLS Path configuration", "(config-path)", {50, 52, -1}},
    {"Route Map configuration", "(config-route-map)", {63, -1}},
    {"", "(config-vlan)", {67, -1}},
    {"MSTI configuration", "(config-mst)", {71, -1}},
    {"", "(config-vlan-access-map)", {89, -1}},
    {"", "(config-cvlan-registration)", {103, -1}},
    {"EVC Service Instance configuration", "(if-service-instance)", {130, -1}},
    {"TE-Link Configuration", "(config-te)", {132, -1}},
    {"Control Channel Configuration", "(config-cc)", {133, -1}},
    {"Control Adjacency Configuration", "(config-ca)", {134, -1}},
    {"Targeted Peer Configuration", "(config-router-targeted-peer)", {140, -1}},
    {"ptp-clk-cfg", "(config-ptp-clk)", {141, -1}},
    {"ptp-clk-port-cfg", "(config-clk-port)", {142, -1}},
    {"Bandwidth mode configuration", "", {146, -1}},
    {"", "(config-rb)", {147, -1}},
    {"config-qcn-mode", "", {150, -1}},
    {"", "(config-vpls-sig)", {157, 158, -1}},
    {"MPLS P2MP Trunk configuration", "(config-p2mp-trunk)", {160, -1}},
    {"MPLS P2MP LSP configuration", "(config-p2mp-lsp)", {161, 162, -1}},
    {"synce configuration", "(config-synce)", {171, -1}},
    {"synce interface configuration", "(config-if-synce)", {172, -1}},
    {"", "(config-router-vlink)", {187, -1}},
    {"VLAN configuration for custom cli", "(config-vlan)", {196, -1}},
    {"LLDP agent configuration", "(lldp-agent)", {224, -1}},
    {"", "(config-oep-mapping)", {253, -1}},
};

// Walks every entry and every listed mode up to its -1; mode 75, for example, is found in the
// "Configure" entry's list {5, 75, 93}.
const ModeText *mode_text(int mode) {
    for (const ModeText &t : kModeTexts) {
        for (const int *m = t.modes; *m >= 0; m++) {
            if (*m == mode) {
                return &t;
            }
        }
    }
    return nullptr;
}

// ---- leaving a mode ----

cli_config_release_fn g_config_release = nullptr;

// Without a hook set through cli_config_release_set, leaving configure mode releases nothing.
void release_config_lock(cli_ctx *ctx) {
    if (g_config_release != nullptr) {
        g_config_release(ctx);
    }
}

// Leaving an entered virtual router returns the session to the privileged one.
void leave_vr(cli_ctx *ctx) {
    // With no library context the virtual router is left as it was, but the privilege and the flag
    // below change anyway.
    if (ctx->lg != nullptr) {
        ctx->vr = kva_vr_get_privileged(ctx->lg);
    }
    ctx->privilege = CLI_PRIV_PVR_ADMIN;
    // Cleared so that the next exit from EXEC mode closes the session instead of leaving a router
    // again.
    ctx->flags &= static_cast<uint8_t>(~CLI_CTX_FLAG_VR_ENTERED);
}

// ---- "show cli" ----

void show_tree_walk(cli_ctx *ctx, cli_node *node, int depth, uint8_t privilege,
                    std::vector<cli_node *> &path) {
    // A node above the privilege is dropped together with everything below it.
    if (node->privilege > privilege) {
        return;
    }
    // A node without text prints only the newline, which ends the "mode:" heading when the root
    // has no text.
    if (node->text) {
        if (depth <= 1) {
            cli_out(ctx, "+-%s", node->text);
        } else {
            // Two spaces of indent per level past the first: at depth 3, "%*s" pads to 4 and the
            // line reads "    +-word".
            cli_out(ctx, "%*s+-%s", 2 * (depth - 1), " ", node->text);
        }
        if (node->cel) {
            // Nodes that end a command show its full command string in brackets.
            cli_out(ctx, " [%s]", node->cel->str);
        }
    }
    cli_out(ctx, "\n");
    if (depth > 0 && flagged_group(node)) {
        return;
    }
    // Pushed before the children and popped after, so the path holds exactly the chain from the
    // start node to here; a child already on it would be a loop back and is skipped.
    path.push_back(node);
    for (uint32_t i = 0; i < node->children->active; i++) {
        cli_node *c = child_at(node, i);
        if (c && c != node && !on_path(path, c)) {
            show_tree_walk(ctx, c, depth + 1, privilege, path);
        }
    }
    path.pop_back();
}

// ---- "show list" ----

// The words of a command string along its first alternatives.
std::vector<std::string> canonical_path(const char *str) {
    // Keeps tokens of kind pipe or redirect, or whose kind lies between CLI_TOKEN_RANGE and
    // CLI_TOKEN_ERROR in the token enumeration; group openers and closes add nothing.
    std::vector<std::string> words;
    const char *p = str;
    int kind = 0;
    char *token = nullptr;
    while ((p = cli_get_token(p, &kind, &token)) != nullptr) {
        // After a '|' the rest of its group is consumed, so in "a (b|c) d" only b can contribute,
        // while c and the ')' are skipped.
        if (kind == CLI_TOKEN_VBAR) {
            // Skip the other alternatives up to this group's close.
            int nest = 0;
            while ((p = cli_get_token(p, &kind, &token)) != nullptr) {
                if (kind == CLI_TOKEN_PAREN_OPEN || kind == CLI_TOKEN_CBRACE_OPEN ||
                    kind == CLI_TOKEN_BRACKET_OPEN || kind == CLI_TOKEN_JOIN_OPEN) {
                    nest++;
                } else if (kind == CLI_TOKEN_PAREN_CLOSE || kind == CLI_TOKEN_CBRACE_CLOSE ||
                           kind == CLI_TOKEN_BRACKET_CLOSE || kind == CLI_TOKEN_JOIN_CLOSE) {
                    if (nest-- == 0) {
                        break;
                    }
                }
            }
            // The string ended inside the group, so no more words follow.
            if (!p) {
                break;
            }
        }
        // A '}' or ']', whether met directly or as the close the skip stopped at, ends the word
        // list, so nothing after the first such group is compared.
        if (kind == CLI_TOKEN_CBRACE_CLOSE || kind == CLI_TOKEN_BRACKET_CLOSE) {
            break;
        }
        if (kind == CLI_TOKEN_PIPE || kind == CLI_TOKEN_REDIRECT ||
            (kind >= CLI_TOKEN_RANGE && kind <= CLI_TOKEN_ERROR)) {
            words.emplace_back(token);
        }
    }
    return words;
}

// A command reachable by several paths is listed once: only when the node path spells its first
// alternatives word for word. "show list" gives {show, list}, which must match two nodes with
// exactly those texts.
bool path_is_canonical(const std::vector<cli_node *> &path, const cli_node *node) {
    std::vector<std::string> words = canonical_path(node->cel->str);
    // The path holds the nodes below the root, then this node.
    if (words.size() != path.size()) {
        return false;
    }
    for (size_t i = 0; i < words.size(); i++) {
        // A node without text never matches a word.
        if (!path[i]->text || words[i] != path[i]->text) {
            return false;
        }
    }
    return true;
}

// Unlike "show cli", hidden nodes are skipped with their subtrees, and a flagged group is listed
// but never expanded.
void dump_walk(cli_ctx *ctx, cli_node *node, uint8_t privilege, std::vector<cli_node *> &path) {
    if (node->privilege > privilege || (node->flags & CLI_NODE_HIDDEN)) {
        return;
    }
    path.push_back(node);
    if (node->cel) {
        // An alias node prints its own text rather than the command string of its element.
        if (node->kind == CLI_TOKEN_ALIAS) {
            cli_out(ctx, "  %s\n", node->text);
        } else if (path_is_canonical(path, node)) {
            cli_out(ctx, "  %s\n", node->cel->str);
        }
    }
    if (!flagged_group(node)) {
        for (uint32_t i = 0; i < node->children->active; i++) {
            cli_node *c = child_at(node, i);
            if (c && c != node && !on_path(path, c)) {
                dump_walk(ctx, c, privilege, path);
            }
        }
    }
    path.pop_back();
}

// ---- help ----

struct Entry {
    const char *text;
    const char *help;
};

// Long help drops null, hidden and alias nodes and those above the privilege; a null text or help
// is shown as empty.
std::vector<Entry> long_entries(cli_tree *tree, cli_node *const *nodes, uint32_t count,
                                uint8_t privilege) {
    std::vector<Entry> out;
    for (uint32_t i = 0; i < count; i++) {
        cli_node *n = nodes[i];
        if (!n || (n->flags & CLI_NODE_HIDDEN) || n->kind == CLI_TOKEN_ALIAS ||
            n->privilege > privilege) {
            continue;
        }
        // A ONCE node already in the tree's used vector is not offered a second time.
        if ((n->flags & CLI_NODE_ONCE) && vector_lookup_value(tree->used, n)) {
            continue;
        }
        out.push_back({n->text ? n->text : "", n->help ? n->help : ""});
    }
    return out;
}

// One entry, its help folded to the terminal width.
void print_entry(cli_ctx *ctx, int text_width, const char *text, const char *help, int width) {
    // room is what the help keeps after the text column and six characters of padding: width 80
    // with text_width 10 gives 64, and longer help is cut at the last blank at or before position
    // 64, continuation lines having an empty first column.
    int room = width - text_width - 6;
    if (width <= 0 || room <= 0) {
        cli_out(ctx, "  %-*s  %s\n", text_width, text, help);
        return;
    }
    std::string rest = help;
    const char *column = text;
    // Each pass prints at most room characters and drops the blank it cut at, so the loop ends
    // once the rest fits or has no blank within reach.
    while (static_cast<int>(rest.size()) > room) {
        size_t cut = rest.rfind(' ', static_cast<size_t>(room));
        if (cut == std::string::npos) {
            break;  // a piece without a blank is printed whole
        }
        std::string piece = rest.substr(0, cut);
        cli_out(ctx, "  %-*s  %s\n", text_width, column, piece.c_str());
        rest.erase(0, cut + 1);
        column = "";
    }
    cli_out(ctx, "  %-*s  %s\n", text_width, column, rest.c_str());
}

void print_long(cli_ctx *ctx, const std::vector<Entry> &entries, int width, bool modifiers,
                bool cr) {
    // All entries share the widest text's width so the help column lines up, the "|" and ">" rows
    // included.
    int text_width = 0;
    for (const Entry &e : entries) {
        text_width = std::max(text_width, static_cast<int>(std::strlen(e.text)));
    }
    for (const Entry &e : entries) {
        print_entry(ctx, text_width, e.text, e.help, width);
    }
    if (modifiers) {
        print_entry(ctx, text_width, "|", "Output modifiers", width);
        print_entry(ctx, text_width, ">", "Output redirection", width);
    }
    if (cr) {
        cli_out(ctx, "  <cr>\n");
    }
    // Every long listing ends with a blank line.
    cli_out(ctx, "\n");
}

// Only null slots are filtered: hidden nodes and privilege are not checked in the short form. An
// alias shows its help instead of its text.
void print_short(cli_ctx *ctx, cli_node *const *nodes, uint32_t count) {
    std::vector<const char *> texts;
    for (uint32_t i = 0; i < count; i++) {
        cli_node *n = nodes[i];
        if (n) {
            const char *t = (n->kind == CLI_TOKEN_ALIAS) ? n->help : n->text;
            texts.push_back(t ? t : "");
        }
    }
    // Widths are kept per column position: with 7 texts, texts 0 and 5 share the width of column
    // 0.
    int widths[kColumns] = {};
    for (size_t i = 0; i < texts.size(); i++) {
        int &w = widths[i % kColumns];
        w = std::max(w, static_cast<int>(std::strlen(texts[i])) + 2);
    }
    // A newline after every fifth text, one more when the last row is partial, then a blank line:
    // 7 texts give a row of 5, a row of 2 and an empty line.
    for (size_t i = 0; i < texts.size(); i++) {
        cli_out(ctx, "%-*s", widths[i % kColumns], texts[i]);
        if (i % kColumns == kColumns - 1) {
            cli_out(ctx, "\n");
        }
    }
    if (texts.size() % kColumns != 0) {
        cli_out(ctx, "\n");
    }
    cli_out(ctx, "\n");
}

// The modifier and <cr> rows exist only in the long form; the short form ignores them and the
// privilege.
void list_nodes(cli_ctx *ctx, cli_tree *tree, cli_node *const *nodes, uint32_t count,
                uint8_t privilege, int width, bool modifiers, bool cr) {
    if (tree->long_help) {
        print_long(ctx, long_entries(tree, nodes, count, privilege), width, modifiers, cr);
    } else {
        print_short(ctx, nodes, count);
    }
}

cli_node *const *slots(struct vector *v) {
    return reinterpret_cast<cli_node *const *>(v->slots);
}

// Parses a copy: a modifier split must not leave the caller's line cut.
struct ParsedCopy {
    // The copy keeps the line's terminator, so the parse sees the same string while the caller's
    // line stays untouched.
    std::vector<char> buf;
    int result;
    ParsedCopy(cli_tree *tree, int mode, uint8_t privilege, const char *line)
        : buf(line, line + std::strlen(line) + 1),
          result(cli_parse(tree, mode, privilege, buf.data(), 0)) {}
};

// Reset after each help or completion so later users of the tree find no positions left from
// parsing a temporary copy.
void forget_positions(cli_tree *tree) {
    tree->furthest = nullptr;
    tree->mod_text = nullptr;
}

// Collects visible keywords within the privilege into a calloc'd array whose extra last slot stays
// null as the end mark; each word is duplicated in MTYPE_CLI_COMPLETE and the caller owns both.
// Returns nullptr when no node qualifies.
char **keyword_array(const std::vector<cli_node *> &nodes, uint8_t privilege) {
    std::vector<const char *> words;
    for (cli_node *n : nodes) {
        if (n && n->kind == CLI_TOKEN_KEYWORD && !(n->flags & CLI_NODE_HIDDEN) &&
            n->privilege <= privilege) {
            words.push_back(n->text);
        }
    }
    if (words.empty()) {
        return nullptr;
    }
    auto **out =
        static_cast<char **>(mfh_calloc(MTYPE_CLI_COMPLETE, sizeof(char *) * (words.size() + 1)));
    for (size_t i = 0; i < words.size(); i++) {
        out[i] = mfh_strdup(MTYPE_CLI_COMPLETE, words[i]);
    }
    return out;
}

// Copies the slots as they are, null ones included; keyword_array skips those.
std::vector<cli_node *> nodes_of(struct vector *v) {
    std::vector<cli_node *> out;
    for (uint32_t i = 0; i < v->active; i++) {
        out.push_back(static_cast<cli_node *>(v->slots[i]));
    }
    return out;
}

// seen makes each node's children sorted once though several roots or loops reach it, and stops
// the recursion on cycles.
void sort_walk(cli_node *node, std::unordered_set<cli_node *> &seen) {
    if (!seen.insert(node).second) {
        return;
    }
    struct vector *ch = node->children;
    // Stable sort by text, a missing text counting as "" and null slots going to the end; equal
    // texts keep their install order.
    std::stable_sort(ch->slots, ch->slots + ch->active, [](void *a, void *b) {
        auto *x = static_cast<cli_node *>(a);
        auto *y = static_cast<cli_node *>(b);
        if (!x || !y) {
            return x != nullptr && y == nullptr;
        }
        return std::strcmp(x->text ? x->text : "", y->text ? y->text : "") < 0;
    });
    for (uint32_t i = 0; i < ch->active; i++) {
        cli_node *c = child_at(node, i);
        // Flagged groups are not entered, so their own children keep their order unless some other
        // path reaches them.
        if (c && c != node && !flagged_group(c)) {
            sort_walk(c, seen);
        }
    }
}

// ---- range lists ----

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Parses a comma list whose items are a name (a letter, then letters, digits and '-') resolved by
// cb, a number, or lo-hi; returns the count stored or a negative CLI_RANGE_ERR_*. A range is
// stored as both ends with top set: for uint16_t, "5,10-12" gives {5, 0x800A, 0x800C} and returns
// 3. An empty text returns 0.
template <typename T>
int parse_range(const char *text, T *values, int capacity, T min, T max, cli_range_name_fn cb,
                T top) {
    if (!text || !values) {
        return CLI_RANGE_ERR_SYNTAX;
    }
    if (*text == '\0') {
        return 0;
    }
    int count = 0;
    auto put = [&](T v) {
        if (count >= capacity) {
            return false;
        }
        values[count++] = v;
        return true;
    };
    // Reads digits; 64 bits hold any run that is still within 32 bits.
    auto number = [](const char *&p, uint64_t &v) {
        v = 0;
        bool big = false;
        while (is_digit(*p)) {
            v = v * 10 + static_cast<uint64_t>(*p - '0');
            // Past 32 bits the value is pinned at 2^32 and the run marked big, so a long run of
            // digits cannot wrap; "4294967296" is then refused as out of bounds.
            if (v > 0xffffffffull) {
                big = true;
                v = 0xffffffffull + 1;
            }
            p++;
        }
        return !big;
    };
    const char *p = text;
    for (;;) {
        if (is_letter(*p)) {
            const char *start = p;
            while (is_letter(*p) || is_digit(*p) || *p == '-') {
                p++;
            }
            size_t len = static_cast<size_t>(p - start);
            // The name must fit the local buffer, needs a callback, and must end at ',' or the end
            // of text.
            if (len > CLI_RANGE_NAME_MAX || !cb || (*p != ',' && *p != '\0')) {
                return CLI_RANGE_ERR_SYNTAX;
            }
            char name[CLI_RANGE_NAME_MAX + 1];
            std::memcpy(name, start, len);
            name[len] = '\0';
            int32_t v = cb(name);
            // A callback result of 1 or -1 rejects the name as a syntax error.
            if (v == 1 || v == -1) {
                return CLI_RANGE_ERR_SYNTAX;
            }
            if (!put(static_cast<T>(v))) {
                return CLI_RANGE_ERR_FULL;
            }
        } else if (is_digit(*p)) {
            uint64_t lo = 0, hi = 0;
            bool lo_ok = number(p, lo);
            bool range = false;
            bool hi_ok = true;
            if (*p == '-') {
                p++;
                // A '-' must be followed by a digit: "5-" and "5-x" fail as syntax.
                if (!is_digit(*p)) {
                    return CLI_RANGE_ERR_SYNTAX;
                }
                hi_ok = number(p, hi);
                range = true;
            }
            if (*p != ',' && *p != '\0') {
                return CLI_RANGE_ERR_SYNTAX;  // a letter after digits, a second '-', ...
            }
            // Bounds are checked after syntax, on the 64-bit values: for uint8_t with max 255,
            // "300" gives CLI_RANGE_ERR_BOUNDS.
            if (!lo_ok || !hi_ok || lo < min || lo > max || (range && (hi < min || hi > max))) {
                return CLI_RANGE_ERR_BOUNDS;
            }
            if (range) {
                // Room for both ends is checked first, so a range is never stored by half.
                if (count + 2 > capacity) {
                    return CLI_RANGE_ERR_FULL;
                }
                put(static_cast<T>(static_cast<T>(lo) | top));
                put(static_cast<T>(static_cast<T>(hi) | top));
            } else if (!put(static_cast<T>(lo))) {
                return CLI_RANGE_ERR_FULL;
            }
        } else {
            return CLI_RANGE_ERR_SYNTAX;  // '-' without a number, an empty item, ...
        }
        // Each item ends at ',' or the end; a trailing comma leaves an empty item, so "1," is a
        // syntax error.
        if (*p == '\0') {
            return count;
        }
        p++;  // the ','
    }
}

// Parses each word of argv as a range list and joins the values; an error from any word is
// returned at once, with the values of earlier words already written.
template <typename T>
int parse_range_argv(char **argv, int argc, T *values, int capacity, T min, T max,
                     cli_range_name_fn cb, T top) {
    if (!argv || !values) {
        return CLI_RANGE_ERR_SYNTAX;
    }
    // A first word beginning with "not", whatever follows those three letters, is skipped.
    int start = (argc > 0 && argv[0] && std::strncmp(argv[0], "not", 3) == 0) ? 1 : 0;
    int total = 0;
    // Each word is parsed into a local buffer of CLI_RANGE_WORD_BYTES bytes, so a single word
    // yielding more values fails with CLI_RANGE_ERR_FULL even when capacity has room.
    constexpr int kWordValues = CLI_RANGE_WORD_BYTES / static_cast<int>(sizeof(T));
    T word[kWordValues];
    for (int i = start; i < argc; i++) {
        int n = parse_range<T>(argv[i], word, kWordValues, min, max, cb, top);
        if (n < 0) {
            return n;
        }
        if (total + n > capacity) {
            return CLI_RANGE_ERR_FULL;
        }
        std::memcpy(values + total, word, sizeof(T) * static_cast<size_t>(n));
        total += n;
    }
    return total;
}

}  // namespace

extern "C" {

// Built-in commands put in by install_builtins; "exit" and "quit" share one handler.
struct cli_element cli_help_cli = CLI_ELEMENT("help", cli_help, help_help);
struct cli_element cli_show_list_cli = CLI_ELEMENT("show list", cli_show_list, show_list_help);
struct cli_element cli_show_tree_cli = CLI_ELEMENT("show cli", cli_show_tree, show_tree_help);
struct cli_element cli_config_exit_cli = CLI_ELEMENT("exit", cli_config_exit, exit_help);
struct cli_element cli_config_quit_cli = CLI_ELEMENT("quit", cli_config_exit, quit_help);
struct cli_element cli_config_end_cli = CLI_ELEMENT("end", cli_config_end, end_help);

// NULL clears the hook.
void cli_config_release_set(cli_config_release_fn fn) {
    g_config_release = fn;
}

// Unknown modes give "" rather than nullptr, so the result can be printed directly.
const char *cli_mode_str(int mode) {
    const ModeText *t = mode_text(mode);
    return t ? t->name : "";
}

const char *cli_prompt_str(int mode) {
    const ModeText *t = mode_text(mode);
    return t ? t->prompt : "";
}

// Leaves one level: from EXEC it either backs out of an entered virtual router (the mode stays
// EXEC) or asks the front end to close; from configure it goes to EXEC and releases the
// configuration lock; the listed submodes go to their parent; any other mode goes to configure.
// Only the configure case releases the lock.
void cli_mode_exit(struct cli_ctx *ctx) {
    switch (ctx->mode) {
        case CLI_MODE_EXEC:
            if (ctx->flags & CLI_CTX_FLAG_VR_ENTERED) {
                leave_vr(ctx);
            } else {
                ctx->status = CLI_STATUS_CLOSE;
            }
            break;
        case CLI_MODE_CONFIG:
            ctx->mode = CLI_MODE_EXEC;
            // The mode is set first, so the hook sees the session already in EXEC.
            release_config_lock(ctx);
            break;
        case 13:
            ctx->mode = 12;
            break;
        case 38:
            ctx->mode = 37;
            break;
        case 105:
            ctx->mode = 104;
            break;
        case 108:
            ctx->mode = 107;
            break;
        case 121:
            ctx->mode = 120;
            break;
        case 140:
            ctx->mode = 48;
            break;
        case 106:
        case 109:
        case 122:
        case 130:
        case 142:
        case 172:
            ctx->mode = CLI_MODE_INTERFACE;
            break;
        default:
            ctx->mode = CLI_MODE_CONFIG;
            break;
    }
}

// Returns to EXEC from any configuration depth, releasing the lock first; install_builtins
// installs "end" only outside EXEC mode.
int cli_config_end(struct cli_ctx *ctx, int, char **) {
    release_config_lock(ctx);
    ctx->mode = CLI_MODE_EXEC;
    return CLI_RESULT_OK;
}

int cli_config_exit(struct cli_ctx *ctx, int, char **) {
    cli_mode_exit(ctx);
    return CLI_RESULT_OK;
}

int cli_help(struct cli_ctx *ctx, int, char **) {
    cli_out(ctx, "%s", kHelpText);
    return CLI_RESULT_OK;
}

int cli_show_list(struct cli_ctx *ctx, int, char **) {
    cli_command_dump(ctx, ctx->tree, ctx->mode, ctx->privilege);
    return CLI_RESULT_OK;
}

// An unknown mode prints " mode:" with an empty name; a mode without a root prints the heading
// line alone.
int cli_show_tree(struct cli_ctx *ctx, int, char **) {
    cli_node *root = root_of(ctx->tree, ctx->mode);
    cli_out(ctx, "%s mode:", cli_mode_str(ctx->mode));
    if (!root) {
        cli_out(ctx, "\n");
        return CLI_RESULT_OK;
    }
    std::vector<cli_node *> path;
    show_tree_walk(ctx, root, 0, ctx->privilege, path);
    return CLI_RESULT_OK;
}

// help, show list and show cli go in plainly everywhere, exit only with with_exit; in EXEC quit is
// visible and end absent, elsewhere quit is hidden and end takes end_flags.
static void install_builtins(struct cli_tree *tree, int mode, bool with_exit, uint16_t end_flags) {
    cli_install_plain(tree, mode, &cli_help_cli);
    cli_install_plain(tree, mode, &cli_show_list_cli);
    cli_install_plain(tree, mode, &cli_show_tree_cli);
    if (with_exit) {
        cli_install_omu(tree, mode, PM_EMPTY, CLI_PRIV_USER, 0, &cli_config_exit_cli);
    }
    if (mode == CLI_MODE_EXEC) {
        cli_install_plain(tree, mode, &cli_config_quit_cli);
    } else {
        cli_install_omu(tree, mode, PM_EMPTY, CLI_PRIV_USER, CLI_FLAG_HIDDEN, &cli_config_quit_cli);
        cli_install_omu(tree, mode, PM_EMPTY, CLI_PRIV_USER, end_flags, &cli_config_end_cli);
    }
}

// Here end is hidden; the noexit variant leaves it visible.
void cli_install_default(struct cli_tree *tree, int mode) {
    install_builtins(tree, mode, true, CLI_FLAG_HIDDEN);
}

void cli_install_default_noexit(struct cli_tree *tree, int mode) {
    install_builtins(tree, mode, false, 0);
}

// One seen set spans all roots, so a node shared between modes is sorted once.
void cli_sort(struct cli_tree *tree) {
    std::unordered_set<cli_node *> seen;
    for (uint32_t i = 0; i < tree->roots->active; i++) {
        auto *root = static_cast<cli_node *>(tree->roots->slots[i]);
        if (root) {
            sort_walk(root, seen);
        }
    }
    // The parser's keyword indexes follow the children's order.
    cli_tree_changed();
}

// The root is never pushed, so the path starts at the first word, as path_is_canonical expects. A
// mode without a root prints nothing.
void cli_command_dump(struct cli_ctx *ctx, struct cli_tree *tree, int mode, uint8_t privilege) {
    cli_node *root = root_of(tree, mode);
    if (!root) {
        return;
    }
    std::vector<cli_node *> path;
    for (uint32_t i = 0; i < root->children->active; i++) {
        cli_node *c = child_at(root, i);
        if (c) {
            dump_walk(ctx, c, privilege, path);
        }
    }
}

// Echoes "?", parses a copy of the line and lists what may follow, returning the parse result; an
// output modifier's leaf, when the parse set one, takes the place of the command's leaf.
int cli_describe(struct cli_ctx *ctx, struct cli_tree *tree, int mode, uint8_t privilege,
                 const char *line, int width) {
    cli_out(ctx, "?\n");
    ParsedCopy parsed(tree, mode, privilege, line);
    int r = parsed.result;
    cli_node *leaf = tree->mod_leaf ? tree->mod_leaf : tree->leaf;
    switch (r) {
        case CLI_PARSE_SUCCESS:
        case CLI_PARSE_INCOMPLETE:
            // With word_complete set the leaf's children are listed: modifier rows only when the
            // leaf ends a command, the tree allows pipes and no modifier text was parsed, and <cr>
            // whenever the leaf ends a command.
            if (tree->word_complete && leaf) {
                bool cmd = leaf->cel != nullptr;
                list_nodes(ctx, tree, slots(leaf->children), leaf->children->active, privilege,
                           width, cmd && tree->pipe_allowed && !tree->mod_text, cmd);
            } else {
                // Otherwise the parse's candidates are listed, with <cr> only for a successful
                // parse at a command leaf.
                list_nodes(ctx, tree, slots(tree->candidates), tree->candidates->active, privilege,
                           width, false, r == CLI_PARSE_SUCCESS && leaf && leaf->cel);
            }
            break;
        // An empty line lists every first word of the mode under the mode's name.
        case CLI_PARSE_EMPTY_LINE: {
            cli_out(ctx, "%s commands:\n", cli_mode_str(mode));
            cli_node *root = root_of(tree, mode);
            if (root) {
                list_nodes(ctx, tree, slots(root->children), root->children->active, privilege,
                           width, false, false);
            }
            break;
        }
        case CLI_PARSE_AMBIGUOUS:
            // With word_complete set, ambiguity is reported along with the line; otherwise the
            // matching candidates are listed.
            if (tree->word_complete) {
                cli_out(ctx, "%% Ambiguous command:  \"%s\"\n", line);
            } else {
                list_nodes(ctx, tree, slots(tree->candidates), tree->candidates->active, privilege,
                           width, false, false);
            }
            break;
        case CLI_PARSE_INCOMPLETE_PIPE:
            // No newline follows this message.
            cli_out(ctx, "%% Incomplete command before pipe.");
            break;
        case CLI_PARSE_COMMENT:
            break;
        default:
            cli_out(ctx, "%% Unrecognized command\n");
            break;
    }
    forget_positions(tree);
    return r;
}

// Returns a null-ended keyword array for completion, or nullptr, from the same kind of parse as
// cli_describe; the caller frees it.
char **cli_complete(struct cli_tree *tree, int mode, uint8_t privilege, const char *line) {
    ParsedCopy parsed(tree, mode, privilege, line);
    int r = parsed.result;
    char **out = nullptr;
    cli_node *leaf = tree->mod_leaf ? tree->mod_leaf : tree->leaf;
    if ((r == CLI_PARSE_SUCCESS || r == CLI_PARSE_INCOMPLETE) && tree->word_complete) {
        // After a whole word the next words are offered only in long-help trees; a short-help tree
        // gets nullptr here.
        if (tree->long_help && leaf) {
            out = keyword_array(nodes_of(leaf->children), privilege);
        }
    } else if (r == CLI_PARSE_SUCCESS || r == CLI_PARSE_INCOMPLETE ||
               (r == CLI_PARSE_AMBIGUOUS && !tree->word_complete)) {
        out = keyword_array(nodes_of(tree->candidates), privilege);
    }
    forget_positions(tree);
    return out;
}

// Skips only spaces, tabs and newlines; text must not be null.
const char *cli_skip_white_space(const char *text) {
    while (*text == ' ' || *text == '\t' || *text == '\n') {
        text++;
    }
    return text;
}

int cli_parse_int32_range(const char *text, uint32_t *values, int capacity, uint32_t min,
                          uint32_t max, cli_range_name_fn name_to_value) {
    // Each width marks range ends with its own top bit: 0x80000000, 0x8000 or 0x80.
    return parse_range<uint32_t>(text, values, capacity, min, max, name_to_value, 0x80000000u);
}

int cli_parse_int16_range(const char *text, uint16_t *values, int capacity, uint16_t min,
                          uint16_t max, cli_range_name_fn name_to_value) {
    return parse_range<uint16_t>(text, values, capacity, min, max, name_to_value, 0x8000);
}

int cli_parse_int8_range(const char *text, uint8_t *values, int capacity, uint8_t min, uint8_t max,
                         cli_range_name_fn name_to_value) {
    return parse_range<uint8_t>(text, values, capacity, min, max, name_to_value, 0x80);
}

int cli_parse_int32_range_argv(char **argv, int argc, uint32_t *values, int capacity, uint32_t min,
                               uint32_t max, cli_range_name_fn name_to_value) {
    return parse_range_argv<uint32_t>(argv, argc, values, capacity, min, max, name_to_value,
                                      0x80000000u);
}

int cli_parse_int8_range_argv(char **argv, int argc, uint8_t *values, int capacity, uint8_t min,
                              uint8_t max, cli_range_name_fn name_to_value) {
    return parse_range_argv<uint8_t>(argv, argc, values, capacity, min, max, name_to_value, 0x80);
}

// Picks the name by the abbreviation's first letter alone and appends number: "fa" with "0/1"
// gives "eth0/1". Any other first letter, or a null argument, leaves buffer as it was.
char *cli_ifname_abbrev_expand(char *buffer, size_t size, const char *abbreviation,
                               const char *number) {
    if (!buffer || !abbreviation || !number) {
        return buffer;
    }
    const char *format = nullptr;
    switch (abbreviation[0]) {
        case 'f':
            format = "eth%s";
            break;
        case 'l':
            format = "lo%s";
            break;
        case 'n':
            format = "null%s";
            break;
        case 's':
            format = "serial%s";
            break;
        default:
            return buffer;
    }
    zsnprintf(buffer, size, format, number);
    return buffer;
}

// out needs room for 2 + 2 * length + 1 chars: {0xab, 0x01} gives "0xab01", in lower case.
void cli_hex_encode(const uint8_t *bytes, size_t length, char *out) {
    static const char digits[] = "0123456789abcdef";
    char *p = out;
    *p++ = '0';
    *p++ = 'x';
    for (size_t i = 0; i < length; i++) {
        *p++ = digits[bytes[i] >> 4];
        *p++ = digits[bytes[i] & 0x0f];
    }
    *p = '\0';
}

// count is zeroed first so a failure reports 0. An optional 0x or 0X prefix is dropped, and an odd
// number of digits makes the first digit a byte of its own: "0xabc" gives {0x0a, 0xbc}. Returns -1
// for null arguments or more bytes than capacity, checked before anything is written.
int cli_hex_decode(const char *text, uint8_t *out, size_t capacity, size_t *count) {
    if (count) {
        *count = 0;
    }
    if (!text || !out) {
        return -1;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    size_t digits = std::strlen(text);
    // Rounds up: 3 digits need 2 bytes.
    size_t bytes = (digits + 1) / 2;
    if (bytes > capacity) {
        return -1;
    }
    // Letters a to f of either case are 10 to 15; anything else counts as
    // its distance from '0', unchecked, as the text has always been read.
    auto nibble = [](char c) -> unsigned {
        if (c >= 'a' && c <= 'f') {
            return static_cast<unsigned>(c - 'a' + 10);
        }
        if (c >= 'A' && c <= 'F') {
            return static_cast<unsigned>(c - 'A' + 10);
        }
        return static_cast<unsigned>(c - '0');
    };
    size_t n = 0;
    const char *p = text;
    if (digits % 2) {
        out[n++] = static_cast<uint8_t>(nibble(*p++));
    }
    while (*p) {
        out[n++] = static_cast<uint8_t>((nibble(p[0]) << 4) | nibble(p[1]));
        p += 2;
    }
    if (count) {
        *count = n;
    }
    return 0;
}

}  // extern "C"
