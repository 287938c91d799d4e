/*
 * Drives the route-map calls directly against the virtual router of a test session and checks both
 * the integer code each call returns and what it leaves in the map's entries. The RouteMapApi
 * fixture builds on a session fixture that supplies vr and session, and its helpers read back
 * entry A 10 and the rule texts of one command. Each test first creates an entry with
 * route_map_index_set and then runs a table of rows in order, so every row sees the state that the
 * rows before it left. The last test installs counting compile and free hooks to check that
 * deleting a virtual router releases every compiled value its maps hold.
 */
#include "lib/policy/route_map_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/core/if_types.h"
#include "lib/core/list.h"
#include "lib/core/vr.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/if/if.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_rule.h"
#include "tests/policy/policy_session.h"
#include "tests/policy/route_map_session.h"
#include "tests/support/sandbox.h"

namespace rmap_api_test {
namespace {

// Module id written to lg->module_id in MatchInterface to act as a caller other than
// policy_test::kOmuModule; interface requests from it are expected to be neither taken nor kept
// pending.
constexpr int kOtherModule = 1;

// Helpers read the maps of the fixture's vr directly, so tests can check stored state as well as
// return codes.
class RouteMapApi : public policy_test::SessionTest {
  protected:
    // RMAP_ANY as the type finds the entry at that preference whether it was made as permit or
    // deny; the defaults name the entry that most tests create first.
    route_map_index *entry(const char *name = "A", int32_t pref = 10) {
        return route_map_index_lookup(route_map_lookup_by_name(vr, name), RMAP_ANY, pref);
    }
    // The rules of a command in the entry: match list or set rules.
    std::vector<std::string> rules(bool match, const char *cmd) {
        // Lists one text per rule of the command, "-" standing for a rule with no text, so a test
        // can compare the whole stored state with one vector.
        std::vector<std::string> out;
        // Always reads entry A 10, so that entry must exist before the call; the set branch
        // dereferences it without a check.
        route_map_index *index = entry();
        route_map_rule *r = nullptr;
        if (match) {
            // Match rules are grouped into one type list per command, found by command name; with
            // no list for cmd there are no rules and the result is empty.
            route_map_match_type_list *ml = route_map_match_type_list_lookup(index, cmd);
            r = ml != nullptr ? ml->rules.head : nullptr;
        } else {
            // Set rules of every command share one list, which is why the loop below keeps only
            // those whose command name equals cmd.
            r = index->set_list.head;
        }
        for (; r != nullptr; r = r->next) {
            if (std::string(r->cmd->str) == cmd) {
                // A null rule_str shows as "-", the text BARE_CLAUSE rows expect for commands that
                // take no argument.
                out.push_back(r->rule_str != nullptr ? r->rule_str : "-");
            }
        }
        return out;
    }
};

// One call with the code it must return; what labels the failure so a bad row can be found in the
// output.
struct CodeRow {
    const char *what;
    std::function<int(kva_vr *)> call;
    int code;
};

// Rows build on each other: "preference 65535" creates a permit entry and "deny 10" a deny entry,
// which the later unsets then find or miss. Type must be 0 or 1, preference 1 to 65535, while an
// unset with preference -10 reports NOT_FOUND rather than INVALID_VALUE. Unsetting type 0 at 10
// misses because only the deny entry sits there, and once the map is removed a second removal
// reports NOT_FOUND.
TEST_F(RouteMapApi, EntryAndMapCodes) {
    const CodeRow rows[] = {
        {"type 2", [](kva_vr *v) { return route_map_index_set(v, "A", 2, 10); },
         POLICY_ERR_BAD_TYPE},
        {"negative type", [](kva_vr *v) { return route_map_index_set(v, "A", -1, 10); },
         POLICY_ERR_BAD_TYPE},
        {"preference 0", [](kva_vr *v) { return route_map_index_set(v, "A", 0, 0); },
         POLICY_ERR_INVALID_VALUE},
        {"preference 65536", [](kva_vr *v) { return route_map_index_set(v, "A", 0, 65536); },
         POLICY_ERR_INVALID_VALUE},
        {"preference 65535", [](kva_vr *v) { return route_map_index_set(v, "A", 0, 65535); }, 0},
        {"no name", [](kva_vr *v) { return route_map_index_set(v, nullptr, 0, 10); },
         POLICY_ERR_INVALID_COMMAND},
        {"deny 10", [](kva_vr *v) { return route_map_index_set(v, "A", 1, 10); }, 0},
        {"unset type 2", [](kva_vr *v) { return route_map_index_unset(v, "A", 2, 10); },
         POLICY_ERR_BAD_TYPE},
        {"unset preference 0", [](kva_vr *v) { return route_map_index_unset(v, "A", 1, 0); },
         POLICY_ERR_INVALID_VALUE},
        {"unset preference 65536",
         [](kva_vr *v) { return route_map_index_unset(v, "A", 1, 65536); },
         POLICY_ERR_INVALID_VALUE},
        {"unset negative preference",
         [](kva_vr *v) { return route_map_index_unset(v, "A", 1, -10); }, POLICY_ERR_NOT_FOUND},
        {"unset of the other type", [](kva_vr *v) { return route_map_index_unset(v, "A", 0, 10); },
         POLICY_ERR_NOT_FOUND},
        {"unset of an unknown map", [](kva_vr *v) { return route_map_index_unset(v, "B", 1, 10); },
         POLICY_ERR_NOT_FOUND},
        {"unset deny 10", [](kva_vr *v) { return route_map_index_unset(v, "A", 1, 10); }, 0},
        {"unset of an unknown map", [](kva_vr *v) { return route_map_unset(v, "B"); },
         POLICY_ERR_NOT_FOUND},
        {"unset the map", [](kva_vr *v) { return route_map_unset(v, "A"); }, 0},
        {"unset it again", [](kva_vr *v) { return route_map_unset(v, "A"); }, POLICY_ERR_NOT_FOUND},
    };
    for (const CodeRow &r : rows) {
        EXPECT_EQ(r.call(vr), r.code) << r.what;
    }
    // Name length check against RMAP_NAME_MAX: 63 characters pass and 64 are refused with
    // POLICY_ERR_STRING_LENGTH, the same code index_set gives for a 64-character map name further
    // down.
    EXPECT_EQ(route_map_strlen_chk(std::string(63, 'n').c_str(), RMAP_NAME_MAX), 0);
    EXPECT_EQ(route_map_strlen_chk(std::string(64, 'n').c_str(), RMAP_NAME_MAX),
              POLICY_ERR_STRING_LENGTH);
}

using Call = std::function<int(kva_vr *, const char *, int, int32_t)>;

// Set and unset share one signature (vr, map, type, preference), so one loop can drive every
// clause alike whatever extra arguments the underlying call needs.
struct ClauseRow {
    const char *cmd;
    bool match;
    Call set;
    Call unset;
    const char *text;  // stored text ("-" none)
};

// Kept as writable arrays because the next-hop and interface calls take char ** word lists; each
// list ends with nullptr.
char nh4[] = "10.0.0.1";
char nh6[] = "2001:db8::1";
char null0[] = "null0";
char *nh4_words[] = {nh4, nullptr};
char *nh6_words[] = {nh6, nullptr};
char *null0_words[] = {null0, nullptr};

// Pastes _set and _unset onto fn and passes the same arg to both, expecting arg itself as the
// stored rule text; the lambdas capture nothing, since arg is a literal.
#define TEXT_CLAUSE(cmd, match, fn, arg)                                                          \
    {                                                                                             \
        cmd, match,                                                                               \
            [](kva_vr *v, const char *n, int t, int32_t p) { return fn##_set(v, n, t, p, arg); }, \
            [](kva_vr *v, const char *n, int t, int32_t p) {                                      \
                return fn##_unset(v, n, t, p, arg);                                               \
            },                                                                                    \
            arg                                                                                   \
    }
// For set commands that take no argument: the row is always a set rule (match false) and expects a
// rule with no text, shown as "-".
#define BARE_CLAUSE(cmd, fn)                                                                       \
    {                                                                                              \
        cmd, false,                                                                                \
            [](kva_vr *v, const char *n, int t, int32_t p) { return fn##_set(v, n, t, p); },       \
            [](kva_vr *v, const char *n, int t, int32_t p) { return fn##_unset(v, n, t, p); }, "-" \
    }

// For each clause a set on unknown map B gives NO_MAP and one on A as permit gives NO_INDEX, since
// only the deny entry exists. The set on deny 10 must then leave exactly one rule with the
// expected text, and the unset must leave none.
TEST_F(RouteMapApi, EveryClauseSetsAndUnsetsItsRule) {
    const ClauseRow rows[] = {
        TEXT_CLAUSE("metric", true, route_map_match_metric, "5"),
        TEXT_CLAUSE("ip address", true, route_map_match_ip_address, "1"),
        TEXT_CLAUSE("ip address prefix-list", true, route_map_match_ip_address_prefix_list, "P"),
        TEXT_CLAUSE("ip peer", true, route_map_match_ip_peer, "2"),
        TEXT_CLAUSE("ipv6 peer", true, route_map_match_ipv6_peer, "3"),
        TEXT_CLAUSE("ip next-hop", true, route_map_match_ip_nexthop, "4"),
        TEXT_CLAUSE("ip next-hop prefix-list", true, route_map_match_ip_nexthop_prefix_list, "P"),
        TEXT_CLAUSE("ipv6 address", true, route_map_match_ipv6_address, "L6"),
        TEXT_CLAUSE("ipv6 address prefix-list", true, route_map_match_ipv6_address_prefix_list,
                    "P6"),
        TEXT_CLAUSE("ipv6 next-hop", true, route_map_match_ipv6_nexthop, "2001:db8::1"),
        TEXT_CLAUSE("ipv6 next-hop prefix-list", true, route_map_match_ipv6_nexthop_prefix_list,
                    "P6"),
        TEXT_CLAUSE("tag", true, route_map_match_tag, "4294967295"),
        TEXT_CLAUSE("route-type external", true, route_map_match_route_type, "type-1"),
        TEXT_CLAUSE("as-path", true, route_map_match_as_path, "AP"),
        TEXT_CLAUSE("origin", true, route_map_match_origin, "igp"),
        TEXT_CLAUSE("community", true, route_map_match_community, "1 exact-match"),
        TEXT_CLAUSE("extcommunity", true, route_map_match_ecommunity, "100"),
        {"interface", true,
         [](kva_vr *v, const char *n, int t, int32_t p) {
             // Match interface is set through the generic route_map_match_set by command name,
             // while its unset uses the dedicated call.
             return route_map_match_set(v, n, t, p, "interface", "eth0");
         },
         [](kva_vr *v, const char *n, int t, int32_t p) {
             return route_map_match_interface_unset(v, n, t, p, "eth0");
         },
         "eth0"},
        TEXT_CLAUSE("metric", false, route_map_set_metric, "+5"),
        TEXT_CLAUSE("ipv6 next-hop local", false, route_map_set_ipv6_nexthop_local, "fe80::1"),
        TEXT_CLAUSE("vpnv4 next-hop", false, route_map_set_vpnv4_nexthop, "10.0.0.2"),
        TEXT_CLAUSE("tag", false, route_map_set_tag, "7"),
        TEXT_CLAUSE("metric-type", false, route_map_set_metric_type, "type-2"),
        TEXT_CLAUSE("level", false, route_map_set_level, "level-1-2"),
        TEXT_CLAUSE("as-path prepend", false, route_map_set_as_path_prepend, "1 2 3"),
        TEXT_CLAUSE("as-path prepend last-as", false, route_map_set_as_path_prepend_last_as, "3"),
        TEXT_CLAUSE("origin", false, route_map_set_origin, "egp"),
        TEXT_CLAUSE("local-preference", false, route_map_set_local_preference, "4294967295"),
        TEXT_CLAUSE("weight", false, route_map_set_weight, "9"),
        TEXT_CLAUSE("aggregator as", false, route_map_set_aggregator_as, "4294967295 10.0.0.1"),
        TEXT_CLAUSE("originator-id", false, route_map_set_originator_id, "10.0.0.3"),
        TEXT_CLAUSE("extcommunity rt", false, route_map_set_ext_community_rt, "100:200"),
        TEXT_CLAUSE("extcommunity soo", false, route_map_set_ext_community_soo, "100:201"),
        TEXT_CLAUSE("dampening", false, route_map_set_dampening, "1 2 3 4"),
        BARE_CLAUSE("ip next-hop peer-address", route_map_set_ip_nexthop_peer_address),
        BARE_CLAUSE("as-path tag", route_map_set_as_path_tag),
        BARE_CLAUSE("atomic-aggregate", route_map_set_atomic_aggregate),
        {"community", false,
         [](kva_vr *v, const char *n, int t, int32_t p) {
             // The last argument 0 asks for a non-additive rule; CommunityFlagsAndTexts shows 1
             // giving RMAP_RULE_FLAG_ADDITIVE.
             return route_map_set_community_set(v, n, t, p, "1:1", 0);
         },
         [](kva_vr *v, const char *n, int t, int32_t p) {
             return route_map_set_community_unset(v, n, t, p, "1:1");
         },
         "1:1"},
        {"comm-list", false,
         [](kva_vr *v, const char *n, int t, int32_t p) {
             // The comm-list rule's text is stored with " delete" appended, so "100" reads back as
             // "100 delete".
             return route_map_set_community_delete_set(v, n, t, p, "100");
         },
         [](kva_vr *v, const char *n, int t, int32_t p) {
             return route_map_set_community_delete_unset(v, n, t, p, "100");
         },
         "100 delete"},
        {"ip next-hop", false,
         [](kva_vr *v, const char *n, int t, int32_t p) {
             // One word from nh4_words; the last argument is the rule flags, as the additive
             // refusal row in CallsRefuseWhatTheTextWouldNotGiveBack shows.
             return route_map_set_ip_nexthop_set(v, n, t, p, nh4_words, 1, 0, 0);
         },
         [](kva_vr *v, const char *n, int t, int32_t p) {
             return route_map_set_ip_nexthop_unset(v, n, t, p, nh4_words, 1, 0);
         },
         "10.0.0.1"},
        {"ipv6 next-hop", false,
         [](kva_vr *v, const char *n, int t, int32_t p) {
             return route_map_set_ipv6_nexthop_set(v, n, t, p, nh6_words, 1, 0);
         },
         [](kva_vr *v, const char *n, int t, int32_t p) {
             return route_map_set_ipv6_nexthop_unset(v, n, t, p, nh6_words, 1);
         },
         "2001:db8::1"},
        {"interface", false,
         [](kva_vr *v, const char *n, int t, int32_t p) {
             return route_map_set_interface_set(v, n, t, p, null0_words, 1, 0, 0);
         },
         [](kva_vr *v, const char *n, int t, int32_t p) {
             // An interface unset with no words and count 0 is expected to remove the rule
             // whatever its text.
             return route_map_set_interface_unset(v, n, t, p, nullptr, 0, 0);
         },
         "null0"},
    };
    // Only a deny entry exists at 10, which is what lets the RMAP_PERMIT call in the loop report
    // NO_INDEX.
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_DENY, 10), 0);
    for (const ClauseRow &r : rows) {
        // Match and set share command names such as metric and tag, so the trace says which side
        // failed.
        SCOPED_TRACE(std::string(r.match ? "match " : "set ") + r.cmd);
        EXPECT_EQ(r.set(vr, "B", RMAP_DENY, 10), POLICY_ERR_NO_MAP);
        EXPECT_EQ(r.set(vr, "A", RMAP_PERMIT, 10), POLICY_ERR_NO_INDEX);
        ASSERT_EQ(r.set(vr, "A", RMAP_DENY, 10), 0);
        EXPECT_EQ(rules(r.match, r.cmd), std::vector<std::string>{r.text});
        ASSERT_EQ(r.unset(vr, "A", RMAP_DENY, 10), 0);
        EXPECT_TRUE(rules(r.match, r.cmd).empty());
    }
    // With every clause unset, no match type list remains at all, so removing the last rule of a
    // command also drops that command's list.
    EXPECT_EQ(entry()->match_list, nullptr);
    EXPECT_EQ(entry()->set_list.head, nullptr);
}

// Commands that nothing has installed are refused with NO_RULE, both on set and on unset, before
// anything is stored.
TEST_F(RouteMapApi, ClausesWithoutDefaultCommands) {
    const CodeRow rows[] = {
        {"match mac-list",
         [](kva_vr *v) { return route_map_match_mac_list_set(v, "A", 0, 10, "M"); },
         POLICY_ERR_NO_RULE},
        {"no match mac-list",
         [](kva_vr *v) { return route_map_match_mac_list_unset(v, "A", 0, 10, "M"); },
         POLICY_ERR_NO_RULE},
        {"match vlan", [](kva_vr *v) { return route_map_match_vlan_set(v, "A", 0, 10, "1"); },
         POLICY_ERR_NO_RULE},
        {"set ip peer", [](kva_vr *v) { return route_map_set_ip_peer_set(v, "A", 0, 10, "1"); },
         POLICY_ERR_NO_RULE},
        {"set ipv6 peer", [](kva_vr *v) { return route_map_set_ipv6_peer_set(v, "A", 0, 10, "1"); },
         POLICY_ERR_NO_RULE},
        {"set ip default next-hop",
         [](kva_vr *v) {
             return route_map_set_ip_default_nexthop_set(v, "A", 0, 10, nh4_words, 1, 0, 0);
         },
         POLICY_ERR_NO_RULE},
        {"no set ip default next-hop",
         [](kva_vr *v) {
             return route_map_set_ip_default_nexthop_unset(v, "A", 0, 10, nh4_words, 1, 0);
         },
         POLICY_ERR_NO_RULE},
        {"set ipv6 default next-hop",
         [](kva_vr *v) {
             return route_map_set_ipv6_default_nexthop_set(v, "A", 0, 10, nh6_words, 1, 0);
         },
         POLICY_ERR_NO_RULE},
        {"no set ipv6 default next-hop",
         [](kva_vr *v) {
             return route_map_set_ipv6_default_nexthop_unset(v, "A", 0, 10, nh6_words, 1);
         },
         POLICY_ERR_NO_RULE},
    };
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    for (const CodeRow &r : rows) {
        EXPECT_EQ(r.call(vr), r.code) << r.what;
    }
    // Once a daemon installs the command, the same call works.
    static route_map_rule_cmd vlan = {"vlan", nullptr, nullptr, nullptr, nullptr};
    route_map_install_match(vr, &vlan);
    EXPECT_EQ(route_map_match_vlan_set(vr, "A", 0, 10, "1"), 0);
    // The second set also returns 0, yet the rule list still holds only "1", so the first text
    // stays.
    EXPECT_EQ(route_map_match_vlan_set(vr, "A", 0, 10, "2"), 0);
    EXPECT_EQ(rules(true, "vlan"), std::vector<std::string>{"1"});
}

TEST_F(RouteMapApi, CommunityFlagsAndTexts) {
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    ASSERT_EQ(route_map_set_weight_set(vr, "A", 0, 10, "1"), 0);
    ASSERT_EQ(route_map_set_community_set(vr, "A", 0, 10, "100:200 no-export", 1), 0);
    // The comm-list delete rule goes to the head of the set list, ahead of the weight rule added
    // before it, and carries RMAP_RULE_FLAG_HEAD.
    ASSERT_EQ(route_map_set_community_delete_set(vr, "A", 0, 10, "100"), 0);
    route_map_rule *head = entry()->set_list.head;
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->rule_str, "100 delete");  // put first
    EXPECT_EQ(head->flags, RMAP_RULE_FLAG_HEAD);
    route_map_rule *tail = entry()->set_list.tail;
    // The community rule lands at the tail, and additive 1 stores RMAP_RULE_FLAG_ADDITIVE on it.
    EXPECT_STREQ(tail->rule_str, "100:200 no-export");
    EXPECT_EQ(tail->flags, RMAP_RULE_FLAG_ADDITIVE);
    // After a second community set with additive 0 the tail rule has no flags.
    ASSERT_EQ(route_map_set_community_set(vr, "A", 0, 10, "1:1", 0), 0);
    EXPECT_EQ(entry()->set_list.tail->flags, 0);
    // A comm-list unset that names other text removes nothing and returns 1 instead of an error
    // code.
    EXPECT_EQ(route_map_set_community_delete_unset(vr, "A", 0, 10, "101"), 1);
    EXPECT_EQ(route_map_set_community_delete_unset(vr, "A", 0, 10, "100"), 0);
    EXPECT_EQ(route_map_set_community_unset(vr, "A", 0, 10, nullptr), 0);  // whatever its text
    EXPECT_EQ(rules(false, "community"), std::vector<std::string>{});
    // Removing the community rules leaves the weight rule added first untouched.
    EXPECT_EQ(rules(false, "weight"), std::vector<std::string>{"1"});
}

// AS numbers from 1 through 4294967295 are taken, covering values above 65535; each unset with the
// same text must leave no aggregator rule behind.
TEST_F(RouteMapApi, AggregatorTakesEveryAsNumber) {
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    for (const char *text : {"1 10.0.0.1", "65536 10.0.0.1", "4294967295 10.0.0.1"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(route_map_set_aggregator_as_set(vr, "A", 0, 10, text), 0);
        EXPECT_EQ(route_map_set_aggregator_as_unset(vr, "A", 0, 10, text), 0);
        EXPECT_TRUE(rules(false, "aggregator as").empty());
    }
}

// A list of next hops is one rule; an unset removes only what it names
// and says when it removed nothing; the lists take addresses of their
// family only, none twice, so that the text reads back.
TEST_F(RouteMapApi, NextHopRulesKeepEveryAddress) {
    // Writable arrays because the next-hop calls take char ** word lists.
    char a[] = "10.0.0.1", b[] = "10.0.0.2", l[] = "local", v6[] = "2001:db8::1";
    char *two[] = {a, b, nullptr};
    char *one_and_flag[] = {a, l, nullptr};
    char *twice[] = {a, a, nullptr};
    char *other_family[] = {v6, nullptr};
    char *v4_in_v6[] = {v6, a, nullptr};
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    struct Row {
        const char *what;
        std::function<int(kva_vr *)> call;
        int code;
        std::vector<std::string> after;
    };
    const Row rows[] = {
        {"two addresses",
         [&](kva_vr *v) { return route_map_set_ip_nexthop_set(v, "A", 0, 10, two, 2, 0, 0); },
         0,
         {"10.0.0.1 10.0.0.2"}},
        {"unset of a part keeps it and says so",
         [&](kva_vr *v) { return route_map_set_ip_nexthop_unset(v, "A", 0, 10, two, 1, 0); },
         1,
         {"10.0.0.1 10.0.0.2"}},
        {"unset of the whole list",
         [&](kva_vr *v) { return route_map_set_ip_nexthop_unset(v, "A", 0, 10, two, 2, 0); },
         0,
         {}},
        {"a word beyond the count stays out",
         [&](kva_vr *v) {
             // Count 1 stops before "local", so the rule holds only 10.0.0.1.
             return route_map_set_ip_nexthop_set(v, "A", 0, 10, one_and_flag, 1, 0, 0);
         },
         0,
         {"10.0.0.1"}},
        {"no count: the first word",
         [&](kva_vr *v) { return route_map_set_ip_nexthop_set(v, "A", 0, 10, two, 0, 0, 0); },
         0,
         {"10.0.0.1"}},
        {"an address twice is refused",
         [&](kva_vr *v) { return route_map_set_ip_nexthop_set(v, "A", 0, 10, twice, 2, 0, 0); },
         POLICY_ERR_BAD_ARGUMENT,
         {"10.0.0.1"}},
        {"a word that is no address is refused",
         [&](kva_vr *v) {
             return route_map_set_ip_nexthop_set(v, "A", 0, 10, one_and_flag, 2, 0, 0);
         },
         POLICY_ERR_BAD_ARGUMENT,
         {"10.0.0.1"}},
        {"an address of the other family is refused",
         [&](kva_vr *v) {
             return route_map_set_ip_nexthop_set(v, "A", 0, 10, other_family, 1, 0, 0);
         },
         POLICY_ERR_BAD_ARGUMENT,
         {"10.0.0.1"}},
        {"no address is refused",
         [&](kva_vr *v) { return route_map_set_ip_nexthop_set(v, "A", 0, 10, nullptr, 0, 0, 0); },
         POLICY_ERR_BAD_ARGUMENT,
         {"10.0.0.1"}},
        {"unset without words",
         [&](kva_vr *v) { return route_map_set_ip_nexthop_unset(v, "A", 0, 10, nullptr, 0, 0); },
         0,
         {}},
        {"unset of nothing says so",
         [&](kva_vr *v) { return route_map_set_ip_nexthop_unset(v, "A", 0, 10, nullptr, 0, 0); },
         1,
         {}},
    };
    // Each row checks its code and then the whole rule list, so a refused call must also leave the
    // previous rule as it was.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(vr), r.code);
        EXPECT_EQ(rules(false, "ip next-hop"), r.after);
    }
    // The IPv6 list refuses an IPv4 word in second place, while the IPv6 address alone is taken
    // and stored as it was written.
    EXPECT_EQ(route_map_set_ipv6_nexthop_set(vr, "A", 0, 10, v4_in_v6, 2, 0),
              POLICY_ERR_BAD_ARGUMENT);
    EXPECT_EQ(route_map_set_ipv6_nexthop_set(vr, "A", 0, 10, other_family, 1, 0), 0);
    EXPECT_EQ(rules(false, "ipv6 next-hop"), std::vector<std::string>{"2001:db8::1"});
}

// A call refuses what the configuration text could not give back, and
// keeps nothing of it.
TEST_F(RouteMapApi, CallsRefuseWhatTheTextWouldNotGiveBack) {
    policy_test::as_route_map_daemon(*session);
    // Static so the captureless lambdas in the rows can name these arrays without capturing them.
    static char upper_null0[] = "NULL0", eth0[] = "eth0", a[] = "10.0.0.1";
    static char *no_word[] = {nullptr};
    static char *null0_upper[] = {upper_null0, nullptr};
    static char *eth0_words[] = {eth0, nullptr};
    static char *twice[] = {a, a, nullptr};
    static char *one_address[] = {a, nullptr};
    // "1" plus 32 more " 1" gives 33 numbers, which the prepend call must refuse; this is the one
    // row that captures, by reference.
    const std::string prepend_33 = [] {
        std::string t = "1";
        for (int i = 0; i < 32; i++) {
            t += " 1";
        }
        return t;
    }();
    // Every row covers input the configuration writer could not reproduce, such as a leading part
    // of a keyword, a keyword in other case, two words where one is read back, or an additive flag
    // on interface and next-hop rules.
    const CodeRow rows[] = {
        {"match metric that is no number",
         [](kva_vr *v) { return route_map_match_metric_set(v, "A", 0, 10, "abc"); },
         POLICY_ERR_BAD_ARGUMENT},
        {"match tag without text",
         [](kva_vr *v) { return route_map_match_tag_set(v, "A", 0, 10, nullptr); },
         POLICY_ERR_BAD_ARGUMENT},
        {"match ip address named like its keyword",
         [](kva_vr *v) { return route_map_match_ip_address_set(v, "A", 0, 10, "prefix"); },
         POLICY_ERR_BAD_ARGUMENT},
        {"match vlan of two words",
         [](kva_vr *v) { return route_map_match_vlan_set(v, "A", 0, 10, "1 2"); },
         POLICY_ERR_BAD_ARGUMENT},
        {"match interface of two words",
         [](kva_vr *v) { return route_map_match_interface_set(v, "A", 0, 10, "eth2 x"); },
         POLICY_ERR_INVALID_VALUE},
        {"set metric without text",
         [](kva_vr *v) { return route_map_set_metric_set(v, "A", 0, 10, nullptr); },
         POLICY_ERR_BAD_ARGUMENT},
        {"set origin by a leading part",
         [](kva_vr *v) { return route_map_set_origin_set(v, "A", 0, 10, "e"); },
         POLICY_ERR_BAD_ARGUMENT},
        {"set as-path prepend of 33 numbers",
         [&](kva_vr *v) {
             return route_map_set_as_path_prepend_set(v, "A", 0, 10, prepend_33.c_str());
         },
         POLICY_ERR_BAD_ARGUMENT},
        {"set extcommunity rt past its range",
         [](kva_vr *v) { return route_map_set_ext_community_rt_set(v, "A", 0, 10, "65535:1"); },
         POLICY_ERR_BAD_ARGUMENT},
        {"set community spelt otherwise",
         [](kva_vr *v) { return route_map_set_community_set(v, "A", 0, 10, "local-as", 0); },
         POLICY_ERR_BAD_ARGUMENT},
        {"set community additive of nothing",
         [](kva_vr *v) { return route_map_set_community_set(v, "A", 0, 10, nullptr, 1); },
         POLICY_ERR_BAD_ARGUMENT},
        {"set comm-list of two words",
         [](kva_vr *v) { return route_map_set_community_delete_set(v, "A", 0, 10, "a b"); },
         POLICY_ERR_BAD_ARGUMENT},
        {"set interface by a keyword spelt otherwise",
         [](kva_vr *v) { return route_map_set_interface_set(v, "A", 0, 10, null0_upper, 1, 0, 0); },
         POLICY_ERR_BAD_ARGUMENT},
        {"set interface without a first word",
         [](kva_vr *v) { return route_map_set_interface_set(v, "A", 0, 10, no_word, 1, 0, 0); },
         POLICY_ERR_BAD_ARGUMENT},
        {"set interface additive",
         [](kva_vr *v) {
             return route_map_set_interface_set(v, "A", 0, 10, eth0_words, 1, 0,
                                                RMAP_RULE_FLAG_ADDITIVE);
         },
         POLICY_ERR_BAD_ARGUMENT},
        {"set ip next-hop additive",
         [](kva_vr *v) {
             return route_map_set_ip_nexthop_set(v, "A", 0, 10, one_address, 1, 0,
                                                 RMAP_RULE_FLAG_ADDITIVE);
         },
         POLICY_ERR_BAD_ARGUMENT},
        {"set ip default next-hop of one address twice",
         [](kva_vr *v) {
             return route_map_set_ip_default_nexthop_set(v, "A", 0, 10, twice, 2, 0, 0);
         },
         POLICY_ERR_BAD_ARGUMENT},
        {"set ipv6 default next-hop without a first word",
         [](kva_vr *v) {
             return route_map_set_ipv6_default_nexthop_set(v, "A", 0, 10, no_word, 1, 0);
         },
         POLICY_ERR_BAD_ARGUMENT},
        {"an entry of a map name too long for the command",
         [](kva_vr *v) {
             return route_map_index_set(v, std::string(64, 'n').c_str(), RMAP_PERMIT, 10);
         },
         POLICY_ERR_STRING_LENGTH},
    };
    // An interface of that name outside the router: not kept either.
    interface *elsewhere = ifg_get_by_name(&session->lg()->ifg, "eth2 x");
    // One entry, A permit 10, for every row to target.
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    for (const CodeRow &r : rows) {
        EXPECT_EQ(r.call(vr), r.code) << r.what;
    }
    // After all the refusals the entry holds no match and no set rule.
    EXPECT_EQ(entry()->match_list, nullptr);
    EXPECT_EQ(entry()->set_list.head, nullptr);
    // First equals last only with a single map, so the 64-character name row created no second
    // map.
    EXPECT_EQ(vr->rmap_master.first, vr->rmap_master.last);  // map A only
    // The interface named "eth2 x" exists in the global table but not in vr; the refused match
    // must not leave a pending request on it.
    EXPECT_EQ(elsewhere->rmap_pending, nullptr);
}

// Rows act on A 10; the deny entry at 20 exists only so that "unknown entry", which asks for type
// 0 at 20, reports NO_INDEX. goto 30 sets GOTO and 30, while goto 10, goto 5 and goto 65536 are
// refused and keep 30. Unset returns to STOP with 0, continue 0 gives NEXT, continue 20 gives GOTO
// 20, and call changes only call_map.
TEST_F(RouteMapApi, AfterMatchSettings) {
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_DENY, 20), 0);
    struct Row {
        const char *what;
        std::function<int(kva_vr *)> call;
        int code;
        int32_t after_match, goto_pref;
        const char *callee;
    };
    const Row rows[] = {
        {"next", [](kva_vr *v) { return route_map_index_on_match_next_set(v, "A", 0, 10); }, 0,
         RMAP_AFTER_NEXT, 0, nullptr},
        {"goto", [](kva_vr *v) { return route_map_index_on_match_goto_set(v, "A", 0, 10, 30); }, 0,
         RMAP_AFTER_GOTO, 30, nullptr},
        {"goto itself",
         [](kva_vr *v) { return route_map_index_on_match_goto_set(v, "A", 0, 10, 10); },
         POLICY_ERR_INVALID_VALUE, RMAP_AFTER_GOTO, 30, nullptr},
        {"goto back", [](kva_vr *v) { return route_map_index_on_match_goto_set(v, "A", 0, 10, 5); },
         POLICY_ERR_INVALID_VALUE, RMAP_AFTER_GOTO, 30, nullptr},
        {"goto past the range",
         [](kva_vr *v) { return route_map_index_on_match_goto_set(v, "A", 0, 10, 65536); },
         POLICY_ERR_INVALID_VALUE, RMAP_AFTER_GOTO, 30, nullptr},
        {"unset", [](kva_vr *v) { return route_map_index_on_match_unset(v, "A", 0, 10); }, 0,
         RMAP_AFTER_STOP, 0, nullptr},
        {"continue", [](kva_vr *v) { return route_map_index_continue_set(v, "A", 0, 10, 0); }, 0,
         RMAP_AFTER_NEXT, 0, nullptr},
        {"continue to", [](kva_vr *v) { return route_map_index_continue_set(v, "A", 0, 10, 20); },
         0, RMAP_AFTER_GOTO, 20, nullptr},
        {"no continue", [](kva_vr *v) { return route_map_index_continue_unset(v, "A", 0, 10); }, 0,
         RMAP_AFTER_STOP, 0, nullptr},
        {"call", [](kva_vr *v) { return route_map_index_call_set(v, "A", 0, 10, "B"); }, 0,
         RMAP_AFTER_STOP, 0, "B"},
        {"call another", [](kva_vr *v) { return route_map_index_call_set(v, "A", 0, 10, "C"); }, 0,
         RMAP_AFTER_STOP, 0, "C"},
        {"call without a name",
         [](kva_vr *v) { return route_map_index_call_set(v, "A", 0, 10, ""); },
         POLICY_ERR_INVALID_VALUE, RMAP_AFTER_STOP, 0, "C"},
        {"call a name too long",
         [](kva_vr *v) {
             return route_map_index_call_set(v, "A", 0, 10, std::string(64, 'c').c_str());
         },
         POLICY_ERR_STRING_LENGTH, RMAP_AFTER_STOP, 0, "C"},
        {"no call", [](kva_vr *v) { return route_map_index_call_unset(v, "A", 0, 10); }, 0,
         RMAP_AFTER_STOP, 0, nullptr},
        {"no call again", [](kva_vr *v) { return route_map_index_call_unset(v, "A", 0, 10); }, 0,
         RMAP_AFTER_STOP, 0, nullptr},
        {"unknown map", [](kva_vr *v) { return route_map_index_on_match_next_set(v, "B", 0, 10); },
         POLICY_ERR_NO_MAP, RMAP_AFTER_STOP, 0, nullptr},
        {"unknown entry", [](kva_vr *v) { return route_map_index_call_set(v, "A", 0, 20, "B"); },
         POLICY_ERR_NO_INDEX, RMAP_AFTER_STOP, 0, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.call(vr), r.code);
        route_map_index *index = entry("A", 10);
        EXPECT_EQ(index->after_match, r.after_match);
        EXPECT_EQ(index->goto_pref, r.goto_pref);
        // Both sides are turned into strings, with "(none)" for null, so a missing call_map
        // compares and prints plainly.
        EXPECT_EQ(index->call_map == nullptr ? std::string("(none)") : std::string(index->call_map),
                  r.callee == nullptr ? std::string("(none)") : std::string(r.callee));
    }
}

TEST_F(RouteMapApi, MatchInterface) {
    lib_globals *lg = session->lg();
    // eth1 gets ifindex 1 and is bound into the interface table of vr, which makes it an interface
    // of this router.
    interface *in_vr = ifg_get_by_name(&lg->ifg, "eth1");
    if_set_ifindex(&lg->ifg, in_vr, 1);
    ASSERT_EQ(if_vr_bind(&vr->ifm, 1), 1);
    // eth2 exists in the global interface table but is never bound to vr.
    interface *elsewhere = ifg_get_by_name(&lg->ifg, "eth2");
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);

    EXPECT_EQ(route_map_match_interface_set(vr, "A", 0, 10, "eth1"), 0);
    EXPECT_EQ(rules(true, "interface"), std::vector<std::string>{"eth1"});
    // An interface of the router is taken at once, so nothing is left pending on it.
    EXPECT_EQ(in_vr->rmap_pending, nullptr);
    // A name that no interface has is refused.
    EXPECT_EQ(route_map_match_interface_set(vr, "A", 0, 10, "eth9"), POLICY_ERR_INVALID_VALUE);

    // Outside the management module the request is refused and not kept.
    lg->module_id = kOtherModule;
    // From another module an interface outside the router is refused and nothing is recorded on
    // it.
    EXPECT_EQ(route_map_match_interface_set(vr, "A", 0, 10, "eth2"), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(elsewhere->rmap_pending, nullptr);

    // The management module keeps it once however often it comes.
    lg->module_id = policy_test::kOmuModule;
    for (int i = 0; i < 3; i++) {
        // Three identical requests must still produce a single pending record; each call still
        // returns INVALID_VALUE.
        EXPECT_EQ(route_map_match_interface_set(vr, "A", 0, 10, "eth2"), POLICY_ERR_INVALID_VALUE);
    }
    // A different type, preference or map each add their own pending record, in the order they
    // arrive.
    EXPECT_EQ(route_map_match_interface_set(vr, "A", 1, 10, "eth2"), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(route_map_match_interface_set(vr, "A", 0, 20, "eth2"), POLICY_ERR_INVALID_VALUE);
    EXPECT_EQ(route_map_match_interface_set(vr, "B", 0, 10, "eth2"), POLICY_ERR_INVALID_VALUE);
    ASSERT_NE(elsewhere->rmap_pending, nullptr);
    std::vector<std::string> pending;
    for (listnode *n = elsewhere->rmap_pending->head; n != nullptr; n = n->next) {
        // Each pending record holds the map name, type and preference of one refused request,
        // formatted as "name type pref".
        auto *p = static_cast<route_map_if_pending *>(n->data);
        pending.push_back(std::string(p->name) + " " + std::to_string(p->type) + " " +
                          std::to_string(p->pref));
    }
    EXPECT_EQ(pending, (std::vector<std::string>{"A 0 10", "A 1 10", "A 0 20", "B 0 10"}));
    // Pending requests add no rule to the entry; only the eth1 rule is stored.
    EXPECT_EQ(rules(true, "interface"), std::vector<std::string>{"eth1"});
}

// Counts compiled values so that a freed map shows without a sanitizer.
int live_values = 0;
// Each compile allocates one int and counts it, and each free deletes one and uncounts it, so
// live_values is the number of compiled values still held.
void *counted_compile(const char *) {
    live_values++;
    return new int(0);
}
void counted_free(void *value) {
    live_values--;
    delete static_cast<int *>(value);
}

TEST_F(RouteMapApi, DeletingAVirtualRouterFreesItsMaps) {
    // Weight as a set command and tag as a match command get the counting hooks, installed on vr5
    // only, so the counts cover just that router's maps.
    static route_map_rule_cmd counted = {"weight", nullptr, counted_compile, counted_free, nullptr};
    static route_map_rule_cmd counted_tag = {"tag", nullptr, counted_compile, counted_free,
                                             nullptr};
    kva_vr *vr5 = kva_vr_get_by_id(session->lg(), 5);
    ASSERT_NE(vr5, nullptr);
    route_map_install_set(vr5, &counted);
    route_map_install_match(vr5, &counted_tag);
    // Reset after the installs so that only values compiled for rules are counted.
    live_values = 0;
    for (const char *name : {"A", "B"}) {
        for (int32_t pref : {10, 20}) {
            ASSERT_EQ(route_map_index_set(vr5, name, RMAP_PERMIT, pref), 0);
            ASSERT_EQ(route_map_set_weight_set(vr5, name, 0, pref, "1"), 0);
            ASSERT_EQ(route_map_match_tag_set(vr5, name, 0, pref, "1"), 0);
            // Each entry also calls map B, a setting that compiles no value through these hooks.
            ASSERT_EQ(route_map_index_call_set(vr5, name, 0, pref, "B"), 0);
        }
    }
    // Two maps times two entries times one weight and one tag rule gives 8 compiled values.
    EXPECT_EQ(live_values, 8);
    kva_vr_delete(vr5, 1);
    // Back to 0 only if deleting the virtual router freed every compiled value of both maps.
    EXPECT_EQ(live_values, 0);
}

}  // namespace
}  // namespace rmap_api_test
