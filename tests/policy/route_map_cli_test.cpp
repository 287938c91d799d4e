// Route-map commands run through the management module's command tree:
// entering entries, removing maps and entries, the word checks of the match
// and set commands, a session whose entry another session deletes, and
// the records' help strings and installers.
#include "lib/policy/route_map_cli.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/cli/cli_mode.h"
#include "lib/core/lib.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/if/if.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_api.h"
#include "lib/policy/route_map_show.h"
#include "tests/policy/policy_session.h"
#include "tests/policy/route_map_session.h"
#include "tests/support/sandbox.h"

namespace {

using policy_test::Reply;
using policy_test::Session;

// Fixture for the command tests: every test gets its own session, and the helpers below read
// entries straight from the router's route-map tables, so a test checks what was stored and not
// only what the command replied.
class RouteMapCli : public ::testing::Test {
  protected:
    // The sandbox check runs before the session is built, so a test that cannot run never builds
    // one; the fixture owns the session through s and drops it with the fixture.
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        s = std::make_unique<Session>();
    }

    // Looks the map up by name, then the entry of that preference with RMAP_ANY, so a permit or a
    // deny entry is found alike; a missing map gives nullptr, and the tests also expect nullptr
    // for a preference the map lacks.
    route_map_index *entry(const char *name, int32_t pref) {
        route_map *map = route_map_lookup_by_name(s->vr(), name);
        return map != nullptr ? route_map_index_lookup(map, RMAP_ANY, pref) : nullptr;
    }

    // "cmd text|flags" for every set rule of an entry, in order.
    std::vector<std::string> set_rules(const char *name, int32_t pref) {
        // Walks set_list from its head and joins, for each rule, the command name, a blank, the
        // rule text (empty when null), "|" and the flags in decimal; "set metric 7" comes back as
        // "metric 7|0", and a missing entry gives an empty vector.
        std::vector<std::string> v;
        route_map_index *e = entry(name, pref);
        for (route_map_rule *r = e != nullptr ? e->set_list.head : nullptr; r != nullptr;
             r = r->next) {
            v.push_back(std::string(r->cmd->str) + " " + (r->rule_str ? r->rule_str : "") + "|" +
                        std::to_string(r->flags));
        }
        return v;
    }

    // The texts of one match command's rules in an entry.
    std::vector<std::string> match_rules(const char *name, int32_t pref, const char *cmd) {
        // Finds the entry's list for one match command and returns its rule texts in list order; a
        // missing entry or a missing list both give an empty vector, and a rule with no text gives
        // "".
        std::vector<std::string> v;
        route_map_index *e = entry(name, pref);
        route_map_match_type_list *list =
            e != nullptr ? route_map_match_type_list_lookup(e, cmd) : nullptr;
        for (route_map_rule *r = list != nullptr ? list->rules.head : nullptr; r != nullptr;
             r = r->next) {
            v.push_back(r->rule_str != nullptr ? r->rule_str : "");
        }
        return v;
    }

    // A handler called with words the parser would not let through.
    Reply direct(cli_element &cel, std::vector<std::string> words) {
        // The words are taken by value, so the pointers pushed here point into this call's own
        // strings and stay valid until the handler returns; the handler sees only the argument
        // words, never the command words.
        std::vector<char *> argv;
        for (std::string &w : words) {
            argv.push_back(w.data());
        }
        std::string out;
        cli_ctx *ctx = s->ctx();
        // The context's output function and its argument are saved, pointed at capture with the
        // local string, and put back after the call, so the handler's text lands in the reply and
        // later runs of s write where they did before.
        cli_out_fn saved_out = ctx->out;
        void *saved_arg = ctx->out_arg;
        ctx->out = capture;
        ctx->out_arg = &out;
        int code = cel.func(ctx, static_cast<int>(argv.size()), argv.data());
        ctx->out = saved_out;
        ctx->out_arg = saved_arg;
        // No parser ran, so the parse field is always reported as a success; only the handler's
        // return code and text come from the call.
        return {CLI_PARSE_SUCCESS, code, out};
    }

    std::unique_ptr<Session> s;
};

// Each line is run in turn against map A: a line with no type makes a permit entry, one with no
// preference uses 10, and "de" is read as deny. The second case finds the existing entry of
// preference 10 and turns it into a deny entry rather than adding a second one.
TEST_F(RouteMapCli, RouteMapFindsOrCreatesEntryByPreference) {
    struct Case {
        const char *line;
        int32_t pref;
        int type;
    };
    const Case cases[] = {
        {"route-map A", 10, RMAP_PERMIT},
        {"route-map A deny", 10, RMAP_DENY},  // the entry of preference 10 changes its type
        {"route-map A 20", 20, RMAP_PERMIT},
        {"route-map A de 5", 5, RMAP_DENY},
        {"route-map A permit 65535", 65535, RMAP_PERMIT},
    };
    for (const Case &c : cases) {
        Reply r = s->run(c.line);
        ASSERT_EQ(r.code, 0) << c.line << "\n" << r.out;
        EXPECT_EQ(s->ctx()->mode, CLI_MODE_ROUTE_MAP) << c.line;
        route_map_index *e = entry("A", c.pref);
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_EQ(e->type, c.type) << c.line;
        const char *name = nullptr;
        int type = -1;
        int32_t pref = 0;
        // route_map_cli_entry reports the name, type and preference of the session's current
        // entry; after every line it must name the entry that line created or changed.
        ASSERT_TRUE(route_map_cli_entry(s->ctx(), &name, &type, &pref));
        EXPECT_STREQ(name, "A");
        EXPECT_EQ(pref, c.pref);
        EXPECT_EQ(type, c.type);
    }
    // The lines added preferences 10, 20, 5 and 65535 in that order, yet the list read from the
    // map's head comes out sorted ascending.
    std::vector<int32_t> order;
    for (route_map_index *e = route_map_lookup_by_name(s->vr(), "A")->head; e; e = e->next) {
        order.push_back(e->pref);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{5, 10, 20, 65535}));
}

TEST_F(RouteMapCli, RouteMapRefusals) {
    // Called directly, so the handler itself must refuse preferences that the parser would also
    // reject: 0 and 65536 lie just outside 1-65535. The handler accepts both the two-word and the
    // three-word argument forms, and no map A is left behind.
    Reply r = direct(route_map_cmd, {"A", "0"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Invalid sequence value. Supported range is 1-65535\n");
    r = direct(route_map_cmd, {"A", "permit", "65536"});
    EXPECT_EQ(r.out, "% Invalid sequence value. Supported range is 1-65535\n");
    EXPECT_EQ(route_map_lookup_by_name(s->vr(), "A"), nullptr);

    // A name of 64 characters is refused with code 1 and the session stays in Configure mode; 63
    // characters are taken, so 63 is the longest name accepted.
    r = s->run("route-map " + std::string(64, 'n'));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% String exceeded max length of (63)\n");
    EXPECT_EQ(s->ctx()->mode, CLI_MODE_CONFIG);
    EXPECT_EQ(s->run("route-map " + std::string(63, 'n')).code, 0);
}

// A quote left open swallows the rest of the line into the name: such a
// name could never be written back, so no map is made and the session
// stays in Configure mode.
TEST_F(RouteMapCli, NameWithAnOpenQuoteIsRefused) {
    Reply r = s->run("route-map QUOTE\"x deny 10");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Invalid command\n");
    EXPECT_EQ(s->ctx()->mode, CLI_MODE_CONFIG);
    EXPECT_EQ(s->vr()->rmap_master.first, nullptr);
    EXPECT_EQ(s->config().find("route-map"), std::string::npos);
}

TEST_F(RouteMapCli, NoRouteMapRemovesMapsAndEntries) {
    // Map A gets entries 10 and 20; map B gets one entry, permit 10 by default.
    for (const char *line : {"route-map A permit 10", "route-map A permit 20", "route-map B"}) {
        ASSERT_EQ(s->run(line).code, 0) << line;
    }
    EXPECT_EQ(s->run("no route-map A permit 20").code, 0);
    EXPECT_EQ(entry("A", 20), nullptr);
    ASSERT_NE(entry("A", 10), nullptr);
    // The last entry takes the map with it.
    EXPECT_EQ(s->run("no route-map A").code, 0);
    EXPECT_EQ(route_map_lookup_by_name(s->vr(), "A"), nullptr);
    // Removing B's only entry by preference also removes map B, just as removing A's last entry
    // removed A.
    EXPECT_EQ(s->run("no route-map B permit 10").code, 0);
    EXPECT_EQ(route_map_lookup_by_name(s->vr(), "B"), nullptr);

    // A "no" form naming a map that does not exist fails with code 1 and reports that the object
    // does not exist.
    Reply r = s->run("no route-map C");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% This object doesn't exist\n");
}

// The session names its entry; it never holds a pointer into the map, so
// whatever another session does between two lines, each line finds the
// entry afresh or reports that it is gone.
TEST_F(RouteMapCli, EntryDeletedMeanwhileIsReportedNotRead) {
    // The session is left in route-map mode on A permit 10 with one stored set rule.
    ASSERT_EQ(s->run("route-map A permit 10").code, 0);
    ASSERT_EQ(s->run("set metric 5").code, 0);

    // Another session removes the whole map.
    ASSERT_EQ(route_map_unset(s->vr(), "A"), 0);
    Reply r = s->run("set metric 6");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Unspecified error\n");
    EXPECT_EQ(s->run("match tag 7").out, "% Unspecified error\n");

    // The map is back but without entry 10.
    ASSERT_EQ(route_map_index_set(s->vr(), "A", RMAP_PERMIT, 20), 0);
    // Preference 20 exists now but the session still names 10, so the clause fails again and
    // nothing is stored on entry 20.
    r = s->run("set metric 6");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Unspecified error\n");
    EXPECT_TRUE(set_rules("A", 20).empty());

    // Entry 10 again, now of type deny: the session edits it as it is.
    ASSERT_EQ(route_map_index_set(s->vr(), "A", RMAP_DENY, 10), 0);
    // The session entered A as permit, but the clause now succeeds on the deny entry of preference
    // 10, so the type it entered with does not have to match.
    EXPECT_EQ(s->run("set metric 7").code, 0);
    EXPECT_EQ(set_rules("A", 10), (std::vector<std::string>{"metric 7|0"}));
}

// Two sessions on one entry hold the same key, so the management module
// sees them interfere; another preference is another key.
TEST_F(RouteMapCli, SessionsOnOneEntryHoldOneKey) {
    // ctx->index is the same pointer for "A permit 10" and "A deny 10", and a different one for A
    // 20 or B 10, so the key depends on the name and the preference but not on the type.
    ASSERT_EQ(s->run("route-map A permit 10").code, 0);
    void *first = s->ctx()->index;
    ASSERT_EQ(s->run("route-map A deny 10").code, 0);
    EXPECT_EQ(s->ctx()->index, first);
    ASSERT_EQ(s->run("route-map A permit 20").code, 0);
    EXPECT_NE(s->ctx()->index, first);
    ASSERT_EQ(s->run("route-map B permit 10").code, 0);
    EXPECT_NE(s->ctx()->index, first);
}

TEST_F(RouteMapCli, ClauseWithoutEntryIsRefused) {
    // A route-map line that never entered an entry, or an object pair that
    // another mode left behind.
    int other = 0;
    // The index is set by hand to null and then to the address of a local int that no route-map
    // line produced; the command line parses in both cases.
    for (void *index : {static_cast<void *>(nullptr), static_cast<void *>(&other)}) {
        s->ctx()->index = index;
        Reply r = s->run_in(CLI_MODE_ROUTE_MAP, "set metric 5");
        EXPECT_EQ(r.parse, CLI_PARSE_SUCCESS);
        // The handler refuses both indexes with code 1 and the generic error, so a non-null index
        // that no route-map line set up is refused just like null.
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "% Unspecified error\n");
    }
}

TEST_F(RouteMapCli, WordChecks) {
    ASSERT_EQ(s->run("route-map A permit 10").code, 0);
    struct Case {
        cli_element *cel;
        std::vector<std::string> words;
        int code;
        const char *out;
    };
    // Each case sends one handler argument words that the parser would not let through. Tag -5
    // lies below 0, and 4294967296 is 2^32, one past the largest 32-bit value. Repeated next hops
    // are refused as duplicates, and community 65535:1 is refused.
    const Case cases[] = {
        {&set_origin_cmd, {"i"}, 1, "% Invalid origin value\n"},
        {&match_origin_cmd, {"x"}, 1, "% Invalid origin value\n"},
        {&set_tag_cmd, {"-5"}, 1, "% Invalid tag value\n"},
        {&set_tag_cmd, {"4294967296"}, 1, "% Invalid tag value\n"},
        {&match_tag_cmd, {"-1"}, 1, "% Invalid tag value\n"},
        {&set_ip_nexthop_list_cmd, {"1.1.1.1", "1.1.1.1"}, 1, "Duplicate Entries in the list \n"},
        {&set_ipv6_nexthop_cmd, {"::1", "::1"}, 1, "Duplicate Entries in the list \n"},
        {&set_interface_cmd,
         {"tunnel-te"},
         1,
         "% ERROR: Forwarding on MPLS-TE tunnel not supported\n"},
        {&no_set_interface_cmd,
         {"tunnel-te"},
         1,
         "% ERROR: Forwarding on MPLS-TE tunnel not supported\n"},
        {&set_community_cmd, {"70000"}, 1, "% Invalid argument value\n"},
        {&set_community_cmd, {"65535:1"}, 1, "% Invalid argument value\n"},
        {&set_community_cmd, {"additive"}, 1, "Invalid input: nothing to add \n"},
        {&set_community_cmd, {"none", "additive"}, 1, "% Invalid argument value\n"},
        {&set_extcommunity_rt_cmd, {"65535:1"}, 1, "% Invalid argument value\n"},
        {&set_extcommunity_rt_cmd, {"100"}, 1, "% Invalid argument value\n"},
        {&set_extcommunity_soo_cmd, {"1:4294967295"}, 1, "% Invalid argument value\n"},
        {&match_community_cmd, {"200"}, 1, "% Invalid community value. Supported range is 1-199\n"},
        {&match_ecommunity_cmd,
         {"0", "exact-match"},
         1,
         "% Invalid extcommunity value. Supported range is 1-199\n"},
        {&set_aggregator_as_cmd, {"0", "1.2.3.4"}, 1, "% Invalid AS path value\n"},
        {&set_aggregator_as_cmd, {"12x", "1.2.3.4"}, 1, "% Invalid AS path value\n"},
        {&set_aggregator_as_cmd, {"100", "1.2.3"}, 1, "% Invalid aggregator IP address value\n"},
        {&no_set_aggregator_as_cmd, {"100", "x"}, 1, "% Invalid aggregator IP address value\n"},
        {&set_originator_id_cmd, {"1.2.3.256"}, 1, "% Invalid originator address value\n"},
        // The hidden additive form checks nothing itself: the call refuses
        // what "set community ... additive" would not read back.
        {&set_community_additive_cmd, {"foo"}, 1, "% Error: Argument is malformed\n"},
        {&set_community_additive_cmd, {"local-as"}, 1, "% Error: Argument is malformed\n"},
    };
    // Every case must return exactly the expected code and text; the failure note names the
    // command and its first word.
    for (const Case &c : cases) {
        Reply r = direct(*c.cel, c.words);
        EXPECT_EQ(r.code, c.code) << c.cel->str << " " << c.words[0];
        EXPECT_EQ(r.out, c.out) << c.cel->str << " " << c.words[0];
    }
    // Nothing of the above reached the entry.
    EXPECT_TRUE(set_rules("A", 10).empty());
    EXPECT_EQ(entry("A", 10)->match_list, nullptr);

    std::string prepend = "set as-path prepend";
    // Builds 33 AS numbers, 100 through 132, one more than the 32-entry limit the reply states, so
    // the whole command is refused.
    for (int i = 0; i < 33; i++) {
        prepend += " " + std::to_string(100 + i);
    }
    Reply r = s->run(prepend);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Cannot add - exceeding maximum limit of 32 entries per command\n");
}

// A next-hop list a daemon sets through the configuration calls is written
// as one line that the commands read back, and a "no" form removes it by
// its whole list (a part of it is refused, not reported as removed).
TEST_F(RouteMapCli, NextHopListFromTheCallsReadsBackAndIsRemovable) {
    // The calls take non-const char pointers, so the addresses live in writable arrays; the list
    // ends with nullptr and the count passed is 2.
    char a[] = "1.1.1.1", b[] = "2.2.2.2";
    char *list[] = {a, b, nullptr};
    ASSERT_EQ(route_map_index_set(s->vr(), "N", RMAP_PERMIT, 10), 0);
    ASSERT_EQ(route_map_set_ip_nexthop_set(s->vr(), "N", RMAP_PERMIT, 10, list, 2, 0, 0), 0);
    const std::string text = s->config();
    EXPECT_NE(text.find("route-map N permit 10\n set ip next-hop 1.1.1.1 2.2.2.2\n!\n"),
              std::string::npos);

    Session fresh;
    // The written text is replayed line by line in a fresh session, and the configuration it
    // produces must be identical to the original text.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        Reply r = fresh.run(line);
        // Only lines the parser accepted as commands are checked for a zero code; any other line
        // is fed in but not judged.
        if (r.parse == CLI_PARSE_SUCCESS) {
            EXPECT_EQ(r.code, 0) << line << "\n" << r.out;
        }
    }
    EXPECT_EQ(fresh.config(), text);

    ASSERT_EQ(fresh.run("route-map N permit 10").code, 0);
    Reply r = fresh.run("no set ip next-hop 1.1.1.1");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Unspecified error\n");
    EXPECT_EQ(fresh.run("no set ip next-hop 1.1.1.1 2.2.2.2").code, 0);
    EXPECT_EQ(fresh.config().find("next-hop"), std::string::npos);
}

// Every configuration call keeps what the configuration text gives back:
// set through the call in a daemon, written, read back by the commands in
// another daemon to the same text, and removed there by a "no" form.
TEST(RouteMapCalls, WhatTheCallsKeepReadsBackAndIsRemovable) {
    // For each row a daemon session calls one configuration function on entry R permit 10 and
    // writes its text. A second daemon session replays that text and must write the same text
    // back. It then runs the row's "no" form, after which only the empty entry may remain.
    TEST_REQUIRE_SANDBOX();
    using Call = std::function<int(kva_vr *)>;
    struct Row {
        Call call;
        const char *line;     // as written, without the leading blank
        const char *removal;  // NULL: "no " and the line
    };
    // Static storage lets the captureless lambdas in the rows use these arrays without a capture,
    // and gives the calls the non-const pointers they take.
    static char a1[] = "10.0.0.1", a2[] = "10.0.0.2", b1[] = "2001:db8::1", b2[] = "2001:db8::2";
    static char eth0[] = "eth0";
    static char *v4[] = {a1, a2, nullptr};
    static char *v6[] = {b1, b2, nullptr};
    static char *ifname[] = {eth0, nullptr};
// TEXT_ROW calls fn on R permit 10 with one text argument and leaves removal null, so the row is
// removed by "no " followed by its line.
#define TEXT_ROW(fn, text, line)                                                   \
    {                                                                              \
        [](kva_vr *v) { return fn(v, "R", RMAP_PERMIT, 10, text); }, line, nullptr \
    }
// BARE_ROW is for calls with no argument; the lines these rows expect end with a blank, and the
// written text has to contain that blank.
#define BARE_ROW(fn, line)                                                   \
    {                                                                        \
        [](kva_vr *v) { return fn(v, "R", RMAP_PERMIT, 10); }, line, nullptr \
    }
    // The continue row is written as "on-match goto 20" but removed with "no continue", so it is
    // the one row with its own removal line.
    const Row rows[] = {
        TEXT_ROW(route_map_match_interface_set, "eth1", "match interface eth1"),
        TEXT_ROW(route_map_match_metric_set, "5", "match metric 5"),
        TEXT_ROW(route_map_match_ip_address_set, "1", "match ip address 1"),
        TEXT_ROW(route_map_match_ip_address_prefix_list_set, "P", "match ip address prefix-list P"),
        TEXT_ROW(route_map_match_ip_peer_set, "2", "match ip peer 2"),
        TEXT_ROW(route_map_match_ipv6_peer_set, "3", "match ipv6 peer 3"),
        TEXT_ROW(route_map_match_ip_nexthop_set, "4", "match ip next-hop 4"),
        TEXT_ROW(route_map_match_ip_nexthop_prefix_list_set, "P",
                 "match ip next-hop prefix-list P"),
        TEXT_ROW(route_map_match_mac_list_set, "M", "match mac-list M"),
        TEXT_ROW(route_map_match_vlan_set, "10", "match vlan 10"),
        TEXT_ROW(route_map_match_ipv6_address_set, "L6", "match ipv6 address L6"),
        TEXT_ROW(route_map_match_ipv6_address_prefix_list_set, "P6",
                 "match ipv6 address prefix-list P6"),
        TEXT_ROW(route_map_match_ipv6_nexthop_set, "2001:db8::1",
                 "match ipv6 next-hop 2001:db8::1"),
        TEXT_ROW(route_map_match_ipv6_nexthop_prefix_list_set, "P6",
                 "match ipv6 next-hop prefix-list P6"),
        TEXT_ROW(route_map_match_tag_set, "7", "match tag 7"),
        TEXT_ROW(route_map_match_route_type_set, "type-1", "match route-type external type-1"),
        TEXT_ROW(route_map_match_as_path_set, "AP", "match as-path AP"),
        TEXT_ROW(route_map_match_origin_set, "igp", "match origin igp"),
        TEXT_ROW(route_map_match_community_set, "1 exact-match", "match community 1 exact-match"),
        TEXT_ROW(route_map_match_ecommunity_set, "100", "match extcommunity 100"),
        TEXT_ROW(route_map_set_metric_set, "-5", "set metric -5"),
        TEXT_ROW(route_map_set_ip_peer_set, "P", "set ip peer P"),
        TEXT_ROW(route_map_set_ipv6_peer_set, "P6", "set ipv6 peer P6"),
        TEXT_ROW(route_map_set_ipv6_nexthop_local_set, "fe80::1",
                 "set ipv6 next-hop local fe80::1"),
        TEXT_ROW(route_map_set_vpnv4_nexthop_set, "10.0.0.2", "set vpnv4 next-hop 10.0.0.2"),
        TEXT_ROW(route_map_set_tag_set, "7", "set tag 7"),
        TEXT_ROW(route_map_set_metric_type_set, "internal", "set metric-type internal"),
        TEXT_ROW(route_map_set_level_set, "level-2", "set level level-2"),
        TEXT_ROW(route_map_set_as_path_prepend_set, "1 2 3", "set as-path prepend 1 2 3"),
        TEXT_ROW(route_map_set_as_path_prepend_last_as_set, "3", "set as-path prepend last-as 3"),
        TEXT_ROW(route_map_set_origin_set, "incomplete", "set origin incomplete"),
        TEXT_ROW(route_map_set_local_preference_set, "300", "set local-preference 300"),
        TEXT_ROW(route_map_set_weight_set, "9", "set weight 9"),
        TEXT_ROW(route_map_set_aggregator_as_set, "64512 10.0.0.1",
                 "set aggregator as 64512 10.0.0.1"),
        TEXT_ROW(route_map_set_originator_id_set, "10.0.0.3", "set originator-id 10.0.0.3"),
        TEXT_ROW(route_map_set_ext_community_rt_set, "100:200 1:1",
                 "set extcommunity rt 100:200 1:1"),
        TEXT_ROW(route_map_set_ext_community_soo_set, "100:201", "set extcommunity soo 100:201"),
        TEXT_ROW(route_map_set_dampening_set, "1 2 3 4", "set dampening 1 2 3 4"),
        TEXT_ROW(route_map_set_community_delete_set, "CL", "set comm-list CL delete"),
        BARE_ROW(route_map_set_ip_nexthop_peer_address_set, "set ip next-hop peer-address "),
        BARE_ROW(route_map_set_as_path_tag_set, "set as-path tag "),
        BARE_ROW(route_map_set_atomic_aggregate_set, "set atomic-aggregate "),
        {[](kva_vr *v) { return route_map_set_community_set(v, "R", 0, 10, "1:1 local-AS", 1); },
         "set community 1:1 local-AS additive", nullptr},
        {[](kva_vr *v) { return route_map_set_community_set(v, "R", 0, 10, "none", 0); },
         "set community none", nullptr},
        {[](kva_vr *v) { return route_map_set_ip_nexthop_set(v, "R", 0, 10, v4, 2, 0, 0); },
         "set ip next-hop 10.0.0.1 10.0.0.2", nullptr},
        {[](kva_vr *v) { return route_map_set_ip_default_nexthop_set(v, "R", 0, 10, v4, 2, 0, 0); },
         "set ip default next-hop 10.0.0.1 10.0.0.2", nullptr},
        {[](kva_vr *v) { return route_map_set_ipv6_nexthop_set(v, "R", 0, 10, v6, 2, 0); },
         "set ipv6 next-hop 2001:db8::1 2001:db8::2", nullptr},
        {[](kva_vr *v) { return route_map_set_ipv6_default_nexthop_set(v, "R", 0, 10, v6, 1, 0); },
         "set ipv6 default next-hop 2001:db8::1", nullptr},
        {[](kva_vr *v) { return route_map_set_interface_set(v, "R", 0, 10, ifname, 1, 0, 0); },
         "set interface eth0", nullptr},
        {[](kva_vr *v) { return route_map_set_interface_set(v, "R", 0, 10, nullptr, 0, 0, 0); },
         "set interface null0", nullptr},
        {[](kva_vr *v) { return route_map_index_continue_set(v, "R", 0, 10, 20); },
         "on-match goto 20", "no continue"},
        {[](kva_vr *v) { return route_map_index_call_set(v, "R", 0, 10, "B"); }, "call B", nullptr},
    };
#undef TEXT_ROW
#undef BARE_ROW
    // The text of entry R permit 10 with no rules: after each removal the configuration must
    // contain it, showing that the row's rule went and the entry stayed.
    const std::string empty = "route-map R permit 10\n!\n";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        // Both sessions are built with 30 and made route-map daemons the same way, so the text is
        // written and read by the same kind of module.
        Session daemon(30);
        policy_test::as_route_map_daemon(daemon);
        ASSERT_EQ(route_map_index_set(daemon.vr(), "R", RMAP_PERMIT, 10), 0);
        ASSERT_EQ(row.call(daemon.vr()), 0);
        const std::string text = daemon.config();
        EXPECT_NE(text.find("route-map R permit 10\n " + std::string(row.line) + "\n!\n"),
                  std::string::npos)
            << text;

        Session restarted(30);
        policy_test::as_route_map_daemon(restarted);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            Reply r = restarted.run(line);
            // Each replayed line must either parse as a comment or run with code 0.
            EXPECT_TRUE(r.parse == CLI_PARSE_COMMENT || r.code == 0) << line << "\n" << r.out;
        }
        EXPECT_EQ(restarted.config(), text);
        ASSERT_EQ(restarted.run("route-map R permit 10").code, 0);
        // A row with no removal line gets "no " plus its written line.
        Reply r = restarted.run(row.removal ? row.removal : "no " + std::string(row.line));
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(restarted.config().find(empty), std::string::npos) << restarted.config();
    }
}

TEST_F(RouteMapCli, ClausesStoreTheirText) {
    // Shortened words are stored expanded, "ig" as "igp" and "1" as "type-1"; "set tag 4294967295"
    // shows the largest 32-bit tag is taken.
    ASSERT_EQ(s->run("route-map A permit 10").code, 0);
    for (const char *line :
         {"set origin ig", "set metric-type 1", "set tag 4294967295", "set comm-list 100 delete",
          "set community 100:200 no-export additive", "set interface null0", "set interface null0",
          "set extcommunity rt 100:200 300:4000000", "set aggregator as 4294967295 10.0.0.1"}) {
        Reply r = s->run(line);
        EXPECT_EQ(r.code, 0) << line << "\n" << r.out;
    }
    // The comm-list rule was entered fourth but sits first, with flags 1. The additive community
    // is stored without the word "additive" and with flags 2. The two "set interface null0" lines
    // gave two separate rules.
    EXPECT_EQ(set_rules("A", 10), (std::vector<std::string>{
                                      "comm-list 100 delete|1",
                                      "origin igp|0",
                                      "metric-type type-1|0",
                                      "tag 4294967295|0",
                                      "community 100:200 no-export|2",
                                      "interface null0|0",
                                      "interface null0|0",
                                      "extcommunity rt 100:200 300:4000000|0",
                                      "aggregator as 4294967295 10.0.0.1|0",
                                  }));

    // "match origin e" is stored as "egp", "match tag 0" is taken, and the community rule keeps
    // "exact-match" in its text.
    for (const char *line : {"match origin e", "match community 99 exact-match", "match tag 0"}) {
        EXPECT_EQ(s->run(line).code, 0) << line;
    }
    EXPECT_EQ(match_rules("A", 10, "origin"), (std::vector<std::string>{"egp"}));
    EXPECT_EQ(match_rules("A", 10, "community"), (std::vector<std::string>{"99 exact-match"}));
    EXPECT_EQ(match_rules("A", 10, "tag"), (std::vector<std::string>{"0"}));

    // The "no" forms: the interface rules go together; the aggregator form
    // takes the whole AS range its help promises.
    for (const char *line : {"no set interface null0", "no set aggregator as 4294967295 10.0.0.1",
                             "no set community internet", "no set comm-list 100 delete",
                             "no match origin e", "no match community"}) {
        Reply r = s->run(line);
        EXPECT_EQ(r.parse, CLI_PARSE_SUCCESS) << line;
        EXPECT_EQ(r.code, 0) << line << "\n" << r.out;
    }
    // Only the rules that no "no" form named are left, in their stored order, and the tag match
    // list is untouched.
    EXPECT_EQ(set_rules("A", 10),
              (std::vector<std::string>{"origin igp|0", "metric-type type-1|0", "tag 4294967295|0",
                                        "extcommunity rt 100:200 300:4000000|0"}));
    EXPECT_EQ(match_rules("A", 10, "tag"), (std::vector<std::string>{"0"}));
    EXPECT_TRUE(match_rules("A", 10, "community").empty());
}

// "set community none" leaves the route with no community attribute; the
// word check of the other forms does not hold it back.
TEST_F(RouteMapCli, CommunityNoneIsTaken) {
    ASSERT_EQ(s->run("route-map A permit 10").code, 0);
    // The word "none" passes the community word check, is stored as its own rule with flags 0, and
    // its "no" form removes that rule.
    Reply r = s->run("set community none");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(set_rules("A", 10), (std::vector<std::string>{"community none|0"}));
    EXPECT_EQ(s->run("no set community none").code, 0);
    EXPECT_TRUE(set_rules("A", 10).empty());
}

// Only an interface of the virtual router is matched.
TEST_F(RouteMapCli, MatchInterfaceOfTheRouter) {
    lib_globals *lg = s->lg();
    // eth1 gets index 3 and is bound to the session's router; eth2 gets index 4 but is not bound,
    // so matching it is refused with "Invalid argument value".
    if_set_ifindex(&lg->ifg, ifg_get_by_name(&lg->ifg, "eth1"), 3);
    ASSERT_EQ(if_vr_bind(&s->vr()->ifm, 3), 1);
    if_set_ifindex(&lg->ifg, ifg_get_by_name(&lg->ifg, "eth2"), 4);
    ASSERT_EQ(s->run("route-map A permit 10").code, 0);
    Reply r = s->run("match interface eth2");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Invalid argument value\n");
    EXPECT_EQ(s->run("match interface eth1").code, 0);
    EXPECT_EQ(match_rules("A", 10, "interface"), (std::vector<std::string>{"eth1"}));
    EXPECT_NE(s->config().find("route-map A permit 10\n match interface eth1\n!\n"),
              std::string::npos);
    // A "no" form with no interface name removes the rule, and because interface was the entry's
    // only match list, the whole list goes with it.
    EXPECT_EQ(s->run("no match interface").code, 0);
    EXPECT_EQ(entry("A", 10)->match_list, nullptr);
}

TEST_F(RouteMapCli, AfterMatchSettings) {
    // "call B" stores B as the map to call; "on-match goto 30" sets the goto mode and stores 30 as
    // the target.
    for (const char *line : {"route-map A permit 10", "call B", "on-match goto 30"}) {
        Reply r = s->run(line);
        EXPECT_EQ(r.code, 0) << line << "\n" << r.out;
    }
    route_map_index *e = entry("A", 10);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->call_map, "B");
    EXPECT_EQ(e->after_match, RMAP_AFTER_GOTO);
    EXPECT_EQ(e->goto_pref, 30);

    // Target 5 is lower than the entry's own preference 10 and is refused with code 1, while 30
    // was taken.
    Reply r = s->run("on-match goto 5");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "% Invalid argument value\n");
    for (const char *line : {"continue", "no call"}) {
        EXPECT_EQ(s->run(line).code, 0) << line;
    }
    // "continue" switches to the next-entry mode and "no call" clears the called map; e still
    // points at the entry because the entry was never removed.
    EXPECT_EQ(e->after_match, RMAP_AFTER_NEXT);
    EXPECT_EQ(e->call_map, nullptr);
    // "no on-match" sets the mode to stop, not back to next.
    EXPECT_EQ(s->run("no on-match").code, 0);
    EXPECT_EQ(e->after_match, RMAP_AFTER_STOP);
}

// Collects the help strings until the first null pointer; a null help array gives an empty vector.
std::vector<std::string> help_of(const cli_element &cel) {
    std::vector<std::string> v;
    for (const char **h = cel.help; h != nullptr && *h != nullptr; h++) {
        v.push_back(*h);
    }
    return v;
}

// Every help string is compared in full and in order, so any change to one string, or to their
// number, fails the test for that command.
TEST(RouteMapRecords, HelpStrings) {
    struct Case {
        const cli_element *cel;
        std::vector<std::string> help;
    };
    // The shared first words of the set commands and of the "no" forms.
    const std::string set = "Set values in destination routing protocol";
    const std::string no = "Negate a command or set its defaults";
    const Case cases[] = {
        {&route_map_cmd,
         {"Create route-map or enter route-map command mode", "Route map tag",
          "Route map denies set operations", "Route map permits set operations",
          "Sequence to insert to/delete from existing route-map entry"}},
        {&match_ipv6_peer_cmd,
         {"Match values from routing table", "Internet Protocol (IP)",
          "Match peer address of route", "IPv6 access-list number",
          "IP access-list number (expanded range)", "IP Access-list name"}},
        {&no_set_interface_cmd, {no, set, "Configure interface", "Forward to no interface"}},
        {&no_set_community_cmd,
         {no, set, "BGP communty attribute", "community number in aa:nn format",
          "Internet (well-known community)", "Do not send outside local AS (well-known community)",
          "Do not advertise to any peer (well-known community)",
          "Do not export to next AS (well-known community)",
          "Do not add to the existing community"}},
        {&set_community_delete_cmd,
         {set, "set BGP community list (for deletion)", "Community-list number (standard)",
          "Communitly-list number (expanded)", "Community-list name",
          "Delete matching communities"}},
        {&no_set_aggregator_as_cmd,
         {no, set, "BGP aggregator attribute", "AS number of aggregator", "AS number",
          "IP address of aggregator"}},
        {&set_dampening2_cmd,
         {set, "Enable route-flap dampening",
          "Reachability Half-life time for the penalty(minutes)"}},
        {&show_route_map_cmd,
         {"Show running system information", "Route-map information",
          "Route-map name (Max Size 63)"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(help_of(*c.cel), c.help) << c.cel->str;
    }
}

// In the management module the mode-63 commands are forwarded (marked) and
// show is installed; a routing daemon installs them for itself.
TEST(RouteMapInstallers, ManagementModuleAndDaemon) {
    TEST_REQUIRE_SANDBOX();
    Session omu;
    // The route-map command and the match interface command carry omu_code 63, and the route-map
    // command's omu_mode is the route-map mode.
    EXPECT_EQ(route_map_cmd.omu_code, 63);
    EXPECT_EQ(route_map_cmd.omu_mode, CLI_MODE_ROUTE_MAP);
    EXPECT_EQ(match_interface_cmd.omu_code, 63);
    // The additive community form and the ipv6 global next-hop form are hidden, while "set ipv6
    // next-hop" is not.
    EXPECT_EQ(set_community_additive_cmd.flags & CLI_FLAG_HIDDEN, CLI_FLAG_HIDDEN);
    EXPECT_EQ(set_ipv6_nexthop_global_cmd.flags & CLI_FLAG_HIDDEN, CLI_FLAG_HIDDEN);
    EXPECT_EQ(set_ipv6_nexthop_cmd.flags & CLI_FLAG_HIDDEN, 0);
    // In the management session a writer exists for the route-map mode, and "show route-map"
    // parses in exec mode.
    EXPECT_NE(vector_lookup_index(omu.lg()->cli_tree->writers, CLI_MODE_ROUTE_MAP), nullptr);
    EXPECT_EQ(omu.run_in(CLI_MODE_EXEC, "show route-map").parse, CLI_PARSE_SUCCESS);

    Session daemon(30);
    // The daemon session built with 30 has no "show route-map", yet it enters an entry and takes
    // metric-type, level and a bare "set dampening".
    EXPECT_NE(daemon.run_in(CLI_MODE_EXEC, "show route-map").parse, CLI_PARSE_SUCCESS);
    ASSERT_EQ(daemon.run("route-map A deny 5").code, 0);
    Reply r = daemon.run("set metric-type 2");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(daemon.run("set level level-1-2").code, 0);
    EXPECT_EQ(daemon.run("set dampening").code, 0);
}

}  // namespace
