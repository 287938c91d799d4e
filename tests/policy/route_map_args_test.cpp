// Whether a rule's text reads back, checked against the commands: every
// case is written by the configuration text from a rule made without any
// check, read back through the commands in a second session, and must
// give the same text and the same rule exactly when readable() says so.
#include "lib/policy/route_map_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/policy/route_map.h"
#include "lib/policy/route_map_rule.h"
#include "tests/policy/policy_session.h"
#include "tests/policy/route_map_session.h"

namespace rmap_args_test {
namespace {

using policy_test::route_map_text;
using policy_test::Session;
using Text = std::optional<std::string>;

// The texts of the entry's rules of one command, and whether each is
// additive (the other flags say where a rule was put, not what it is).
std::vector<std::pair<Text, bool>> rules_of(kva_vr *vr, bool match, const char *cmd) {
    std::vector<std::pair<Text, bool>> out;
    // Looks up sequence 10 of the map named R with any entry type, which is the entry reads_back
    // creates as permit 10 in the writing session before each case.
    route_map_index *e = route_map_index_lookup(route_map_lookup_by_name(vr, "R"), RMAP_ANY, 10);
    // With no entry the result is empty, so two sessions that both lack the entry compare equal
    // here and only the text and command checks can tell them apart.
    if (e == nullptr) {
        return out;
    }
    // Match rules are kept in a list per command, found by the command name, while set rules of
    // every command share the entry's single set list.
    route_map_match_type_list *ml = match ? route_map_match_type_list_lookup(e, cmd) : nullptr;
    // Either way the walk starts at a list head, and the name check below keeps only rules of the
    // asked command, which the shared set list needs.
    route_map_rule *r = match ? (ml != nullptr ? ml->rules.head : nullptr) : e->set_list.head;
    for (; r != nullptr; r = r->next) {
        if (std::string(r->cmd->str) == cmd) {
            // A rule with no text is kept as nullopt, so a missing text and an empty text stay
            // different when the two sessions' results are compared with ==.
            out.emplace_back(r->rule_str != nullptr ? Text(r->rule_str) : std::nullopt,
                             (r->flags & RMAP_RULE_FLAG_ADDITIVE) != 0);
        }
    }
    // Pairs come out in list order, so the comparison in reads_back also needs the read session to
    // hold its rules in the same order.
    return out;
}

// One row of the table: the clause kind and command, the rule text (nullopt is passed on as a null
// pointer), the rule flags, and the answer both readable() and the round trip must give.
struct Case {
    bool match;
    const char *cmd;
    Text text;
    // Only set rules get these flags when the rule is made; readable() gets them for match rows
    // too, where the table always has 0.
    uint8_t flags;
    bool reads_back;
};

// Short names that keep each table row on one line: M marks a match clause and S a set clause.
constexpr bool M = true;
constexpr bool S = false;
constexpr uint8_t kAdd = RMAP_RULE_FLAG_ADDITIVE;

std::string repeated(const std::string &word, int n, bool numbered) {
    std::string out;
    for (int i = 0; i < n; i++) {
        // Distinct numbered addresses matter because a set next-hop list with a repeated address
        // is itself a case that must not read back, so the long lists test only their length.
        out += (i > 0 ? " " : "") +
               (numbered ? "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)
                         : word);
    }
    return out;
}

// Match rows come first, then set rows; pairs such as 128 and 129 next-hops, 32 and 33 prepended
// numbers, and 127 and 128 additive communities sit on either side of the point where reading back
// stops.
std::vector<Case> cases() {
    return {
        // Numbers as the engine's range tokens read them.
        {M, "metric", "0", 0, true},
        {M, "metric", "4294967295", 0, true},
        {M, "metric", "007", 0, true},
        {M, "metric", "+5", 0, true},
        {M, "metric", "-5", 0, false},
        {M, "metric", "4294967296", 0, false},
        // Blanks, empty and missing texts.
        {M, "metric", "5 ", 0, false},
        {M, "metric", " 5", 0, false},
        {M, "metric", "1 2", 0, false},
        {M, "metric", "", 0, false},
        {M, "metric", std::nullopt, 0, false},
        // A name beside a keyword of the command.
        {M, "ip address", "ACL", 0, true},
        {M, "ip address", "150", 0, true},
        {M, "ip address", "prefix-listX", 0, true},
        {M, "ip address", "\"a b\"", 0, true},
        {M, "ip address", "a\"b", 0, true},
        {M, "ip address", "a\\ b", 0, true},
        {M, "ip address", "prefix-list", 0, false},
        {M, "ip address", "PREFIX", 0, false},
        {M, "ip address", "a b", 0, false},
        {M, "ip address", "a\tb", 0, false},
        {M, "ip address prefix-list", "prefix-list", 0, true},
        {M, "ip peer", "1300", 0, true},
        {M, "ipv6 peer", "P6", 0, true},
        {M, "ip next-hop", "p", 0, false},
        {M, "ip next-hop prefix-list", "PL", 0, true},
        {M, "ipv6 address", "pre", 0, false},
        {M, "ipv6 address prefix-list", "PL6", 0, true},
        {M, "ipv6 next-hop", "2001:db8::1", 0, true},
        {M, "ipv6 next-hop", "ACL6", 0, true},
        {M, "ipv6 next-hop prefix-list", "PL6", 0, true},
        {M, "as-path", "PATHS", 0, true},
        {M, "interface", "eth1", 0, true},
        {M, "tag", "+5", 0, true},
        {M, "tag", "-0", 0, false},
        // Keywords read back as the command spells them.
        {M, "route-type external", "type-1", 0, true},
        {M, "route-type external", "TYPE-1", 0, false},
        {M, "origin", "incomplete", 0, true},
        {M, "origin", "inc", 0, false},
        {M, "community", "99", 0, true},
        {M, "community", "CL exact-match", 0, true},
        {M, "community", "exact-match", 0, true},
        {M, "community", "200", 0, false},
        {M, "community", "CL exact", 0, false},
        {M, "community", "CL EXACT-MATCH", 0, false},
        {M, "community", "CL exact-match x", 0, false},
        {M, "community", "\"a b\" exact-match", 0, true},
        {M, "extcommunity", "199 exact-match", 0, true},
        {M, "extcommunity", "0", 0, false},
        // Clauses whose rule commands a daemon installs.
        {M, "mac-list", "MACS", 0, true},
        {M, "vlan", "10", 0, true},
        {M, "vlan", "1 2", 0, false},

        {S, "metric", "+5", 0, true},
        {S, "metric", "-5", 0, true},
        {S, "metric", "-2147483648", 0, true},
        {S, "metric", "-2147483649", 0, false},
        {S, "metric", "5x", 0, false},
        // The engine skips the signed form when the word holds a 0, and
        // refuses a word that both forms take.
        {S, "metric", "-10", 0, false},
        {S, "metric", "+", 0, false},
        {S, "metric", "5", kAdd, false},
        {S, "interface", "null0", 0, true},
        {S, "interface", "eth0", 0, true},
        {S, "interface", "tunnel0", 0, true},
        {S, "interface", "\"a b\"", 0, true},
        {S, "interface", "NULL0", 0, false},
        {S, "interface", "n", 0, false},
        {S, "interface", "tunnel-te", 0, false},
        {S, "interface", "TUN", 0, false},
        {S, "interface", "eth0", kAdd, false},
        {S, "interface", std::nullopt, 0, false},
        {S, "ip next-hop", "10.0.0.1 10.0.0.2", 0, true},
        {S, "ip next-hop", repeated("", 128, true), 0, true},
        {S, "ip next-hop", repeated("", 129, true), 0, false},
        {S, "ip next-hop", "10.0.0.1 10.0.0.1", 0, false},
        {S, "ip next-hop", "01.0.0.1", 0, false},
        {S, "ip next-hop", "2001:db8::1", 0, false},
        {S, "ip next-hop", "10.0.0.1", kAdd, false},
        {S, "ip default next-hop", "10.0.0.1 10.0.0.2", 0, true},
        {S, "ip default next-hop", "10.0.0.1 x", 0, false},
        {S, "ipv6 next-hop", "2001:db8::1 2001:db8::2", 0, true},
        {S, "ipv6 next-hop", "10.0.0.1", 0, false},
        {S, "ipv6 default next-hop", "2001:db8::1", 0, true},
        {S, "ip next-hop peer-address", std::nullopt, 0, true},
        {S, "ip next-hop peer-address", "x", 0, false},
        {S, "ip peer", "P", 0, true},
        {S, "ipv6 peer", "P6", 0, true},
        {S, "ipv6 peer", "a b", 0, false},
        {S, "ipv6 next-hop local", "FE80::1", 0, true},
        {S, "ipv6 next-hop local", "fe80::1%eth0", 0, false},
        {S, "vpnv4 next-hop", "01.2.3.4", 0, true},
        {S, "vpnv4 next-hop", "1.2.3", 0, false},
        {S, "tag", "007", 0, true},
        {S, "tag", "-1", 0, false},
        {S, "metric-type", "internal", 0, true},
        {S, "metric-type", "type-2", 0, true},
        {S, "metric-type", "2", 0, false},
        {S, "metric-type", "int", 0, false},
        {S, "level", "level-1", 0, true},
        {S, "level", "LEVEL-2", 0, false},
        {S, "as-path prepend", "65000 01", 0, true},
        {S, "as-path prepend", repeated("4294967295", 32, false), 0, true},
        {S, "as-path prepend", repeated("1", 33, false), 0, false},
        {S, "as-path prepend", "1 0", 0, false},
        {S, "as-path prepend last-as", "10", 0, true},
        {S, "as-path prepend last-as", "01", 0, true},
        {S, "as-path prepend last-as", "11", 0, false},
        {S, "as-path prepend last-as", "+1", 0, false},
        {S, "as-path tag", std::nullopt, 0, true},
        {S, "atomic-aggregate", "x", 0, false},
        {S, "origin", "egp", 0, true},
        {S, "origin", "e", 0, false},
        {S, "local-preference", "4294967295", 0, true},
        {S, "weight", "-1", 0, false},
        {S, "aggregator as", "01 198.51.100.1", 0, true},
        {S, "aggregator as", "+1 198.51.100.1", 0, false},
        {S, "aggregator as", "0 198.51.100.1", 0, false},
        {S, "aggregator as", "1 01.1.1.1", 0, false},
        {S, "aggregator as", "1", 0, false},
        {S, "originator-id", "203.0.113.9", 0, true},
        {S, "originator-id", "01.2.3.4", 0, false},
        {S, "comm-list", "120 delete", RMAP_RULE_FLAG_HEAD, true},
        {S, "comm-list", "delete delete", RMAP_RULE_FLAG_HEAD, true},
        {S, "comm-list", "a b delete", RMAP_RULE_FLAG_HEAD, false},
        {S, "comm-list", "CL", RMAP_RULE_FLAG_HEAD, false},
        {S, "comm-list", "CL delete", 0, true},
        {S, "community", "100:200 no-export", 0, true},
        {S, "community", "100:200 no-export", kAdd, true},
        {S, "community", "1:1 2:2 local-AS", kAdd, true},
        {S, "community", "none", 0, true},
        {S, "community", "none", kAdd, false},
        {S, "community", "local-as", 0, false},
        {S, "community", "65535:1", 0, false},
        {S, "community", "1 additive", 0, false},
        {S, "community", "1:1 none", 0, false},
        {S, "community", "additive", kAdd, false},
        {S, "community", std::nullopt, 0, false},
        {S, "community", std::nullopt, kAdd, false},
        {S, "community", repeated("1:1", 127, false), kAdd, true},
        {S, "community", repeated("1:1", 128, false), kAdd, false},
        {S, "extcommunity rt", "100:200 300:400", 0, true},
        {S, "extcommunity rt", "65535:1", 0, false},
        {S, "extcommunity soo", "100", 0, false},
        {S, "dampening", std::nullopt, 0, true},
        {S, "dampening", "", 0, false},
        {S, "dampening", "15", 0, true},
        {S, "dampening", "1 2 3 4 5", 0, true},
        {S, "dampening", "1 2 3", 0, false},
        {S, "dampening", "46", 0, false},
    };
}

// Two sessions keep writing and reading apart, so a rule only counts as read back if the text
// alone rebuilds it in a session that never saw the original call.
class RouteMapArgs : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        // Both sessions act as the route-map daemon, so rule commands that a daemon installs, such
        // as mac-list and vlan, exist in the writing and the reading session alike.
        for (Session *s : {&written, &read}) {
            policy_test::as_route_map_daemon(*s);
        }
    }

    // Makes the rule in one session, reads the text back in the other.
    bool reads_back(const Case &c) {
        // Removing map R in both sessions gives each case an empty start; without it rules from
        // earlier cases would stay in the texts and lists being compared.
        written.run("no route-map R");
        read.run("no route-map R");
        kva_vr *vr = written.vr();
        // The entry is made in the writing session only; the reading session gets it from the
        // route-map line in the written text.
        EXPECT_EQ(route_map_index_set(vr, "R", RMAP_PERMIT, 10), 0);
        // A missing text goes in as a null pointer, the same value readable() is given for that
        // row.
        const char *text = c.text ? c.text->c_str() : nullptr;
        // Rules are made through these calls rather than commands, so texts that no command
        // accepts still get written; a match rule takes no flags.
        int rc = c.match ? route_map_match_set(vr, "R", 0, 10, c.cmd, text)
                         : route_map_set_set(vr, "R", 0, 10, c.cmd, text, c.flags);
        // Making the rule must succeed for every row, including those that must not read back, or
        // the round trip would test nothing.
        EXPECT_EQ(rc, 0);
        const std::string text_written = route_map_text(vr);
        bool taken = true;
        // The written text is sent one line at a time, each line without its newline; a last piece
        // with no trailing newline would not be sent.
        size_t start = 0;
        for (size_t end; (end = text_written.find('\n', start)) != std::string::npos;
             start = end + 1) {
            policy_test::Reply r = read.run(text_written.substr(start, end - start));
            // A line counts as taken when the parser sees a comment or the command returns 0; once
            // one line fails, taken stays false but the later lines still run.
            taken = taken && (r.parse == CLI_PARSE_COMMENT || r.code == 0);
        }
        // Reading back needs all three: every line taken, the reading session's text equal to the
        // written one, and the same rule texts and additive flags for the command.
        return taken && route_map_text(read.vr()) == text_written &&
               rules_of(read.vr(), c.match, c.cmd) == rules_of(vr, c.match, c.cmd);
    }

    Session written;
    Session read;
};

// Each row is checked twice, once against readable() and once by the real round trip, so
// readable() must agree with what the commands actually accept and rebuild.
TEST_F(RouteMapArgs, ReadableIsWhatTheCommandsReadBack) {
    for (const Case &c : cases()) {
        // Labels any failure with the row, for example "set metric [-5] flags 0", since all rows
        // run inside one test.
        SCOPED_TRACE(std::string(c.match ? "match " : "set ") + c.cmd + " [" +
                     (c.text ? *c.text : "(none)") + "] flags " + std::to_string(c.flags));
        EXPECT_EQ(
            route_map_args::readable(c.match, c.cmd, c.text ? c.text->c_str() : nullptr, c.flags),
            c.reads_back);
        EXPECT_EQ(reads_back(c), c.reads_back);
    }
}

// Names outside the table: an unknown clause, a set-only command asked as a match, and a null
// command all give false.
TEST(RouteMapArgsNames, UnknownClausesAreNotReadable) {
    EXPECT_FALSE(route_map_args::readable(false, "no such clause", "1", 0));
    // comm-list is only a set clause in the table, so as a match clause it is not readable even
    // with a text that reads back as a set rule.
    EXPECT_FALSE(route_map_args::readable(true, "comm-list", "1 delete", 0));
    EXPECT_FALSE(route_map_args::readable(false, nullptr, "1", 0));
}

}  // namespace
}  // namespace rmap_args_test
