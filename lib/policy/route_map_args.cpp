#include "lib/policy/route_map_args.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/cli/cli.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/prefix.h"
#include "lib/policy/route_map.h"
#include "pal/pal_inet.h"

namespace route_map_args {

namespace {

constexpr unsigned long kCommunityNumberMax = 65535;
constexpr size_t kExtCommunityWordMax = 20;
constexpr unsigned long kExtCommunityAsMax = 65535;
constexpr unsigned long kExtCommunityValueMax = 4294967295UL;
constexpr uint32_t kCommunityListMax = 199;
constexpr size_t kPrependMax = 32;
constexpr unsigned long kLastAsMax = 10;

// Digits only, at most ten, no more than max.
bool community_number(std::string_view w, unsigned long max, unsigned long *value) {
    if (w.empty() || w.size() > 10) {
        return false;
    }
    unsigned long v = 0;
    for (char c : w) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > max) {
        return false;
    }
    *value = v;
    return true;
}

/* How the command engine reads the words of a written line: each through
 * the matcher of its token, the whole word or nothing. */

using Words = std::vector<std::string>;

// The words of a line's tail: single blanks between them and none at the
// ends (else the text read back would differ), words as the engine cuts
// them (quotes and escapes included), within its count and length.
bool words_of(const char *text, Words &out) {
    const char *p = text;
    if (p == nullptr || *p == '\0') {
        return false;
    }
    for (;;) {
        int level = 0;
        const char *end = cli_word_match(p, nullptr, &level);
        if (end == p) {
            return false;
        }
        out.emplace_back(p, end);
        if (out.back().size() > CLI_ARG_LEN_MAX || out.size() > CLI_ARGC_MAX) {
            return false;
        }
        if (*end == '\0') {
            return true;
        }
        if (*end != ' ') {
            return false;
        }
        p = end + 1;
    }
}

bool whole(const std::string &w, const char *(*matcher)(const char *, cli_node *, int *),
           cli_node *node, int level_wanted) {
    int level = 0;
    const char *end = matcher(w.c_str(), node, &level);
    return level == level_wanted && end == w.c_str() + w.size();
}

// A word the range token (as "<0-4294967295>") takes.
bool in_range(const std::string &w, const char *range) {
    cli_node node{};
    cli_range_install(&node, range);
    return whole(w, cli_range_match, &node, CLI_MATCH_RANGE);
}

bool ipv4_token(const std::string &w) {
    return whole(w, cli_ipv4_match, nullptr, CLI_MATCH_IPV4);
}

bool ipv6_token(const std::string &w) {
    return whole(w, cli_ipv6_match, nullptr, CLI_MATCH_IPV6);
}

// A word the engine would take as a keyword beside a WORD token (a leading
// part of it in any case): it reads back as the keyword, not as typed.
bool keyword_like(const std::string &w, const char *keyword) {
    std::string text(keyword);
    cli_node node{};
    node.kind = CLI_TOKEN_KEYWORD;
    node.text = text.data();
    int level = 0;
    cli_str_match(w.c_str(), &node, &level);
    return level == CLI_MATCH_PARTIAL || level == CLI_MATCH_EXACT;
}

// A keyword argument: the engine hands the handler the keyword itself.
bool one_of(const std::string &w, std::initializer_list<const char *> keywords) {
    for (const char *k : keywords) {
        if (w == k) {
            return true;
        }
    }
    return false;
}

bool one(const Words &w) {
    return w.size() == 1;
}

/* Clause checks, one per command form: the words must parse as the
 * command's tokens and pass its handler's checks, and the handler must
 * store them as written. */

bool any_word(const Words &w) {
    return one(w);
}

// A name beside a "prefix-list" keyword.
bool word_not_prefix_list(const Words &w) {
    return one(w) && !keyword_like(w[0], "prefix-list");
}

bool number_0_max(const Words &w) {
    return one(w) && in_range(w[0], "<0-4294967295>");
}

// The engine passes over the signed form when the word holds a 0, and
// takes no word that both forms take ("+", "-").
bool metric(const Words &w) {
    if (!one(w)) {
        return false;
    }
    bool plain = in_range(w[0], "<0-4294967295>");
    bool signed_form = w[0].find('0') == std::string::npos && in_range(w[0], "<+/-metric>");
    return plain != signed_form;
}

bool tag(const Words &w) {
    return number_0_max(w) && tag_word(w[0].c_str());
}

bool route_type(const Words &w) {
    return one(w) && one_of(w[0], {"type-1", "type-2"});
}

bool origin(const Words &w) {
    return one(w) && one_of(w[0], {"egp", "igp", "incomplete"});
}

// "match community" and "match extcommunity": a list, then "exact-match".
bool community_list(const Words &w) {
    return (w.size() == 1 || (w.size() == 2 && w[1] == "exact-match")) &&
           community_list_word(w[0].c_str(), kCommunityListMax);
}

bool ipv4_address(const Words &w) {
    return one(w) && ipv4_token(w[0]);
}

bool ipv6_address(const Words &w) {
    return one(w) && ipv6_token(w[0]);
}

// A next-hop list: addresses of the family (as the engine and the address
// parser both read them), none twice.
bool address_list(const Words &w, int family) {
    for (size_t i = 0; i < w.size(); i++) {
        unsigned char addr[sizeof(in6_addr)];
        bool token = family == AF_INET ? ipv4_token(w[i]) : ipv6_token(w[i]);
        if (!token || pal_inet_pton(family, w[i].c_str(), addr) != 1) {
            return false;
        }
        for (size_t j = 0; j < i; j++) {
            if (w[j] == w[i]) {
                return false;
            }
        }
    }
    return true;
}

bool ipv4_list(const Words &w) {
    return address_list(w, AF_INET);
}

bool ipv6_list(const Words &w) {
    return address_list(w, AF_INET6);
}

bool metric_type(const Words &w) {
    return one(w) && one_of(w[0], {"type-1", "type-2", "internal", "external"});
}

bool level(const Words &w) {
    return one(w) && one_of(w[0], {"level-1", "level-2", "level-1-2"});
}

bool as_path_prepend(const Words &w) {
    if (w.size() > kPrependMax) {
        return false;
    }
    for (const std::string &n : w) {
        if (!in_range(n, "<1-4294967295>")) {
            return false;
        }
    }
    return true;
}

bool last_as(const Words &w) {
    unsigned long v = 0;
    return one(w) && in_range(w[0], "<1-10>") && read_decimal(w[0].c_str(), &v) && v >= 1 &&
           v <= kLastAsMax;
}

bool aggregator(const Words &w) {
    unsigned long as = 0;
    return w.size() == 2 && in_range(w[0], "<1-4294967295>") && read_decimal(w[0].c_str(), &as) &&
           as != 0 && ipv4_token(w[1]) && is_ipv4(w[1].c_str());
}

bool originator(const Words &w) {
    return ipv4_address(w) && is_ipv4(w[0].c_str());
}

// "set comm-list LIST delete".
bool comm_list(const Words &w) {
    return w.size() == 2 && w[1] == "delete";
}

bool ext_communities(const Words &w) {
    for (const std::string &c : w) {
        if (!ext_community_word(c.c_str())) {
            return false;
        }
    }
    return true;
}

// Either the half-life alone or all four (or five) values.
bool dampening(const Words &w) {
    static constexpr const char *kRanges[] = {"<1-45>", "<1-20000>", "<1-20000>", "<1-255>",
                                              "<1-45>"};
    if (w.size() != 1 && w.size() != 4 && w.size() != 5) {
        return false;
    }
    for (size_t i = 0; i < w.size(); i++) {
        if (!in_range(w[i], kRanges[i])) {
            return false;
        }
    }
    return true;
}

// "null0", or an interface name that no keyword of the command takes.
bool interface_name(const Words &w) {
    return one(w) &&
           (w[0] == "null0" || (!keyword_like(w[0], "null0") && !keyword_like(w[0], "tunnel-te")));
}

// "set community": communities (the commands write the well-known names
// as they are spelt here), or "none" alone without additive.
bool communities(const Words &w, bool additive) {
    if (!additive && w.size() == 1 && w[0] == "none") {
        return true;
    }
    if (additive && w.size() + 1 > CLI_ARGC_MAX) {
        return false;
    }
    for (const std::string &c : w) {
        if (c == "additive" || !community_word(c.c_str())) {
            return false;
        }
    }
    return true;
}

enum class Text { kNone, kWords, kNoneOrWords };

struct Clause {
    bool match;
    const char *name;
    Text text;
    bool (*check)(const Words &);
};

// Every clause a configuration call keeps, with the form its commands read
// back. Match lists hold one rule, so each is written as one rule's text.
constexpr Clause kClauses[] = {
    {true, "interface", Text::kWords, any_word},
    {true, "metric", Text::kWords, number_0_max},
    {true, "ip address", Text::kWords, word_not_prefix_list},
    {true, "ip address prefix-list", Text::kWords, any_word},
    {true, "ip peer", Text::kWords, any_word},
    {true, "ipv6 peer", Text::kWords, any_word},
    {true, "ip next-hop", Text::kWords, word_not_prefix_list},
    {true, "ip next-hop prefix-list", Text::kWords, any_word},
    {true, "ipv6 address", Text::kWords, word_not_prefix_list},
    {true, "ipv6 address prefix-list", Text::kWords, any_word},
    {true, "ipv6 next-hop", Text::kWords, word_not_prefix_list},
    {true, "ipv6 next-hop prefix-list", Text::kWords, any_word},
    {true, "tag", Text::kWords, tag},
    {true, "route-type external", Text::kWords, route_type},
    {true, "as-path", Text::kWords, any_word},
    {true, "origin", Text::kWords, origin},
    {true, "community", Text::kWords, community_list},
    {true, "extcommunity", Text::kWords, community_list},
    {true, "mac-list", Text::kWords, any_word},
    {true, "vlan", Text::kWords, any_word},
    {false, "metric", Text::kWords, metric},
    {false, "interface", Text::kWords, interface_name},
    {false, "ip next-hop", Text::kWords, ipv4_list},
    {false, "ip default next-hop", Text::kWords, ipv4_list},
    {false, "ip next-hop peer-address", Text::kNone, nullptr},
    {false, "ip peer", Text::kWords, any_word},
    {false, "ipv6 peer", Text::kWords, any_word},
    {false, "ipv6 next-hop", Text::kWords, ipv6_list},
    {false, "ipv6 default next-hop", Text::kWords, ipv6_list},
    {false, "ipv6 next-hop local", Text::kWords, ipv6_address},
    {false, "vpnv4 next-hop", Text::kWords, ipv4_address},
    {false, "tag", Text::kWords, tag},
    {false, "metric-type", Text::kWords, metric_type},
    {false, "level", Text::kWords, level},
    {false, "as-path prepend", Text::kWords, as_path_prepend},
    {false, "as-path prepend last-as", Text::kWords, last_as},
    {false, "as-path tag", Text::kNone, nullptr},
    {false, "origin", Text::kWords, origin},
    {false, "local-preference", Text::kWords, number_0_max},
    {false, "weight", Text::kWords, number_0_max},
    {false, "atomic-aggregate", Text::kNone, nullptr},
    {false, "aggregator as", Text::kWords, aggregator},
    {false, "originator-id", Text::kWords, originator},
    {false, "comm-list", Text::kWords, comm_list},
    {false, "extcommunity rt", Text::kWords, ext_communities},
    {false, "extcommunity soo", Text::kWords, ext_communities},
    {false, "dampening", Text::kNoneOrWords, dampening},
};

}  // namespace

bool leading_part(const char *word, const char *keyword) {
    size_t n = std::strlen(word);
    return n > 0 && std::strncmp(word, keyword, n) == 0;
}

bool all_digits(const char *text) {
    return *text != '\0' && all_digit(text) != 0;
}

bool read_decimal(const char *text, unsigned long *value) {
    if (text == nullptr || !all_digits(text)) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > 4294967295UL) {
        return false;
    }
    *value = v;
    return true;
}

bool is_ipv4(const char *text) {
    in_addr a{};
    return text != nullptr && pal_inet_pton(AF_INET, text, &a) == 1;
}

const char *origin_word(const char *word) {
    if (std::strncmp(word, "ig", 2) == 0) {
        return "igp";
    }
    if (word[0] == 'e') {
        return "egp";
    }
    if (std::strncmp(word, "in", 2) == 0) {
        return "incomplete";
    }
    return nullptr;
}

bool tag_word(const char *word) {
    int error = 0;
    return word != nullptr && word[0] != '-' && (cmd_str2int(word, &error), error == 0);
}

bool community_list_word(const char *word, uint32_t max) {
    if (!all_digits(word)) {
        return true;
    }
    int error = 0;
    uint32_t v = cmd_str2int(word, &error);
    return error == 0 && v >= 1 && v <= max;
}

bool community_word(const char *word) {
    static constexpr const char *kWellKnown[] = {"internet", "local-AS", "no-advertise",
                                                 "no-export", "additive"};
    for (const char *k : kWellKnown) {
        if (std::strcmp(word, k) == 0) {
            return true;
        }
    }
    std::string_view s(word);
    unsigned long v = 0;
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) {
        return community_number(s, kCommunityNumberMax, &v) && v >= 1;
    }
    unsigned long hi = 0;
    unsigned long lo = 0;
    return community_number(s.substr(0, colon), kCommunityNumberMax - 1, &hi) &&
           community_number(s.substr(colon + 1), kCommunityNumberMax - 1, &lo);
}

bool ext_community_word(const char *word) {
    std::string_view s(word);
    if (s.size() > kExtCommunityWordMax) {
        return false;
    }
    size_t i = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        i++;
    }
    if (i == 0 || i + 1 >= s.size()) {
        return false;
    }
    unsigned long as = 0;
    unsigned long value = 0;
    return community_number(s.substr(0, i), kExtCommunityAsMax - 1, &as) &&
           community_number(s.substr(i + 1), kExtCommunityValueMax - 1, &value);
}

bool readable(bool match, const char *cmd_name, const char *text, uint8_t flags) {
    if (cmd_name == nullptr) {
        return false;
    }
    bool additive = (flags & RMAP_RULE_FLAG_ADDITIVE) != 0;
    if (!match && std::strcmp(cmd_name, "community") == 0) {
        Words w;
        return words_of(text, w) && communities(w, additive);
    }
    // The writer adds " additive" to any rule of that flag: no other
    // command reads it.
    if (additive) {
        return false;
    }
    for (const Clause &c : kClauses) {
        if (c.match != match || std::strcmp(c.name, cmd_name) != 0) {
            continue;
        }
        if (text == nullptr) {
            return c.text != Text::kWords;
        }
        Words w;
        return c.text != Text::kNone && words_of(text, w) && c.check(w);
    }
    return false;
}

}  // namespace route_map_args
