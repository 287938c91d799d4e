// Command records, the command tree and installation: command strings are
// compiled into a graph of nodes per mode. Groups make the graph cyclic:
// '.' nodes are their own children and the ends of "{}" and "[]" groups lead
// back to the group's first nodes, which carry flag 0x0010 or 0x0020.
#include "lib/cli/cli.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "pal/pal_assert.h"

namespace {

// Unit name passed to pal_assert_unit in cli_install_gen.
constexpr const char *kUnit = "cli";
// Size of the static token buffer in cli_get_token. Longer tokens are cut to 1023 characters, but
// their full text is still consumed.
constexpr size_t kTokenMax = 1024;
// Longest bound text cli_range_install accepts on either side of the dash, for example the ten
// digits of "4294967295".
constexpr int kBoundTextMax = 10;

// Bumped by every structural change. A caller that saved cli_tree_generation can tell the tree
// changed since by comparing values.
uint64_t g_generation = 1;
cli_node_index_free_fn g_index_free = nullptr;

void changed() {
    ++g_generation;
}

// A node's index comes from the parser, which set g_index_free first.
void index_release(struct cli_node *node) {
    if (node->index != nullptr && g_index_free != nullptr) {
        g_index_free(node);
    }
}

// Maps an exact upper-case token to its token kind. The IFNAME variants all map to
// CLI_TOKEN_IFNAME, and the match is exact, so "A.B.C.D" and "A.B.C.D/M" do not collide.
struct PlaceholderKind {
    const char *text;
    int kind;
};

constexpr PlaceholderKind kPlaceholders[] = {
    {"LINE", CLI_TOKEN_LINE},
    {"WORD", CLI_TOKEN_WORD},
    {"A.B.C.D", CLI_TOKEN_IPV4},
    {"A.B.C.D/M", CLI_TOKEN_IPV4_PREFIX},
    {"X:X::X:X", CLI_TOKEN_IPV6},
    {"X:X::X:X/M", CLI_TOKEN_IPV6_PREFIX},
    {"HH:MM:SS", CLI_TOKEN_TIME},
    {"AA:NN", CLI_TOKEN_COMMUNITY},
    {"XX:XX:XX:XX:XX:XX", CLI_TOKEN_MAC_COLON},
    {"XX-XX-XX-XX-XX-XX", CLI_TOKEN_MAC_HYPHEN},
    {"XXXX.XXXX.XXXX", CLI_TOKEN_MAC_DOTS},
    {"IFNAME", CLI_TOKEN_IFNAME},
    {"IFNAME1", CLI_TOKEN_IFNAME},
    {"MROUTER_IFNAME", CLI_TOKEN_IFNAME},
    {"LACP_IFNAME", CLI_TOKEN_IFNAME},
    {"VLAN_RANGE", CLI_TOKEN_VLAN_RANGE},
};

// Kinds that become graph nodes: the pipe, the redirect, and every kind from CLI_TOKEN_RANGE
// through CLI_TOKEN_ERROR in the enum. Brackets, '|', '.' and '?' do not become nodes.
bool is_word_kind(int kind) {
    return kind == CLI_TOKEN_PIPE || kind == CLI_TOKEN_REDIRECT ||
           (kind >= CLI_TOKEN_RANGE && kind <= CLI_TOKEN_ERROR);
}

// The characters cli_str2int accepts right after the digits.
bool is_blank_end(char c) {
    return c == '\0' || c == ' ' || c == '\t' || c == '\n';
}

// Empties the vector without freeing anything it points to.
void vec_clear(struct vector *v) {
    for (uint32_t i = 0; i < v->active; i++) {
        v->slots[i] = nullptr;
    }
    v->active = 0;
}

bool vec_has(struct vector *v, const void *item) {
    for (uint32_t i = 0; i < v->active; i++) {
        if (v->slots[i] == item) {
            return true;
        }
    }
    return false;
}

// Adds unless present: linking the same group twice (two commands sharing
// a group) must not give a node two equal children, which would make every
// word through it ambiguous.
void vec_add_unique(struct vector *v, void *item) {
    if (!vec_has(v, item)) {
        vector_set(v, item);
    }
}

// Null slots in src are dropped, so dst comes out packed.
void vec_assign(struct vector *dst, struct vector *src) {
    vec_clear(dst);
    for (uint32_t i = 0; i < src->active; i++) {
        if (src->slots[i]) {
            vector_set(dst, src->slots[i]);
        }
    }
}

// Parse state shared by the whole recursive build. cur is the read position. word_index counts the
// words made so far and indexes the element's help array, which has help_count entries.
// repeat_mark and once_mark are set by '.' and '?' and applied to the next word.
struct Builder {
    const char *cur;
    int word_index;
    struct cli_element *cel;
    uint8_t privilege;
    int help_count;
    bool repeat_mark;
    bool once_mark;
};

// Declared ahead because build and build_group call each other for nested groups.
int build(struct vector *heads, struct vector *firsts, struct vector *ends, Builder &b, int depth);

// Reuses an existing child of the heads with the same kind and text, so commands sharing a prefix
// share nodes. The help text is taken only when the node is created.
void add_word(struct vector *heads, struct vector *firsts, bool *first_of_alt, Builder &b,
              int depth, int kind, const char *token) {
    struct cli_node *node = cli_node_lookup(heads, kind, token);
    if (!node) {
        node = cli_node_new();
        node->kind = kind;
        node->text = mfh_strdup(MTYPE_CLI_NODE, token);
        if (b.cel->help && b.word_index < b.help_count) {
            node->help = b.cel->help[b.word_index];
        }
        if (depth > 0) {
            node->flags |= CLI_NODE_GROUP;
        }
        if (kind == CLI_TOKEN_RANGE) {
            cli_range_install(node, token);
        }
        cli_node_add(heads, node);
    }
    b.word_index++;
    // Across all commands passing through a node, it keeps the lowest privilege, and it stays
    // hidden only while every such command is hidden. count == 0 means this is the first command
    // to use the node.
    bool hidden = (b.cel->flags & CLI_FLAG_HIDDEN) != 0;
    if (node->count == 0) {
        node->privilege = b.privilege;
        if (hidden) {
            node->flags |= CLI_NODE_HIDDEN;
        } else {
            node->flags &= ~CLI_NODE_HIDDEN;
        }
    } else {
        if (b.privilege < node->privilege) {
            node->privilege = b.privilege;
        }
        if (!hidden) {
            node->flags &= ~CLI_NODE_HIDDEN;
        }
    }
    node->count++;
    // Only the opening word of an alternative goes into firsts. Closing tokens later link back to
    // these words.
    if (*first_of_alt && firsts) {
        vec_add_unique(firsts, node);
    }
    *first_of_alt = false;
    // Every word narrows the heads to itself, so the next word hangs under it.
    vec_clear(heads);
    vector_set(heads, node);
    // A '.' before a word makes that word its own child, so the word can repeat any number of
    // times.
    if (b.repeat_mark) {
        vec_add_unique(node->children, node);
        changed();
        b.repeat_mark = false;
    }
    if (b.once_mark) {
        node->flags |= CLI_NODE_ONCE;
        b.once_mark = false;
    }
}

// One group: alternatives separated by '|' up to the closing token, which
// decides how the alternatives combine.
int build_group(struct vector *heads, struct vector *outer_firsts, bool *first_of_alt, Builder &b,
                int depth) {
    // Each alternative starts from a fresh copy of the same heads, so all alternatives branch from
    // one point. The ends of all alternatives are gathered in ends.
    struct vector *firsts = vector_init(4);
    struct vector *ends = vector_init(4);
    int close = -1;
    for (;;) {
        struct vector *alt = vector_copy(heads);
        close = build(alt, firsts, ends, b, depth + 1);
        vector_free(alt);
        if (close != CLI_TOKEN_VBAR) {
            break;
        }
    }
    // "{}" and "[]" link every alternative's end back to every first word, flagged ONCE or
    // REPEAT_GROUP. A backquote join only marks the nodes. "()" and an end of string add no links.
    switch (close) {
        case CLI_TOKEN_CBRACE_CLOSE:
            cli_recursive_link(ends, firsts, CLI_NODE_ONCE);
            break;
        case CLI_TOKEN_BRACKET_CLOSE:
            cli_recursive_link(ends, firsts, CLI_NODE_REPEAT_GROUP);
            break;
        case CLI_TOKEN_JOIN_CLOSE:
            cli_mark_link(ends, firsts);
            break;
        default:
            break;
    }
    // A group that opens an alternative supplies that alternative's first
    // words to the enclosing group.
    if (*first_of_alt && outer_firsts) {
        for (uint32_t i = 0; i < firsts->active; i++) {
            vec_add_unique(outer_firsts, firsts->slots[i]);
        }
        if (firsts->active) {
            *first_of_alt = false;
        }
    }
    // After the group, the next word attaches to the ends of every alternative.
    vec_assign(heads, ends);
    vector_free(firsts);
    vector_free(ends);
    return close;
}

// A no-op at top level, where build is called with null ends.
void add_ends(struct vector *ends, struct vector *heads) {
    if (!ends) {
        return;
    }
    for (uint32_t i = 0; i < heads->active; i++) {
        vec_add_unique(ends, heads->slots[i]);
    }
}

// The command ends at the heads; a group never closed ends there too.
void end_of_string(struct vector *heads, struct vector *ends, Builder &b, int depth) {
    // At depth 0 the current heads are the command's last words, so the element is attached to
    // them. For example, "show ip (route|arp)" attaches it to both "route" and "arp".
    if (depth == 0) {
        cli_element_set(heads, b.cel);
    } else {
        add_ends(ends, heads);
    }
}

// Returns the closing token or '|' that ended this level, or -1 at the end
// of the string.
int build(struct vector *heads, struct vector *firsts, struct vector *ends, Builder &b, int depth) {
    // Stays true until the first word, or a group that yields first words, so firsts gets only the
    // opening nodes of this alternative.
    bool first_of_alt = true;
    for (;;) {
        int kind = 0;
        char *token = nullptr;
        const char *next = cli_get_token(b.cur, &kind, &token);
        if (!next) {
            end_of_string(heads, ends, b, depth);
            return -1;
        }
        b.cur = next;
        switch (kind) {
            case CLI_TOKEN_REPEAT:
                b.repeat_mark = true;
                break;
            case CLI_TOKEN_ONCE:
                b.once_mark = true;
                break;
            case CLI_TOKEN_PAREN_OPEN:
            case CLI_TOKEN_CBRACE_OPEN:
            case CLI_TOKEN_BRACKET_OPEN:
            case CLI_TOKEN_JOIN_OPEN:
                if (build_group(heads, firsts, &first_of_alt, b, depth) == -1) {
                    // The string ended inside the group: so does the command.
                    end_of_string(heads, ends, b, depth);
                    return -1;
                }
                break;
            case CLI_TOKEN_PAREN_CLOSE:
            case CLI_TOKEN_CBRACE_CLOSE:
            case CLI_TOKEN_BRACKET_CLOSE:
            case CLI_TOKEN_JOIN_CLOSE:
            case CLI_TOKEN_VBAR:
                if (depth == 0) {
                    // A stray closing token at the top level: ignore it.
                    break;
                }
                add_ends(ends, heads);
                return kind;
            default:
                // Any other token kind, such as a punctuation kind with no case above, is skipped.
                if (is_word_kind(kind)) {
                    add_word(heads, firsts, &first_of_alt, b, depth, kind, token);
                }
                break;
        }
    }
}

// The help array is terminated by a null entry. A null array counts as 0.
int count_help(const struct cli_element *cel) {
    int count = 0;
    while (cel->help && cel->help[count]) {
        count++;
    }
    return count;
}

// Collects every node reachable from a root once, cycles included.
void collect(struct cli_node *node, std::unordered_set<struct cli_node *> &seen,
             std::unordered_set<struct vector *> &vectors) {
    // Uses an explicit stack rather than recursion, so the cycles made by '.' and by groups end at
    // the seen check instead of looping.
    std::vector<struct cli_node *> stack{node};
    while (!stack.empty()) {
        struct cli_node *n = stack.back();
        stack.pop_back();
        if (!n || !seen.insert(n).second) {
            continue;
        }
        // A children vector already seen has had its entries queued. An alias node shares its
        // keyword's vector, and this set also ensures that vector is freed once.
        if (!n->children || !vectors.insert(n->children).second) {
            continue;
        }
        for (uint32_t i = 0; i < n->children->active; i++) {
            stack.push_back(static_cast<struct cli_node *>(n->children->slots[i]));
        }
    }
}

}  // namespace

extern "C" {

// All null until set elsewhere. cli_ifname_reflect leaves a command unchanged when the token for
// its placeholder is null.
const char *mrtr_ifname_expand_token = nullptr;
const char *lacp_ifname_expand_token = nullptr;
const char *ifname_expand_token = nullptr;
const char *mrtr_ifname_expand_help = nullptr;
const char *lacp_ifname_expand_help = nullptr;
const char *ifname_expand_help = nullptr;

uint64_t cli_tree_generation(void) {
    return g_generation;
}

void cli_tree_changed(void) {
    changed();
}

void cli_node_index_free_set(cli_node_index_free_fn fn) {
    g_index_free = fn;
}

// Roots are indexed by mode and created lazily by cli_install_gen.
struct cli_tree *cli_tree_new(void) {
    auto *tree =
        static_cast<struct cli_tree *>(mfh_calloc(MTYPE_CLI_TREE, sizeof(struct cli_tree)));
    tree->roots = vector_init(8);
    tree->candidates = vector_init(8);
    tree->used = vector_init(8);
    tree->writers = vector_init(8);
    tree->long_help = 1;
    return tree;
}

// Nodes are also freed here: after the tree goes (at process end) nothing
// reaches them, and a leak checker would report every one.
void cli_tree_free(struct cli_tree *tree) {
    if (!tree) {
        return;
    }
    // Only the first argc and mod_argc strings are freed.
    for (int i = 0; i < tree->argc; i++) {
        pal_mem_free(MTYPE_CLI_ARG, tree->argv[i]);
    }
    for (int i = 0; i < tree->mod_argc; i++) {
        pal_mem_free(MTYPE_CLI_ARG, tree->mod_argv[i]);
    }
    std::unordered_set<struct cli_node *> nodes;
    std::unordered_set<struct vector *> vectors;
    for (uint32_t i = 0; i < tree->roots->active; i++) {
        collect(static_cast<struct cli_node *>(tree->roots->slots[i]), nodes, vectors);
    }
    // Every node reachable from any root is freed exactly once, whatever its in-degree. Index data
    // goes first, through the hook, while the node is still valid.
    for (struct cli_node *n : nodes) {
        index_release(n);
        pal_mem_free(MTYPE_CLI_NODE, n->text);
        pal_mem_free(MTYPE_CLI_NODE, n);
    }
    for (struct vector *v : vectors) {
        vector_free(v);
    }
    vector_free(tree->roots);
    vector_free(tree->candidates);
    vector_free(tree->used);
    vector_free(tree->writers);
    pal_mem_free(MTYPE_CLI_TREE, tree);
    changed();
}

// Every node starts with a non-null children vector. cli_node_lookup and cli_node_add rely on
// this, since they dereference it without a check.
struct cli_node *cli_node_new(void) {
    auto *node =
        static_cast<struct cli_node *>(mfh_calloc(MTYPE_CLI_NODE, sizeof(struct cli_node)));
    node->children = vector_init(1);
    return node;
}

void cli_node_free(struct cli_node *node) {
    if (!node) {
        return;
    }
    index_release(node);
    vector_free(node->children);
    pal_mem_free(MTYPE_CLI_NODE, node);
}

// Adds node as a child of each head, skipping heads that already have it. For example, with heads
// {a, b}, both a and b gain node.
void cli_node_add(struct vector *heads, struct cli_node *node) {
    for (uint32_t i = 0; i < heads->active; i++) {
        auto *head = static_cast<struct cli_node *>(heads->slots[i]);
        if (head) {
            vec_add_unique(head->children, node);
        }
    }
    changed();
}

// Turns a group into a loop: each first node gets the flag and becomes a child of every end, so
// after the group's last word the group can start again.
void cli_recursive_link(struct vector *ends, struct vector *firsts, uint16_t flag) {
    for (uint32_t i = 0; i < firsts->active; i++) {
        auto *first = static_cast<struct cli_node *>(firsts->slots[i]);
        if (!first) {
            continue;
        }
        first->flags |= flag;
        cli_node_add(ends, first);
    }
}

// Marks the nodes with CLI_NODE_JOINED only; unlike cli_recursive_link, no edges are added.
void cli_mark_link(struct vector *ends, struct vector *firsts) {
    for (struct vector *v : {ends, firsts}) {
        for (uint32_t i = 0; i < v->active; i++) {
            auto *n = static_cast<struct cli_node *>(v->slots[i]);
            if (n) {
                n->flags |= CLI_NODE_JOINED;
            }
        }
    }
}

// A later install that ends at the same node replaces its element.
void cli_element_set(struct vector *heads, struct cli_element *cel) {
    for (uint32_t i = 0; i < heads->active; i++) {
        auto *head = static_cast<struct cli_node *>(heads->slots[i]);
        if (head) {
            head->cel = cel;
        }
    }
}

// Reports the word position of the first IFNAME-kind token, or -1 if there is none, plus the help
// count. For "show interface IFNAME" the position is 2. It calls cli_get_token, so it overwrites
// the shared token buffer.
void cli_check_help(struct cli_element *cel, int *ifname_index, int *help_count) {
    int count = count_help(cel);
    int word = 0;
    int found = -1;
    const char *p = cel->str;
    int kind = 0;
    char *token = nullptr;
    while (p && (p = cli_get_token(p, &kind, &token)) != nullptr) {
        if (is_word_kind(kind)) {
            if (kind == CLI_TOKEN_IFNAME && found < 0) {
                found = word;
            }
            word++;
        }
    }
    if (ifname_index) {
        *ifname_index = found;
    }
    if (help_count) {
        *help_count = count;
    }
}

// Parses "<lo-hi>" into min and max, for example "<1-4094>" gives 1 and 4094. Only the first '-'
// splits the bounds, and without a '>' the upper bound runs to the end of the text. If either
// bound fails to parse, both stay 0.
void cli_range_install(struct cli_node *node, const char *text) {
    node->min = 0;
    node->max = 0;
    if (!text || text[0] != '<') {
        return;
    }
    const char *body = text + 1;
    const char *dash = std::strchr(body, '-');
    if (!dash) {
        return;
    }
    const char *close = std::strchr(dash + 1, '>');
    size_t lo_len = static_cast<size_t>(dash - body);
    size_t hi_len = close ? static_cast<size_t>(close - dash - 1) : std::strlen(dash + 1);
    if (lo_len > kBoundTextMax || hi_len > kBoundTextMax) {
        return;
    }
    char lo[kBoundTextMax + 1];
    char hi[kBoundTextMax + 1];
    std::memcpy(lo, body, lo_len);
    lo[lo_len] = '\0';
    std::memcpy(hi, dash + 1, hi_len);
    hi[hi_len] = '\0';
    uint32_t min = 0, max = 0;
    if (cli_str2int(lo, &min) && cli_str2int(hi, &max)) {
        node->min = static_cast<int32_t>(min);
        node->max = static_cast<int32_t>(max);
    }
}

// The longer placeholders are tried first because "IFNAME" is also a substring of "MROUTER_IFNAME"
// and "LACP_IFNAME". Only the first occurrence is replaced, and a new string and a new help array
// are allocated.
void cli_ifname_reflect(struct cli_element *cel) {
    struct Pair {
        const char *placeholder;
        const char *token;
        const char *help;
    };
    const Pair pairs[] = {
        {"MROUTER_IFNAME", mrtr_ifname_expand_token, mrtr_ifname_expand_help},
        {"LACP_IFNAME", lacp_ifname_expand_token, lacp_ifname_expand_help},
        {"IFNAME", ifname_expand_token, ifname_expand_help},
    };
    const Pair *pair = nullptr;
    const char *at = nullptr;
    for (const Pair &p : pairs) {
        at = std::strstr(cel->str, p.placeholder);
        if (at) {
            pair = &p;
            break;
        }
    }
    if (!pair || !pair->token) {
        return;
    }
    size_t len = std::strlen(pair->placeholder);
    // The pointer comparison picks out the plain "IFNAME" entry, so "IFNAME1" is replaced as a
    // whole word, trailing '1' included.
    if (pair->placeholder == pairs[2].placeholder && at[len] == '1') {
        len++;
    }
    // Word position of the occurrence replaced.
    int word = 0;
    int position = -1;
    const char *p = cel->str;
    int kind = 0;
    char *token = nullptr;
    for (;;) {
        const char *start = p;
        while (start && *start && std::isspace(static_cast<unsigned char>(*start))) {
            start++;
        }
        p = cli_get_token(p, &kind, &token);
        if (!p) {
            break;
        }
        if (is_word_kind(kind)) {
            // A match counts only when a word token starts exactly at the strstr hit. Otherwise
            // position stays -1 and the help entries are copied unchanged.
            if (start == at) {
                position = word;
                break;
            }
            word++;
        }
    }
    size_t head = static_cast<size_t>(at - cel->str);
    size_t tlen = std::strlen(pair->token);
    size_t rest = std::strlen(at + len);
    auto *str = static_cast<char *>(mfh_malloc(MTYPE_CLI_ELEMENT, head + tlen + rest + 1));
    std::memcpy(str, cel->str, head);
    std::memcpy(str + head, pair->token, tlen);
    std::memcpy(str + head + tlen, at + len, rest + 1);
    cel->str = str;
    if (cel->help) {
        int count = count_help(cel);
        auto **help =
            static_cast<const char **>(mfh_calloc(MTYPE_CLI_ELEMENT, sizeof(char *) * (count + 1)));
        for (int i = 0; i < count; i++) {
            help[i] = (i == position) ? pair->help : cel->help[i];
        }
        cel->help = help;
    }
}

// Returns the first child of any head matching both kind and text. This is how repeated installs
// find and reuse the nodes already built.
struct cli_node *cli_node_lookup(struct vector *heads, int kind, const char *text) {
    for (uint32_t i = 0; i < heads->active; i++) {
        auto *head = static_cast<struct cli_node *>(heads->slots[i]);
        if (!head) {
            continue;
        }
        for (uint32_t j = 0; j < head->children->active; j++) {
            auto *child = static_cast<struct cli_node *>(head->children->slots[j]);
            if (child && child->kind == kind && child->text &&
                std::strcmp(child->text, text) == 0) {
                return child;
            }
        }
    }
    return nullptr;
}

// Returns a pointer just past the token, and sets kind and token. token points into one static
// buffer that every call rewrites, so it must be copied before the next call, as add_word does
// with mfh_strdup. End of string, or any character that no branch reads, returns null, which
// callers treat as the end.
const char *cli_get_token(const char *text, int *kind, char **token) {
    static char buf[kTokenMax];
    if (!text) {
        return nullptr;
    }
    const char *p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) {
        p++;
    }
    auto single = [&](int k, const char *t) {
        *kind = k;
        std::strcpy(buf, t);
        *token = buf;
    };
    char c = *p;
    switch (c) {
        case '(':
            single(CLI_TOKEN_PAREN_OPEN, "(");
            return p + 1;
        case ')':
            single(CLI_TOKEN_PAREN_CLOSE, ")");
            return p + 1;
        case '{':
            single(CLI_TOKEN_CBRACE_OPEN, "{");
            return p + 1;
        case '}':
            single(CLI_TOKEN_CBRACE_CLOSE, "}");
            return p + 1;
        case '[':
            single(CLI_TOKEN_BRACKET_OPEN, "[");
            return p + 1;
        case ']':
            single(CLI_TOKEN_BRACKET_CLOSE, "]");
            return p + 1;
        case '`':
            single(CLI_TOKEN_JOIN_OPEN, "`");
            return p + 1;
        case '\'':
            single(CLI_TOKEN_JOIN_CLOSE, "'");
            return p + 1;
        case '|':
            // "||" is the pipe word, while a single '|' separates alternatives inside a group.
            if (p[1] == '|') {
                single(CLI_TOKEN_PIPE, "|");
                return p + 2;
            }
            single(CLI_TOKEN_VBAR, "|");
            return p + 1;
        case '>':
            single(CLI_TOKEN_REDIRECT, ">");
            return p + 1;
        case '.':
            single(CLI_TOKEN_REPEAT, ".");
            return p + 1;
        case '?':
            single(CLI_TOKEN_ONCE, "?");
            return p + 1;
        case '*':
            single(CLI_TOKEN_KEYWORD, "*");
            return p + 1;
        default:
            break;
    }
    auto take = [&](const char *end, int k) {
        size_t n = static_cast<size_t>(end - p);
        if (n >= kTokenMax) {
            n = kTokenMax - 1;
        }
        std::memcpy(buf, p, n);
        buf[n] = '\0';
        *kind = k;
        *token = buf;
        return end;
    };
    auto uc = static_cast<unsigned char>(c);
    // A range token takes letters, digits, '+', '-', '/', '<' and '>', so "<1-100>" is read as one
    // token.
    if (c == '<') {
        const char *e = p + 1;
        while (std::isalnum(static_cast<unsigned char>(*e)) || *e == '+' || *e == '-' ||
               *e == '/' || *e == '<' || *e == '>') {
            e++;
        }
        return take(e, CLI_TOKEN_RANGE);
    }
    // An upper-case start reads a WORD that may contain '.', ':', '/', '-' and '_'. An exact match
    // against kPlaceholders then replaces its kind, so "A.B.C.D/M" becomes IPV4_PREFIX while
    // "NAME" stays a WORD.
    if (std::isupper(uc)) {
        const char *e = p + 1;
        while (std::isalnum(static_cast<unsigned char>(*e)) || *e == '-' || *e == '.' ||
               *e == '/' || *e == ':' || *e == '_') {
            e++;
        }
        take(e, CLI_TOKEN_WORD);
        for (const PlaceholderKind &pk : kPlaceholders) {
            if (std::strcmp(buf, pk.text) == 0) {
                *kind = pk.kind;
                break;
            }
        }
        return e;
    }
    // A lower-case or digit start reads a keyword of letters, digits, '-' and '+'. A '.' ends it
    // and is then read as the repeat marker.
    if (std::isalnum(uc)) {
        const char *e = p + 1;
        while (std::isalnum(static_cast<unsigned char>(*e)) || *e == '-' || *e == '+') {
            e++;
        }
        return take(e, CLI_TOKEN_KEYWORD);
    }
    return nullptr;
}

int cli_install_gen(struct cli_tree *tree, int mode, uint8_t privilege, uint16_t flags,
                    struct cli_element *cel) {
    pal_assert_unit(kUnit, tree != nullptr);
    pal_assert_unit(kUnit, cel != nullptr && cel->str != nullptr);
    // Merged into the element so that add_word sees CLI_FLAG_HIDDEN for every word of this
    // command.
    if (flags) {
        cel->flags |= flags;
    }
    int ifname_index = -1;
    int help_count = 0;
    cli_check_help(cel, &ifname_index, &help_count);
    // The mode is checked only after the first help scan, so an invalid mode returns -1 with
    // cel->flags already updated.
    if (mode < 0 || mode >= CLI_MODE_MAX) {
        return -1;
    }
    auto *root = static_cast<struct cli_node *>(vector_lookup_index(tree->roots, mode));
    if (!root) {
        root = cli_node_new();
        vector_set_index(tree->roots, mode, root);
    }
    // Placeholders are expanded before building, so the graph holds the expanded token. The help
    // is rescanned because both the string and the help array were replaced.
    if (std::strstr(cel->str, "IFNAME")) {
        cli_ifname_reflect(cel);
        cli_check_help(cel, &ifname_index, &help_count);
    }
    struct vector *heads = vector_init(4);
    vector_set(heads, root);
    Builder b{cel->str, 0, cel, privilege, help_count, false, false};
    // The top level passes null firsts and ends, and its return value is not needed.
    build(heads, nullptr, nullptr, b, 0);
    vector_free(heads);
    changed();
    return 0;
}

int cli_install_hidden(struct cli_tree *tree, int mode, struct cli_element *cel) {
    // Privileged exec commands go into the EXEC tree at admin privilege, so both modes share one
    // root.
    if (mode == CLI_MODE_EXEC_PRIV) {
        return cli_install_gen(tree, CLI_MODE_EXEC, CLI_PRIV_PVR_ADMIN, CLI_FLAG_HIDDEN, cel);
    }
    return cli_install_gen(tree, mode, CLI_PRIV_USER, CLI_FLAG_HIDDEN, cel);
}

int cli_install_plain(struct cli_tree *tree, int mode, struct cli_element *cel) {
    return cli_install_gen(tree, mode, CLI_PRIV_USER, 0, cel);
}

int cli_install_omu(struct cli_tree *tree, int mode, modbmap pm, uint8_t privilege, uint16_t flags,
                    struct cli_element *cel) {
    // PM_OMU is ORed into the caller's bitmap, and then the element is installed like any other
    // command.
    cel->pm = modbmap_or(pm, PM_OMU);
    cel->omu_code = 0x129;
    cel->omu_mode = 0xff;
    return cli_install_gen(tree, mode, privilege, flags, cel);
}

void cli_set_omu_cmd(struct cli_element *cel, uint16_t omu_mode, uint16_t omu_code) {
    cel->omu_mode = omu_mode;
    cel->omu_code = omu_code;
}

int cli_install_config(struct cli_tree *tree, int slot, cli_config_write_fn writer) {
    if (slot < 0 || slot >= CLI_MODE_MAX) {
        return -1;
    }
    // Each slot holds at most one writer, and a later call replaces it.
    vector_set_index(tree->writers, static_cast<uint32_t>(slot), reinterpret_cast<void *>(writer));
    return 0;
}

static struct cli_node *root_of(struct cli_tree *tree, int mode) {
    // The active check is needed because roots are created lazily, so the vector can be shorter
    // than CLI_MODE_MAX.
    if (mode < 0 || mode >= CLI_MODE_MAX || static_cast<uint32_t>(mode) >= tree->roots->active) {
        return nullptr;
    }
    return static_cast<struct cli_node *>(tree->roots->slots[mode]);
}

// The alias takes the keyword node's privilege: a node made at privilege 0
// would let any user reach a command installed for administrators.
void cli_install_alias(struct cli_tree *tree, int mode, const char *help, const char *alias,
                       const char *keyword) {
    if (mode == CLI_MODE_EXEC_PRIV) {
        mode = CLI_MODE_EXEC;
    }
    struct cli_node *root = root_of(tree, mode);
    if (!root) {
        return;
    }
    struct cli_node *target = nullptr;
    // Only keyword children directly under the mode's root are candidates. Without a match,
    // nothing is added.
    for (uint32_t i = 0; i < root->children->active; i++) {
        auto *child = static_cast<struct cli_node *>(root->children->slots[i]);
        if (child && child->kind == CLI_TOKEN_KEYWORD && std::strcmp(child->text, keyword) == 0) {
            target = child;
            break;
        }
    }
    if (!target) {
        return;
    }
    auto *node =
        static_cast<struct cli_node *>(mfh_calloc(MTYPE_CLI_NODE, sizeof(struct cli_node)));
    node->kind = CLI_TOKEN_ALIAS;
    node->text = mfh_strdup(MTYPE_CLI_NODE, alias);
    node->help = help;
    node->cel = target->cel;
    // The alias shares the keyword's children vector itself, so commands installed under the
    // keyword later are reachable through the alias too. cli_tree_free frees that shared vector
    // once.
    node->children = target->children;
    node->privilege = target->privilege;
    vector_set(root->children, node);
    changed();
}

void cli_node_flags_set(struct cli_tree *tree, int mode, const char *keyword, uint16_t flags) {
    if (mode == CLI_MODE_EXEC_PRIV) {
        mode = CLI_MODE_EXEC;
    }
    struct cli_node *root = root_of(tree, mode);
    if (!root) {
        return;
    }
    // Sets the flags on every root-level child with this text, whatever its kind.
    for (uint32_t i = 0; i < root->children->active; i++) {
        auto *child = static_cast<struct cli_node *>(root->children->slots[i]);
        if (child && child->text && std::strcmp(child->text, keyword) == 0) {
            child->flags |= flags;
        }
    }
}

// Reads an optional sign and decimal digits that must be followed by a blank or the end. It
// returns a pointer to that character, or null. "42 " gives 42, "12a" and "4294967296" give null,
// and an empty or sign-only string gives 0.
const char *cli_str2int(const char *text, uint32_t *value) {
    if (!text || !value) {
        return nullptr;
    }
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    // A negative value may reach magnitude 2^31, so "-2147483648" is accepted.
    uint64_t limit = negative ? 2147483648ull : 4294967295ull;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > limit) {
            return nullptr;
        }
        p++;
    }
    if (!is_blank_end(*p)) {
        return nullptr;
    }
    uint32_t u = static_cast<uint32_t>(v);
    *value = negative ? static_cast<uint32_t>(0u - u) : u;
    return p;
}

uint32_t cmd_str2int(const char *text, int *error) {
    *error = -1;
    if (!text) {
        return static_cast<uint32_t>(-1);
    }
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    uint64_t limit = negative ? 2147483648ull : 4294967295ull;
    uint64_t v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // More than ten digits fail even with leading zeros, so "00000000001" is rejected.
        if (++digits > 10 || v > limit) {
            return static_cast<uint32_t>(-1);
        }
        p++;
    }
    // Unlike cli_str2int, at least one digit is required and the string must end right after the
    // digits.
    if (digits == 0 || *p != '\0') {
        return static_cast<uint32_t>(-1);
    }
    *error = 0;
    if (negative) {
        // "-0" reads as -1: kept as the system has always read it.
        if (v == 0) {
            return static_cast<uint32_t>(-1);
        }
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(v));
    }
    return static_cast<uint32_t>(v);
}

uint32_t cmd_hexstr2int(const char *text, int *error) {
    *error = -1;
    // Needs an 'x' somewhere and a length of 3 to 12. Digits are read from the third character on.
    if (!text || !std::strchr(text, 'x')) {
        return 0;
    }
    size_t len = std::strlen(text);
    if (len < 3 || len > 12) {
        return 0;
    }
    uint32_t v = 0;
    for (size_t i = 2; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) {
            return 0;
        }
        // More than eight digits of value do not fit.
        if (v > 0x0fffffffu) {
            return 0;
        }
        uint32_t d = std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10);
        v = (v << 4) | d;
    }
    *error = 0;
    return v;
}

int cli_mask_is_contiguous(uint32_t mask) {
    uint32_t m = ntohl(mask);
    // Ones from the top then zeros: the inverse plus one is a power of two.
    uint32_t inv = ~m;
    return (inv & (inv + 1)) == 0 ? 1 : 0;
}

}  // extern "C"
