// The command parser. Each word of a line goes to the child of the current
// node that matches it best; the walk is a loop, so a long line on a
// repeated node costs no stack. At nodes with many keyword children a sorted
// index finds the keywords a word can match, so the cost of a line follows
// its length rather than the number of installed commands.
#include "lib/cli/cli_parse.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/cli/range.h"
#include "lib/core/memory.h"
#include "lib/core/vector.h"

namespace {

// Keyword children below this are cheaper to walk than to look up.
constexpr uint32_t kIndexMin = 8;
// Longest text accepted as an IPv6 address, before any '/'; ipv6_parses copies into a buffer one
// byte larger, so ipv6_text_ok must check this bound before any copy.
constexpr size_t kIpv6TextMax = 51;

// Switched by cli_parse_index_set; while false, every node is walked child by child, even when
// executing.
bool g_index_enabled = true;

// The NUL counts as a word end, so the last word of a line needs no trailing blank.
bool is_word_end(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\n';
}

const char *skip_blanks(const char *p) {
    while (*p == ' ' || *p == '\t' || *p == '\n') {
        p++;
    }
    return p;
}

const char *word_end(const char *p) {
    while (!is_word_end(*p)) {
        p++;
    }
    return p;
}

// ASCII-only lowering: only 'A' to 'Z' change, so 'G' (71) becomes 'g' (103) and bytes above 127
// stay as they are.
unsigned char lower(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Keeps the greatest position in the line reached so far: a null position is ignored and the mark
// never moves back.
void furthest_up(struct cli_tree *tree, const char *pos) {
    if (pos && (!tree->furthest || pos > tree->furthest)) {
        tree->furthest = pos;
    }
}

// Each argument is freed and its slot nulled, and the count drops to zero, so a second call frees
// nothing.
void free_args(char **argv, int32_t *argc) {
    for (int i = 0; i < *argc; i++) {
        pal_mem_free(MTYPE_CLI_ARG, argv[i]);
        argv[i] = nullptr;
    }
    *argc = 0;
}

// Empties the vector by nulling its slots and resetting its count; the nodes it pointed to belong
// to the tree and are not freed.
void vec_clear(struct vector *v) {
    for (uint32_t i = 0; i < v->active; i++) {
        v->slots[i] = nullptr;
    }
    v->active = 0;
}

// Each matcher sets *level and returns where it stopped reading; level 0 means no match. Kinds not
// listed go to cli_null_match and never match.
const char *match(const char *input, struct cli_node *node, int *level) {
    switch (node->kind) {
        case CLI_TOKEN_KEYWORD:
        case CLI_TOKEN_ALIAS:
            return cli_str_match(input, node, level);
        case CLI_TOKEN_PIPE:
            return cli_pipe_match(input, node, level);
        case CLI_TOKEN_REDIRECT:
            return cli_redirect_match(input, node, level);
        case CLI_TOKEN_RANGE:
            return cli_range_match(input, node, level);
        case CLI_TOKEN_LINE:
            return cli_line_match(input, node, level);
        case CLI_TOKEN_WORD:
        case CLI_TOKEN_COMMUNITY:
        case CLI_TOKEN_IFNAME:
            return cli_word_match(input, node, level);
        case CLI_TOKEN_IPV4:
            return cli_ipv4_match(input, node, level);
        case CLI_TOKEN_IPV4_PREFIX:
            return cli_ipv4_prefix_match(input, node, level);
        case CLI_TOKEN_IPV6:
            return cli_ipv6_match(input, node, level);
        case CLI_TOKEN_IPV6_PREFIX:
            return cli_ipv6_prefix_match(input, node, level);
        case CLI_TOKEN_TIME:
            return cli_time_match(input, node, level);
        case CLI_TOKEN_MAC_COLON:
            return cli_mac_address_match(input, node, level);
        case CLI_TOKEN_MAC_HYPHEN:
            return cli_mac_hiphen_match(input, node, level);
        case CLI_TOKEN_MAC_DOTS:
            return cli_mac_dots_match(input, node, level);
        case CLI_TOKEN_VLAN_RANGE:
            return cli_vlan_range_match(input, node, level);
        default:
            return cli_null_match(input, node, level);
    }
}

// The keyword children of a node, sorted by their lower-case text, and the
// positions of every other child.
struct Index {
    // key is the lower-case copy of the child's text; pos is the child's slot, so indexed results
    // can be put back into child order.
    struct Keyword {
        std::string key;
        struct cli_node *node;
        uint32_t pos;
    };
    std::vector<Keyword> keywords;
    // Slots of the children that are not keywords; each must still run its own matcher.
    std::vector<uint32_t> others;
    // Set when any child is not hidden; walk_indexed then moves the furthest mark to the word
    // start, as examine would for each visible child.
    bool any_visible = false;
    // Length of the longest key; walk_indexed lowers and searches at most one byte more of the
    // word.
    size_t longest = 0;
};

// The cached index is reused only while the tree generation is unchanged, since an index built
// earlier may point at removed children. With fewer than kIndexMin keyword children nothing is
// cached and null is returned, so the caller walks linearly and the count is redone on each call:
// 7 keywords give null, 8 build an index.
Index *index_of(struct cli_node *node) {
    uint64_t gen = cli_tree_generation();
    auto *idx = static_cast<Index *>(node->index);
    if (idx && node->index_gen == gen) {
        return idx;
    }
    delete idx;
    node->index = nullptr;
    struct vector *ch = node->children;
    uint32_t keywords = 0;
    for (uint32_t i = 0; i < ch->active; i++) {
        auto *c = static_cast<struct cli_node *>(ch->slots[i]);
        if (c && (c->kind == CLI_TOKEN_KEYWORD || c->kind == CLI_TOKEN_ALIAS)) {
            keywords++;
        }
    }
    if (keywords < kIndexMin) {
        return nullptr;
    }
    idx = new Index;
    for (uint32_t i = 0; i < ch->active; i++) {
        auto *c = static_cast<struct cli_node *>(ch->slots[i]);
        if (!c) {
            continue;
        }
        if (!(c->flags & CLI_NODE_HIDDEN)) {
            idx->any_visible = true;
        }
        if ((c->kind == CLI_TOKEN_KEYWORD || c->kind == CLI_TOKEN_ALIAS) && c->text) {
            std::string key;
            for (const char *t = c->text; *t; t++) {
                key.push_back(static_cast<char>(lower(*t)));
            }
            idx->longest = std::max(idx->longest, key.size());
            idx->keywords.push_back({std::move(key), c, i});
        } else {
            idx->others.push_back(i);
        }
    }
    // A stable sort keeps child order among keywords with the same lower-case text.
    std::stable_sort(
        idx->keywords.begin(), idx->keywords.end(),
        [](const Index::Keyword &a, const Index::Keyword &b) { return a.key < b.key; });
    // Set on every build, so the node code can release any index through cli_parse_index_free.
    cli_node_index_free_set(cli_parse_index_free);
    node->index = idx;
    node->index_gen = gen;
    return idx;
}

// The child chosen so far, where its match ended, its level, how many children reached that level
// (more than one makes the line ambiguous) and its slot.
struct Best {
    struct cli_node *node = nullptr;
    const char *end = nullptr;
    int level = 0;
    int count = 0;
    uint32_t pos = 0;
};

// What every child goes through before its matcher: the skip rules.
bool skipped(struct cli_tree *tree, struct cli_node *child, const char *rest, int execute) {
    // A child above the session's privilege is never offered.
    if (child->privilege > tree->privilege) {
        return true;
    }
    // A child flagged ONCE that was already passed earlier on this line (tree->used, filled by
    // cli_parse_command) is not offered again.
    if ((child->flags & CLI_NODE_ONCE) && vector_lookup_value(tree->used, child)) {
        return true;
    }
    // Hidden children take part only when executing, so help and completion never list them.
    if ((child->flags & CLI_NODE_HIDDEN) && !execute) {
        return true;
    }
    // The range child with the text "<+/-metric>" is skipped whenever a '0' appears anywhere from
    // this word to the end of the line.
    if (child->kind == CLI_TOKEN_RANGE && child->text &&
        std::strcmp(child->text, "<+/-metric>") == 0 && std::strchr(rest, '0')) {
        return true;
    }
    return false;
}

// A higher level replaces the best and resets the count to 1; an equal level raises the count.
// With keywords "show" and "shutdown", the word "sh" matches both as partial, so count becomes 2
// and the parse reports ambiguity. Only a new best that is visible moves the furthest mark.
void offer(struct cli_tree *tree, Best &best, struct cli_node *child, uint32_t pos, int level,
           const char *end) {
    bool visible = !(child->flags & CLI_NODE_HIDDEN);
    if (level > best.level) {
        best.node = child;
        best.level = level;
        best.end = end;
        best.count = 1;
        best.pos = pos;
        if (visible) {
            furthest_up(tree, end);
        }
    } else if (level == best.level) {
        best.count++;
        // Among equals the first child in order is the one kept.
        if (pos < best.pos) {
            best.node = child;
            best.end = end;
            best.pos = pos;
        }
    }
}

// Everything a child goes through but the choice of the best: the furthest
// position, the skip rules, its matcher and the candidates. True when it
// matches, with its level and end.
bool examine(struct cli_tree *tree, struct cli_node *child, const char *p, int execute, int *level,
             const char **end) {
    bool visible = !(child->flags & CLI_NODE_HIDDEN);
    // A visible child moves the furthest mark to the word start before the skip rules run, so even
    // a child that is then skipped counts.
    if (visible) {
        furthest_up(tree, p);
    }
    if (skipped(tree, child, p, execute)) {
        return false;
    }
    *end = match(p, child, level);
    // On no match, the point where the matcher stopped still moves the furthest mark, showing how
    // much of the word could be read.
    if (*level == 0) {
        if (visible && *end) {
            furthest_up(tree, *end);
        }
        return false;
    }
    // For help and completion every matching child is collected as a candidate. An IPv6 child is
    // left out when the rest of the line holds a '.' and an IPv4 child is already a candidate, so
    // that case lists only the IPv4 form.
    if (!execute) {
        bool ipv6 = child->kind == CLI_TOKEN_IPV6 || child->kind == CLI_TOKEN_IPV6_PREFIX;
        if (!(ipv6 && std::strchr(p, '.') && vector_lookup_ipv4token(tree->candidates))) {
            vector_set(tree->candidates, child);
        }
    }
    return true;
}

// Children are tried in slot order and null slots are passed over; the order decides ties in
// offer.
void walk_linear(struct cli_tree *tree, struct cli_node *node, const char *p, int execute,
                 Best &best) {
    struct vector *ch = node->children;
    for (uint32_t i = 0; i < ch->active; i++) {
        auto *child = static_cast<struct cli_node *>(ch->slots[i]);
        int level = 0;
        const char *end = nullptr;
        if (child && examine(tree, child, p, execute, &level, &end)) {
            offer(tree, best, child, i, level, end);
        }
    }
}

// A keyword that is visible and would pass the skip rules when executing; the empty rest keeps the
// metric rule from applying.
bool eligible(struct cli_tree *tree, struct cli_node *c) {
    return !(c->flags & CLI_NODE_HIDDEN) && !skipped(tree, c, "", 1);
}

// Counts the leading bytes on which the key (already lower case) and the lowered word agree: key
// "show" and word "shut" give 2.
size_t common_prefix(const std::string &key, const char *w, size_t wl) {
    size_t n = std::min(key.size(), wl);
    size_t i = 0;
    while (i < n && static_cast<unsigned char>(key[i]) == lower(w[i])) {
        i++;
    }
    return i;
}

// A match held back so that all matches can be offered in slot order.
struct Match {
    uint32_t pos;
    int level;
    const char *end;
    struct cli_node *node;
};

// The same outcome as walk_linear with execute 1: the best level, the first
// child in order among the best, their count, and the furthest position.
// The matching children are offered in child order, as the plain walk
// offers them, since a child moves the furthest position only when it
// becomes the best so far.
void walk_indexed(struct cli_tree *tree, struct cli_node *node, Index *idx, const char *p,
                  Best &best) {
    // A static buffer, emptied on each entry, so its storage is reused from call to call.
    static std::vector<Match> matches;
    matches.clear();
    struct vector *ch = node->children;
    if (idx->any_visible) {
        furthest_up(tree, p);
    }
    // Children that are not keywords go through the full examine, with the execute rules.
    for (uint32_t pos : idx->others) {
        auto *child = static_cast<struct cli_node *>(ch->slots[pos]);
        int level = 0;
        const char *end = nullptr;
        if (examine(tree, child, p, 1, &level, &end)) {
            matches.push_back({pos, level, end, child});
        }
    }
    // The word runs to the next blank or the end of the line.
    const char *we = word_end(p);
    size_t wl = static_cast<size_t>(we - p);
    // No keyword is longer than this, so no more of the word can match.
    size_t kl = std::min(wl, idx->longest + 1);
    std::string key;
    key.reserve(kl);
    for (size_t i = 0; i < kl; i++) {
        key.push_back(static_cast<char>(lower(p[i])));
    }
    auto &kws = idx->keywords;
    // Keys that start with the word sort together from the first key not below it. Keys "set",
    // "show", "shutdown", "system" and word "sh" give lo at "show"; hi stops at "system", so two
    // keywords match.
    auto lo =
        std::lower_bound(kws.begin(), kws.end(), key,
                         [](const Index::Keyword &k, const std::string &w) { return k.key < w; });
    auto hi = lo;
    // When the word is longer than any key plus one byte, no key can start with it and the range
    // stays empty: with longest 6, "configuration" keeps only "configu".
    if (kl == wl) {
        while (hi != kws.end() && hi->key.compare(0, wl, key) == 0) {
            hi++;
        }
    }
    // The keywords the word is a prefix of.
    for (auto it = lo; it != hi; ++it) {
        struct cli_node *c = it->node;
        // The key starts with the word, so equal lengths mean the word spells the whole keyword.
        bool exact = it->key.size() == wl;
        if (skipped(tree, c, p, 1) || (!exact && (c->flags & CLI_NODE_HIDDEN))) {
            continue;  // a hidden keyword counts only in full
        }
        matches.push_back({it->pos, exact ? CLI_MATCH_EXACT : CLI_MATCH_PARTIAL, we, c});
    }
    // Slots are unique, so this order equals the order walk_linear offers in, and offer's tie rule
    // and furthest mark give the same result.
    std::sort(matches.begin(), matches.end(),
              [](const Match &a, const Match &b) { return a.pos < b.pos; });
    for (const Match &m : matches) {
        offer(tree, best, m.node, m.pos, m.level, m.end);
    }
    // Keywords that do not match move the furthest position to where they
    // part from the word; the nearest in sort order part the latest.
    for (auto it = lo; it != kws.begin();) {
        --it;
        if (eligible(tree, it->node)) {
            // Word "shx" with keys "show", "shutdown", "system": the range is empty, the key
            // before it is "shutdown" with 2 common bytes, so the mark moves to p+2; "system"
            // after it shares only 1.
            furthest_up(tree, p + common_prefix(it->key, p, wl));
            break;
        }
    }
    for (auto it = hi; it != kws.end(); ++it) {
        if (eligible(tree, it->node)) {
            furthest_up(tree, p + common_prefix(it->key, p, wl));
            break;
        }
    }
}

// Keywords flagged GROUP or JOINED store their own full text, so an abbreviation stores the whole
// keyword; values whose level lies from LINE to MAC store the typed text; any other match stores
// nothing.
int store_argument(struct cli_tree *tree, const Best &best, const char *start) {
    struct cli_node *node = best.node;
    const char *text = nullptr;
    size_t len = 0;
    if (node->kind == CLI_TOKEN_KEYWORD && (node->flags & (CLI_NODE_GROUP | CLI_NODE_JOINED))) {
        text = node->text;
        len = std::strlen(text);
    } else if (best.level >= CLI_MATCH_LINE && best.level <= CLI_MATCH_MAC) {
        text = start;
        len = static_cast<size_t>(best.end - start);
    } else {
        return CLI_PARSE_SUCCESS;
    }
    // One argument longer than CLI_ARG_LEN_MAX fails the whole line with CLI_PARSE_ARGV_TOO_LONG.
    if (len > CLI_ARG_LEN_MAX) {
        return CLI_PARSE_ARGV_TOO_LONG;
    }
    // While the modifier part is parsed, arguments go to mod_argv instead; a full list fails the
    // line as no match.
    if (tree->mode == CLI_MODE_MODIFIER) {
        return cli_set_modifier_arg(tree, text, static_cast<int>(len)) < 0 ? CLI_PARSE_NO_MATCH
                                                                           : CLI_PARSE_SUCCESS;
    }
    // A JOINED word that follows another joined argument is appended to it rather than taking a
    // slot: "ab" then "cd" leave one argument "abcd".
    bool joined = (node->flags & CLI_NODE_JOINED) != 0;
    if (joined && tree->joined) {
        size_t have = std::strlen(tree->joined);
        if (have + len > CLI_ARG_LEN_MAX) {
            return CLI_PARSE_ARGV_TOO_LONG;
        }
        // The argv slot that held the old pointer is pointed at the returned block, searching from
        // the last argument.
        auto *grown = static_cast<char *>(mfh_realloc(MTYPE_CLI_ARG, tree->joined, have + len + 1));
        std::memcpy(grown + have, text, len);
        grown[have + len] = '\0';
        for (int i = tree->argc - 1; i >= 0; i--) {
            if (tree->argv[i] == tree->joined) {
                tree->argv[i] = grown;
                break;
            }
        }
        tree->joined = grown;
        return CLI_PARSE_SUCCESS;
    }
    // Starts a new argument; the joined flag makes it the one later JOINED words append to.
    return cli_set_arg(tree, text, static_cast<int>(len), joined ? 1 : 0) < 0 ? CLI_PARSE_NO_MATCH
                                                                              : CLI_PARSE_SUCCESS;
}

struct cli_node *root_of(struct cli_tree *tree, int mode) {
    // A mode out of range or without a root slot gives null; the slot itself may also be null.
    if (mode < 0 || mode >= CLI_MODE_MAX || static_cast<uint32_t>(mode) >= tree->roots->active) {
        return nullptr;
    }
    return static_cast<struct cli_node *>(tree->roots->slots[mode]);
}

// The first '|' or '>' outside double quotes and not escaped.
char *find_modifier(char *p) {
    // A double quote toggles quoting unless a backslash precedes it, and an escaped '|' or '>' is
    // passed over. In show run | include "a|b" the first '|' is the one returned.
    bool quoted = false;
    for (char *q = p; *q; q++) {
        if (*q == '"' && (q == p || q[-1] != '\\')) {
            quoted = !quoted;
        } else if (!quoted && (*q == '|' || *q == '>') && (q == p || q[-1] != '\\')) {
            return q;
        }
    }
    return nullptr;
}

// Shared by the address matchers: a dotted IPv4 text up to `end`.
int ipv4_level(const char *p, const char *end, const char **stop) {
    int digits = 0, dots = 0, group_len = 0, group_val = 0;
    const char *q = p;
    for (; q < end; q++) {
        if (is_digit(*q)) {
            group_val = group_val * 10 + (*q - '0');
            digits++;
            // A group of four digits, such as "0255", or above 255, such as "256", fails at the
            // byte that breaks it.
            if (++group_len > 3 || group_val > 255) {
                *stop = q;
                return CLI_MATCH_NONE;
            }
        } else if (*q == '.') {
            // An empty group ("1..2" or a leading dot) or a fourth dot fails.
            if (group_len == 0 || ++dots > 3) {
                *stop = q;
                return CLI_MATCH_NONE;
            }
            group_len = 0;
            group_val = 0;
        } else {
            *stop = q;
            return CLI_MATCH_NONE;
        }
    }
    *stop = end;
    if (q > p && q[-1] == '.') {
        return CLI_MATCH_INCOMPLETE;
    }
    return digits >= 4 ? CLI_MATCH_IPV4 : CLI_MATCH_INCOMPLETE;
}

// Length from 1 to kIpv6TextMax, made only of hex digits, ':', '.' and '%'; strchr also finds the
// NUL ending its set, hence the separate '\0' test.
bool ipv6_text_ok(const char *p, const char *end) {
    size_t n = static_cast<size_t>(end - p);
    if (n == 0 || n > kIpv6TextMax) {
        return false;
    }
    for (const char *q = p; q < end; q++) {
        if (!std::strchr("0123456789abcdefABCDEF:.%", *q) || *q == '\0') {
            return false;
        }
    }
    return true;
}

// inet_pton returns 1 only for a whole address, so a text still being typed such as "fe80:" passes
// ipv6_text_ok but not this.
bool ipv6_parses(const char *p, const char *end) {
    char buf[kIpv6TextMax + 1];
    size_t n = static_cast<size_t>(end - p);
    std::memcpy(buf, p, n);
    buf[n] = '\0';
    unsigned char addr[16];
    return inet_pton(AF_INET6, buf, addr) == 1;
}

// Prefix length after '/': 1 when nothing follows, the full level when the
// digits stay within the limit, else 0.
int prefix_length_level(const char *p, const char *end, int limit, int full) {
    // After "/": nothing gives INCOMPLETE, "24" with limit 32 gives `full`, "33" gives none. The
    // value stops growing once past the limit, so long digit runs cannot overflow.
    if (p == end) {
        return CLI_MATCH_INCOMPLETE;
    }
    int v = 0;
    for (const char *q = p; q < end; q++) {
        if (!is_digit(*q)) {
            return CLI_MATCH_NONE;
        }
        v = v * 10 + (*q - '0');
        if (v > limit) {
            return CLI_MATCH_NONE;
        }
    }
    return full;
}

// MAC forms: groups of alphanumerics separated by `sep`.
const char *mac_match(const char *input, int *level, char sep, int max_group, int max_seps,
                      bool empty_groups) {
    int seps = 0, group = 0;
    const char *q = input;
    for (; !is_word_end(*q); q++) {
        if (is_alnum(*q)) {
            if (++group > max_group) {
                *level = CLI_MATCH_NONE;
                return q;
            }
        } else if (*q == sep) {
            if (q == input || (group == 0 && !empty_groups) || ++seps > max_seps) {
                *level = CLI_MATCH_NONE;
                return q;
            }
            group = 0;
        } else {
            *level = CLI_MATCH_NONE;
            return q;
        }
    }
    return q;
}

}  // namespace

extern "C" {

// Returns the previous setting, so a caller can put it back; any nonzero value enables the index.
int cli_parse_index_set(int enabled) {
    int was = g_index_enabled ? 1 : 0;
    g_index_enabled = enabled != 0;
    return was;
}

// Deleting a null pointer does nothing, and the pointer is reset, so a second call is harmless.
void cli_parse_index_free(struct cli_node *node) {
    delete static_cast<Index *>(node->index);
    node->index = nullptr;
}

int vector_lookup_value(struct vector *v, void *item) {
    for (uint32_t i = 0; i < v->active; i++) {
        if (v->slots[i] == item) {
            return 1;
        }
    }
    return 0;
}

// Tells examine whether an IPv4 child is already a candidate.
int vector_lookup_ipv4token(struct vector *v) {
    for (uint32_t i = 0; i < v->active; i++) {
        auto *n = static_cast<struct cli_node *>(v->slots[i]);
        if (n && (n->kind == CLI_TOKEN_IPV4 || n->kind == CLI_TOKEN_IPV4_PREFIX)) {
            return 1;
        }
    }
    return 0;
}

// Frees both argument lists; joined is cleared because it pointed into argv.
void cli_free_arguments(struct cli_tree *tree) {
    free_args(tree->argv, &tree->argc);
    free_args(tree->mod_argv, &tree->mod_argc);
    tree->joined = nullptr;
}

// Returns -1 when argv is full or the length is out of range; otherwise stores a new NUL-ended
// copy. Any argument stored here ends a run of joined words unless it is joined itself.
int cli_set_arg(struct cli_tree *tree, const char *text, int length, int joined) {
    if (tree->argc >= CLI_ARGC_MAX || length < 0 || length > CLI_ARG_LEN_MAX) {
        return -1;
    }
    auto *arg = static_cast<char *>(mfh_malloc(MTYPE_CLI_ARG, static_cast<size_t>(length) + 1));
    std::memcpy(arg, text, static_cast<size_t>(length));
    arg[length] = '\0';
    tree->argv[tree->argc++] = arg;
    tree->joined = joined ? arg : nullptr;
    return 0;
}

// Same as cli_set_arg for the modifier list, without joining.
int cli_set_modifier_arg(struct cli_tree *tree, const char *text, int length) {
    if (tree->mod_argc >= CLI_ARGC_MAX || length < 0 || length > CLI_ARG_LEN_MAX) {
        return -1;
    }
    auto *arg = static_cast<char *>(mfh_malloc(MTYPE_CLI_ARG, static_cast<size_t>(length) + 1));
    std::memcpy(arg, text, static_cast<size_t>(length));
    arg[length] = '\0';
    tree->mod_argv[tree->mod_argc++] = arg;
    return 0;
}

// Joins argv[start..] with single spaces into a new string, or null when start is out of range.
// Each word reserves one byte for a space or the final NUL: {"a", "bc"} from 0 needs 2 + 3 = 5
// bytes for "a bc".
char *argv_concat(char **argv, int argc, int start) {
    if (start < 0 || start >= argc) {
        return nullptr;
    }
    size_t len = 0;
    for (int i = start; i < argc; i++) {
        len += std::strlen(argv[i]) + 1;
    }
    auto *s = static_cast<char *>(mfh_malloc(MTYPE_CLI_ARG, len));
    char *p = s;
    for (int i = start; i < argc; i++) {
        size_t n = std::strlen(argv[i]);
        std::memcpy(p, argv[i], n);
        p += n;
        *p++ = (i + 1 < argc) ? ' ' : '\0';
    }
    return s;
}

// Each pass of the loop consumes one word and moves to the chosen child; depth counts the words
// consumed. Parse state is reset only for the first word.
int cli_parse_command(struct cli_tree *tree, struct cli_node *node, const char *text, int execute,
                      int depth) {
    const char *p = text;
    for (;;) {
        vec_clear(tree->candidates);
        p = skip_blanks(p);
        if (depth == 0) {
            // A comment or empty line returns before any reset, so the arguments of the previous
            // parse stay in place.
            if (*p == '!') {
                return CLI_PARSE_COMMENT;
            }
            if (*p == '#' || *p == '\0') {
                return CLI_PARSE_EMPTY_LINE;
            }
            // In modifier mode the command part's arguments in argv are kept.
            if (tree->mode != CLI_MODE_MODIFIER) {
                free_args(tree->argv, &tree->argc);
                tree->joined = nullptr;
            }
            free_args(tree->mod_argv, &tree->mod_argc);
            tree->pipe_allowed = 0;
            tree->furthest = nullptr;
            vec_clear(tree->used);
        }
        // Help and completion give up past CLI_HELP_DEPTH_MAX words.
        if (!execute && depth >= CLI_HELP_DEPTH_MAX) {
            return CLI_PARSE_NO_MATCH;
        }
        if (!node->children || node->children->active == 0) {
            return CLI_PARSE_NO_MATCH;
        }
        Best best;
        // The index only serves execution: walk_indexed always applies the execute rules and
        // collects no candidates, which help and completion need.
        Index *idx = (execute && g_index_enabled) ? index_of(node) : nullptr;
        if (idx) {
            walk_indexed(tree, node, idx, p, best);
        } else {
            walk_linear(tree, node, p, execute, best);
        }
        if (!best.node || !best.end) {
            return CLI_PARSE_NO_MATCH;
        }
        if (execute) {
            // A value still being typed, such as "10.1" for an IPv4 address, cannot be run.
            if (best.level == CLI_MATCH_INCOMPLETE) {
                return CLI_PARSE_NO_MATCH;
            }
            // The argument is stored before the ambiguity check, so an ambiguous line leaves it in
            // argv until the next reset.
            int r = store_argument(tree, best, p);
            if (r != CLI_PARSE_SUCCESS) {
                return r;
            }
        }
        const char *next = skip_blanks(best.end);
        // A blank after the word means it was finished; a finished word that only matched as
        // incomplete fails. word_complete records which case held.
        bool blanks = next != best.end;
        if (blanks) {
            if (best.level == CLI_MATCH_INCOMPLETE) {
                return CLI_PARSE_NO_MATCH;
            }
            tree->word_complete = 1;
        } else {
            tree->word_complete = 0;
        }
        if (best.count > 1) {
            return CLI_PARSE_AMBIGUOUS;
        }
        if (best.node->flags & CLI_NODE_PIPE) {
            tree->pipe_allowed = 1;
        }
        // A ONCE child is marked used only when a blank follows it.
        if ((best.node->flags & CLI_NODE_ONCE) && blanks) {
            vector_set(tree->used, best.node);
        }
        // More text follows: the chosen child becomes the node whose children match the next word.
        if (*next) {
            node = best.node;
            p = next;
            depth++;
            continue;
        }
        if (tree->mode == CLI_MODE_MODIFIER) {
            tree->mod_leaf = best.node;
        } else {
            tree->leaf = best.node;
        }
        // A node without a cel is not the end of a command, so stopping there is incomplete.
        return (!best.node->cel || best.level == CLI_MATCH_INCOMPLETE) ? CLI_PARSE_INCOMPLETE
                                                                       : CLI_PARSE_SUCCESS;
    }
}

// Per-call state is reset first. The line is split at the first unquoted '|' or '>' only in EXEC
// mode or when it starts with 's' or 'S': "show run | include x" parses "show run " on the mode
// root, then "| include x" on the modifier root.
int cli_parse(struct cli_tree *tree, int mode, uint8_t privilege, char *line, int execute) {
    tree->privilege = privilege;
    tree->leaf = nullptr;
    tree->mod_leaf = nullptr;
    tree->joined = nullptr;
    tree->mod_text = nullptr;
    struct cli_node *root = root_of(tree, mode);
    if (!root) {
        return CLI_PARSE_NO_MODE;
    }
    char *p = const_cast<char *>(skip_blanks(line));
    if (*p && (mode == CLI_MODE_EXEC || *p == 's' || *p == 'S')) {
        char *cut = find_modifier(p);
        if (cut) {
            char saved = *cut;
            *cut = '\0';
            tree->mode = mode;
            int r = cli_parse_command(tree, root, p, execute, 0);
            if (r == CLI_PARSE_AMBIGUOUS) {
                return r;
            }
            *cut = saved;
            // A command that stops short before the sign is reported as CLI_PARSE_INCOMPLETE_PIPE.
            if (r == CLI_PARSE_INCOMPLETE) {
                return CLI_PARSE_INCOMPLETE_PIPE;
            }
            if (r != CLI_PARSE_SUCCESS) {
                return r;
            }
            struct cli_node *modifiers = root_of(tree, CLI_MODE_MODIFIER);
            // A modifier is accepted only after the command passed a node flagged PIPE, and only
            // when the modifier root exists.
            if (!tree->pipe_allowed || !modifiers) {
                return CLI_PARSE_NO_MATCH;
            }
            tree->mode = CLI_MODE_MODIFIER;
            // The modifier parse starts at the sign itself, so its first word is matched by the
            // pipe or redirect matchers; mod_text then points at that part of the caller's line.
            r = cli_parse_command(tree, modifiers, cut, execute, 0);
            tree->mode = CLI_MODE_EXEC;
            tree->pipe_allowed = 1;
            tree->mod_text = cut;
            return r;
        }
    }
    tree->mode = mode;
    return cli_parse_command(tree, root, p, execute, 0);
}

const char *cli_null_match(const char *input, struct cli_node *, int *level) {
    *level = CLI_MATCH_NONE;
    return input;
}

// Case-insensitive prefix match: "SH" against "show" is partial, "show" exact, and "showx" fails
// at 'x'. A hidden keyword matches only when spelled in full.
const char *cli_str_match(const char *input, struct cli_node *node, int *level) {
    const char *p = input;
    const char *k = node->text ? node->text : "";
    while (!is_word_end(*p)) {
        if (*k == '\0' || lower(*p) != lower(*k)) {
            *level = CLI_MATCH_NONE;
            return p;
        }
        p++;
        k++;
    }
    if (*k == '\0') {
        *level = CLI_MATCH_EXACT;
    } else if (node->flags & CLI_NODE_HIDDEN) {
        *level = CLI_MATCH_NONE;
    } else {
        *level = CLI_MATCH_PARTIAL;
    }
    return p;
}

const char *cli_pipe_match(const char *input, struct cli_node *, int *level) {
    // Only the sign is consumed, so the next word may follow it with no blank.
    if (*input == '|') {
        *level = CLI_MATCH_EXACT;
        return input + 1;
    }
    *level = CLI_MATCH_NONE;
    return input;
}

const char *cli_redirect_match(const char *input, struct cli_node *, int *level) {
    if (*input == '>') {
        *level = CLI_MATCH_EXACT;
        return input + 1;
    }
    *level = CLI_MATCH_NONE;
    return input;
}

// The end from cli_str2int is returned even when the value is out of range, so examine still moves
// the furthest mark over the number.
const char *cli_range_match(const char *input, struct cli_node *node, int *level) {
    *level = CLI_MATCH_NONE;
    uint32_t value = 0;
    const char *end = cli_str2int(input, &value);
    if (!end) {
        return input;
    }
    // When the element carries CLI_FLAG_NO_PLUS_RANGE, a '+' anywhere from this word to the end of
    // the line refuses the match.
    if (node->cel && (node->cel->flags & CLI_FLAG_NO_PLUS_RANGE) && std::strchr(input, '+')) {
        return input;
    }
    auto min = static_cast<uint32_t>(node->min);
    auto max = static_cast<uint32_t>(node->max);
    // A leading '-' is accepted only when min is 0, and then when max is 0 or the value read as
    // signed is not negative and within max.
    if (*input == '-') {
        auto v = static_cast<int32_t>(value);
        if (min == 0 && (max == 0 || (v >= 0 && value <= max))) {
            *level = CLI_MATCH_RANGE;
        }
    } else if (min <= value && value <= max) {
        *level = CLI_MATCH_RANGE;
    }
    return end;
}

// Takes the whole rest of the line as one word, so no node can follow it.
const char *cli_line_match(const char *input, struct cli_node *, int *level) {
    *level = CLI_MATCH_LINE;
    return input + std::strlen(input);
}

// A backslash carries the next byte into the word, and blanks inside double quotes do not end it:
// in "a b" c the word ends before " c".
const char *cli_word_match(const char *input, struct cli_node *, int *level) {
    bool quoted = false;
    const char *p = input;
    while (*p) {
        if (*p == '\\' && p[1]) {
            p += 2;
            continue;
        }
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && (*p == ' ' || *p == '\t' || *p == '\n')) {
            break;
        }
        p++;
    }
    *level = CLI_MATCH_WORD;
    return p;
}

const char *cli_ipv4_match(const char *input, struct cli_node *, int *level) {
    const char *end = word_end(input);
    const char *stop = end;
    *level = ipv4_level(input, end, &stop);
    return stop;
}

const char *cli_ipv4_prefix_match(const char *input, struct cli_node *, int *level) {
    const char *end = word_end(input);
    const char *slash = static_cast<const char *>(std::memchr(input, '/', end - input));
    const char *stop = end;
    if (!slash) {
        int l = ipv4_level(input, end, &stop);
        *level = l ? CLI_MATCH_INCOMPLETE : CLI_MATCH_NONE;
        return stop;
    }
    int l = ipv4_level(input, slash, &stop);
    if (l != CLI_MATCH_IPV4) {
        *level = l;
        return l ? end : stop;
    }
    *level = prefix_length_level(slash + 1, end, 32, CLI_MATCH_IPV4_PREFIX);
    return *level ? end : slash + 1;
}

// Returns null on a bad text; examine then leaves the furthest mark as it was and the walk treats
// the child as unmatched.
const char *cli_ipv6_match(const char *input, struct cli_node *, int *level) {
    const char *end = word_end(input);
    if (!ipv6_text_ok(input, end)) {
        *level = CLI_MATCH_NONE;
        return nullptr;
    }
    *level = ipv6_parses(input, end) ? CLI_MATCH_IPV6 : CLI_MATCH_INCOMPLETE;
    return end;
}

const char *cli_ipv6_prefix_match(const char *input, struct cli_node *node, int *level) {
    const char *end = word_end(input);
    const char *slash = static_cast<const char *>(std::memchr(input, '/', end - input));
    if (!slash) {
        const char *r = cli_ipv6_match(input, node, level);
        if (*level) {
            *level = CLI_MATCH_INCOMPLETE;
        }
        return r;
    }
    // With a '/', the address part must parse in full before the prefix length is checked against
    // 128.
    if (!ipv6_text_ok(input, slash) || !ipv6_parses(input, slash)) {
        *level = CLI_MATCH_NONE;
        return nullptr;
    }
    *level = prefix_length_level(slash + 1, end, 128, CLI_MATCH_IPV6_PREFIX);
    return *level ? end : slash + 1;
}

// Up to three groups of at most two digits; a group ended by ':' must be below 61. A lone number
// must be below 13, so "12" is INCOMPLETE and "13" fails; "10:30" is INCOMPLETE and "23:59:59"
// gives TIME.
const char *cli_time_match(const char *input, struct cli_node *, int *level) {
    int colons = 0, len = 0, val = 0;
    const char *p = input;
    for (; !is_word_end(*p); p++) {
        if (is_digit(*p)) {
            val = val * 10 + (*p - '0');
            if (++len > 2) {
                *level = CLI_MATCH_NONE;
                return p;
            }
        } else if (*p == ':') {
            if (len == 0 || ++colons > 2 || val >= 61) {
                *level = CLI_MATCH_NONE;
                return p;
            }
            len = 0;
            val = 0;
        } else {
            *level = CLI_MATCH_NONE;
            return p;
        }
    }
    if (len > 0) {
        int limit = colons == 0 ? 13 : 61;
        if (val >= limit) {
            *level = CLI_MATCH_NONE;
            return p;
        }
    }
    *level = (colons == 2 && len > 0) ? CLI_MATCH_TIME : CLI_MATCH_INCOMPLETE;
    return p;
}

// Groups of at most two alphanumerics, no more than five colons and no empty group; full only with
// 5 colons and 12 other bytes, as in "00:1a:2b:3c:4d:5e".
const char *cli_mac_address_match(const char *input, struct cli_node *, int *level) {
    *level = CLI_MATCH_INCOMPLETE;
    const char *p = mac_match(input, level, ':', 2, 5, false);
    if (*level == CLI_MATCH_NONE) {
        return p;
    }
    int seps = 0, chars = 0;
    for (const char *q = input; q < p; q++) {
        seps += *q == ':';
        chars += *q != ':';
    }
    *level = (seps == 5 && chars == 12) ? CLI_MATCH_MAC : CLI_MATCH_INCOMPLETE;
    return p;
}

// Empty groups pass the scan, but a full match still needs 5 hyphens and 12 other bytes.
const char *cli_mac_hiphen_match(const char *input, struct cli_node *, int *level) {
    *level = CLI_MATCH_INCOMPLETE;
    const char *p = mac_match(input, level, '-', 2, 5, true);
    if (*level == CLI_MATCH_NONE) {
        return p;
    }
    int seps = 0, chars = 0;
    for (const char *q = input; q < p; q++) {
        seps += *q == '-';
        chars += *q != '-';
    }
    *level = (seps == 5 && chars == 12) ? CLI_MATCH_MAC : CLI_MATCH_INCOMPLETE;
    return p;
}

// Groups of up to four alphanumerics; two dots alone make a full match, as in "001a.2b3c.4d5e".
const char *cli_mac_dots_match(const char *input, struct cli_node *, int *level) {
    *level = CLI_MATCH_INCOMPLETE;
    const char *p = mac_match(input, level, '.', 4, 2, true);
    if (*level == CLI_MATCH_NONE) {
        return p;
    }
    int seps = 0;
    for (const char *q = input; q < p; q++) {
        seps += *q == '.';
    }
    *level = seps == 2 ? CLI_MATCH_MAC : CLI_MATCH_INCOMPLETE;
    return p;
}

// The word is copied to its own NUL-ended string so the range parser sees only this word; any list
// it returns for bounds 2 to 4094 means a match and is freed at once.
const char *cli_vlan_range_match(const char *input, struct cli_node *, int *level) {
    const char *end = word_end(input);
    std::string word(input, end);
    struct list *l = parser_utils_opt_range_parse(word.c_str(), 2, 4094);
    if (!l) {
        *level = CLI_MATCH_NONE;
        return input;
    }
    parser_utils_opt_range_parse_destroy(l);
    *level = CLI_MATCH_WORD;
    return end;
}

}  // extern "C"
