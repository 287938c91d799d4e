/*
 * Exercises the route-map model in a policy session's virtual router: the default command tables,
 * installing commands, building maps and entries, evaluating routes, the hook events each change
 * raises, the match-list helpers, the code maps and teardown. The fixture registers hooks that log
 * every event into one static list. Its build helper turns a compact line such as "A permit 10
 * tag=5 set=a" into the library's editing calls. Three test-defined commands drive evaluation: tag
 * compares a compiled number with the route's tag, answer returns its own text as a code, and
 * metric appends its text to the route's trace. With these, each row of the Application table can
 * state its outcome as codes and a trace string.
 */
#include "lib/policy/route_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/route_map_api.h"
#include "lib/policy/route_map_rule.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace rmap_model_test {
namespace {

// The object the test commands look at and change.
struct Route {
    // tag_apply compares this with the rule's compiled number; every Application row sets it to 5.
    uint32_t tag = 0;
    // Each set rule that runs appends its own text here, so "abc" records three set rules run in
    // that order.
    std::string trace;
};

// "tag N": matches a route of that tag; refuses what is not a number.
void *tag_compile(const char *arg) {
    // A null or empty argument fails compilation, and no value is made for the rule.
    if (arg == nullptr || *arg == '\0') {
        return nullptr;
    }
    char *end = nullptr;
    unsigned long v = std::strtoul(arg, &end, 10);
    // Any character left after the digits refuses the text: "5x" stops at 'x' and yields null,
    // while "5" yields a heap number that tag_free later releases.
    return *end == '\0' ? new uint32_t(static_cast<uint32_t>(v)) : nullptr;
}
void tag_free(void *value) {
    delete static_cast<uint32_t *>(value);
}
// Casts the object to Route, so it suits only rules applied to a Route: a rule of 5 against a
// route of tag 5 matches, and 6 does not.
int tag_apply(void *value, const prefix *, route_map_rule *, void *object) {
    return *static_cast<uint32_t *>(value) == static_cast<Route *>(object)->tag ? RMAP_MATCH
                                                                                : RMAP_NOMATCH;
}

// "answer N": answers N whatever the route.
int answer_apply(void *, const prefix *, route_map_rule *rule, void *) {
    // The rule holds no compiled value, so its text is read on each call. The rows show that 0
    // behaves as a match and 1 as a miss, while any other number, such as 7, is a code of its own.
    return std::atoi(rule->rule_str);
}

// "metric X" as a set rule: writes X into the route's trace.
int trace_apply(void *, const prefix *, route_map_rule *rule, void *object) {
    // Always returns 0 after recording the text.
    static_cast<Route *>(object)->trace += rule->rule_str;
    return 0;
}

// The fields are the command name and its apply, compile and free functions; the last field is
// null in every test command.
route_map_rule_cmd tag_cmd = {"tag", tag_apply, tag_compile, tag_free, nullptr};
// With no compile or free function, its rules carry no value, which is why answer_apply reads the
// rule text.
route_map_rule_cmd answer_cmd = {"answer", answer_apply, nullptr, nullptr, nullptr};
// Named "metric", so installing it replaces the library's metric set command, and build sends
// every set clause through that name.
route_map_rule_cmd trace_cmd = {"metric", trace_apply, nullptr, nullptr, nullptr};

// Empty pieces are dropped, so repeated separators collapse: "4,,5" split on commas gives
// {"4","5"}.
std::vector<std::string> words_of(const std::string &line, char sep = ' ') {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string w; std::getline(in, w, sep);) {
        if (!w.empty()) {
            out.push_back(w);
        }
    }
    return out;
}

class RouteMap : public ::testing::Test {
  protected:
    // The hooks capture nothing and write to the static events() log, which is shared by every
    // test.
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<policy_test::Session>();
        vr = session->vr();
        route_map_event_hook(vr, [](kva_vr *, int event, const char *name) {
            events().push_back(std::to_string(event) + ":" + name);
        });
        route_map_add_hook(
            vr, [](kva_vr *, const char *name) { events().push_back(std::string("add:") + name); });
        route_map_delete_hook(
            vr, [](kva_vr *, const char *name) { events().push_back(std::string("del:") + name); });
        // Clearing here makes each test's expected list start from the point where the hooks were
        // registered.
        events().clear();
    }
    // A function-local static outlives each fixture, so SetUp has to clear it before every test.
    static std::vector<std::string> &events() {
        static std::vector<std::string> e;
        return e;
    }
    // Replacing tag and metric returns 0, while answer is a new name and returns the positive slot
    // it was given.
    void install_test_commands() {
        EXPECT_EQ(route_map_install_match(vr, &tag_cmd), 0);
        EXPECT_GT(route_map_install_match(vr, &answer_cmd), 0);
        EXPECT_EQ(route_map_install_set(vr, &trace_cmd), 0);
    }

    // Builds one map from "NAME TYPE PREF clause..." (a name alone makes an
    // empty map). Clauses: tag=5 or tag=5,6 (one list, several rules),
    // answer=7,1, set=x, next, goto=N, call=MAP.
    void build(const std::string &line) {
        std::vector<std::string> w = words_of(line);
        // A lone name creates the map without any entries, which the "map without entries" row
        // needs.
        if (w.size() == 1) {
            ASSERT_NE(route_map_get(vr, w[0].c_str()), nullptr);
            return;
        }
        const char *name = w[0].c_str();
        // Any word other than deny makes a permit entry.
        int type = w[1] == "deny" ? RMAP_DENY : RMAP_PERMIT;
        int32_t pref = std::atoi(w[2].c_str());
        ASSERT_EQ(route_map_index_set(vr, name, type, pref), 0) << line;
        for (size_t i = 3; i < w.size(); i++) {
            // For "goto=30" the key is "goto" and the value "30"; a clause without '=', such as
            // "next", gets an empty value.
            std::string key = w[i].substr(0, w[i].find('='));
            std::string val =
                w[i].find('=') == std::string::npos ? "" : w[i].substr(key.size() + 1);
            if (key == "tag" || key == "answer") {
                // The editing call makes the list with the first alternative and the rest are
                // appended directly, so "tag=4,5,6" gives one list of three rules in that order.
                std::vector<std::string> alts = words_of(val, ',');
                ASSERT_EQ(route_map_match_set(vr, name, type, pref, key.c_str(), alts[0].c_str()),
                          0);
                // Looks up the list just made, because route_map_match_set does not return it.
                route_map_index *index =
                    route_map_index_lookup(route_map_lookup_by_name(vr, name), type, pref);
                route_map_match_type_list *ml =
                    route_map_match_type_list_lookup(index, key.c_str());
                for (size_t a = 1; a < alts.size(); a++) {
                    append_rule(ml, route_map_lookup_match(vr, key.c_str()), alts[a]);
                }
            } else if (key == "set") {
                // An entry holds one set rule per command. In the "permit without match rules"
                // row, set=b replaces set=a and leaves only "b" in the trace.
                ASSERT_EQ(route_map_set_set(vr, name, type, pref, "metric", val.c_str(), 0), 0);
            } else if (key == "next") {
                ASSERT_EQ(route_map_index_on_match_next_set(vr, name, type, pref), 0);
            } else if (key == "goto") {
                ASSERT_EQ(
                    route_map_index_on_match_goto_set(vr, name, type, pref, std::atoi(val.c_str())),
                    0);
            } else if (key == "call") {
                ASSERT_EQ(route_map_index_call_set(vr, name, type, pref, val.c_str()), 0);
            } else {
                // FAIL and the ASSERTs above return only from build, so the calling test goes on
                // after a failed clause.
                FAIL() << "unknown clause " << w[i];
            }
        }
    }

    // A further rule in a list: the editing calls keep one rule per list,
    // a daemon's lists may hold several.
    static void append_rule(route_map_match_type_list *ml, route_map_rule_cmd *cmd,
                            const std::string &text) {
        // The zeroed allocation leaves next null, so the new rule always becomes the tail.
        auto *r =
            static_cast<route_map_rule *>(mfh_calloc(MTYPE_ROUTE_MAP_RULE, sizeof(route_map_rule)));
        r->cmd = cmd;
        r->rule_str = mfh_strdup(MTYPE_ROUTE_MAP_RULE_STR, text.c_str());
        // Compiles the text as the editing path does, so appended tag rules carry a number for
        // tag_apply.
        r->value = cmd->func_compile != nullptr ? cmd->func_compile(text.c_str()) : nullptr;
        r->prev = ml->rules.tail;
        (ml->rules.tail != nullptr ? ml->rules.tail->next : ml->rules.head) = r;
        ml->rules.tail = r;
    }

    // Owns the virtual router; vr is borrowed from it and stays valid as long as the session
    // lives.
    std::unique_ptr<policy_test::Session> session;
    kva_vr *vr = nullptr;
};

TEST_F(RouteMap, DefaultCommandTables) {
    const char *match[] = {"interface",     "metric",
                           "ip address",    "ip address prefix-list",
                           "ip next-hop",   "ip peer",
                           "ipv6 peer",     "ip next-hop prefix-list",
                           "ipv6 address",  "ipv6 address prefix-list",
                           "ipv6 next-hop", "ipv6 next-hop prefix-list",
                           "tag",           "route-type external",
                           "as-path",       "origin",
                           "community",     "extcommunity"};
    const char *set[] = {"metric",
                         "ip next-hop",
                         "ip next-hop peer-address",
                         "ipv6 next-hop",
                         "ipv6 next-hop local",
                         "vpnv4 next-hop",
                         "tag",
                         "metric-type",
                         "level",
                         "as-path prepend",
                         "as-path prepend last-as",
                         "as-path tag",
                         "origin",
                         "local-preference",
                         "weight",
                         "atomic-aggregate",
                         "aggregator as",
                         "originator-id",
                         "comm-list",
                         "community",
                         "extcommunity",
                         "extcommunity rt",
                         "extcommunity soo",
                         "dampening",
                         "interface"};
    // Empty slots appear as empty strings, so a gap in a table would show up in the compared
    // order.
    auto names = [](vector *v) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < v->active; i++) {
            auto *cmd = static_cast<route_map_rule_cmd *>(v->slots[i]);
            out.push_back(cmd != nullptr ? cmd->str : "");
        }
        return out;
    };
    // The library's default order: eighteen match commands and twenty-five set commands, with tag
    // in match slot 12.
    EXPECT_EQ(names(vr->rmap_master.match_cmds),
              std::vector<std::string>(std::begin(match), std::end(match)));
    EXPECT_EQ(names(vr->rmap_master.set_cmds),
              std::vector<std::string>(std::begin(set), std::end(set)));
    // Daemon-only commands such as this one are absent from both tables.
    EXPECT_EQ(route_map_lookup_match(vr, "ip default next-hop"), nullptr);
    EXPECT_EQ(route_map_lookup_set(vr, "ip default next-hop"), nullptr);
    EXPECT_EQ(route_map_lookup_match(vr, "ta"), nullptr);  // exact names only
}

TEST_F(RouteMap, InstallTakesTheSlotOfItsNameOrTheFirstEmptyOne) {
    EXPECT_EQ(route_map_install_match(vr, &tag_cmd), 0);
    // tag_cmd replaced the library's tag command in place, keeping slot 12, even though the call
    // returned 0.
    EXPECT_EQ(vector_lookup_index(vr->rmap_master.match_cmds, 12), &tag_cmd);
    EXPECT_EQ(route_map_lookup_match(vr, "tag"), &tag_cmd);
    EXPECT_EQ(route_map_lookup_set(vr, "tag"), &route_map_tag_cmd);  // set table untouched
    // Emptying slot 3 lets the next new name take that slot instead of growing the table. The set
    // table has no gap, so answer is appended at 25, one past its last default.
    vector_unset(vr->rmap_master.match_cmds, 3);
    EXPECT_EQ(route_map_install_match(vr, &answer_cmd), 3);
    EXPECT_EQ(route_map_install_set(vr, &answer_cmd), 25);
}

struct ApplyRow {
    const char *what;
    std::vector<std::string> maps;  // built in order; map A is applied
    uint32_t tag;                   // of the route
    int first_entry;                // route_map_apply_index on A's first entry (-1: not asked)
    int result;                     // route_map_apply
    const char *trace;              // set rules run, in order
};

TEST_F(RouteMap, Application) {
    install_test_commands();
    // In "own code last" the list answers 1 and then 7, so the first entry reports 7 and the map
    // still goes on to entry 20. With 7 and then 1 the last answer is a miss, and the entry
    // reports 2. In "goto between entries" the jump to 25 lands on 30, the first entry after it.
    // The two self-calling rows fix the nesting depth at eleven runs of set rules before the map
    // denies.
    const ApplyRow rows[] = {
        {"no map", {}, 5, -1, RMAP_RESULT_DENY, ""},
        {"map without entries", {"A"}, 5, -1, RMAP_RESULT_DENY, ""},
        {"deny without match rules",
         {"A deny 10 set=a"},
         5,
         RMAP_RESULT_DENY,
         RMAP_RESULT_DENY,
         ""},
        {"permit without match rules", {"A permit 10 set=a set=b"}, 5, 0, 0, "b"},
        {"permit runs set rules in order",
         {"A permit 10 set=a", "A permit 20 set=b"},
         5,
         0,
         0,
         "a"},
        {"no match goes on", {"A permit 10 tag=6 set=a", "A permit 20 set=b"}, 5, 2, 0, "b"},
        {"no entry decides: deny", {"A permit 10 tag=6 set=a"}, 5, 2, RMAP_RESULT_DENY, ""},
        {"one rule of a list suffices", {"A permit 10 tag=4,5,6 set=a"}, 5, 0, 0, "a"},
        {"every list must match", {"A permit 10 tag=5 answer=1 set=a", "A deny 20"}, 5, 2, 1, ""},
        {"both lists match", {"A permit 10 tag=5 answer=0 set=a"}, 5, 0, 0, "a"},
        {"own code, then no match",
         {"A permit 10 answer=7,1 set=a", "A permit 20 set=b"},
         5,
         2,
         0,
         "b"},
        {"own code last", {"A permit 10 answer=1,7 set=a", "A permit 20 set=b"}, 5, 7, 0, "b"},
        {"own code, then a match", {"A permit 10 answer=7,0 set=a"}, 5, 0, 0, "a"},
        {"matching deny entry", {"A deny 10 tag=5", "A permit 20 set=b"}, 5, 1, 1, ""},
        {"entries by preference",
         {"A permit 30 set=c", "A permit 10 tag=6 set=a", "A permit 20 set=b"},
         5,
         2,
         0,
         "b"},
        {"next, then permit", {"A permit 10 set=a next", "A permit 20 set=b"}, 5, 0, 0, "ab"},
        {"next, then deny", {"A permit 10 set=a next", "A deny 20"}, 5, 0, 1, "a"},
        {"next, nothing after matches",
         {"A permit 10 set=a next", "A permit 20 tag=9 set=b"},
         5,
         0,
         0,
         "a"},
        {"next chain",
         {"A permit 10 set=a next", "A permit 20 set=b next", "A permit 30 set=c"},
         5,
         0,
         0,
         "abc"},
        {"next skips a non-matching entry",
         {"A permit 10 set=a next", "A permit 20 tag=9 set=b", "A permit 30 set=c"},
         5,
         0,
         0,
         "ac"},
        {"goto",
         {"A permit 10 set=a goto=30", "A permit 20 set=b", "A permit 30 set=c"},
         5,
         0,
         0,
         "ac"},
        {"goto between entries",
         {"A permit 10 set=a goto=25", "A permit 20 set=b", "A permit 30 set=c"},
         5,
         0,
         0,
         "ac"},
        {"goto past the last entry", {"A permit 10 set=a goto=40", "A deny 20"}, 5, 0, 0, "a"},
        {"deny ignores next", {"A deny 10 next", "A permit 20 set=b"}, 5, 1, 1, ""},
        {"call permits", {"A permit 10 set=a call=B", "B permit 10 set=b"}, 5, 0, 0, "ab"},
        {"call denies",
         {"A permit 10 set=a call=B", "B deny 10", "A permit 20 set=c"},
         5,
         0,
         1,
         "a"},
        {"call to a missing map denies", {"A permit 10 set=a call=X"}, 5, 0, 1, "a"},
        {"call with nothing matching denies",
         {"A permit 10 set=a call=B", "B permit 10 tag=9 set=b"},
         5,
         0,
         1,
         "a"},
        {"call, then next",
         {"A permit 10 set=a call=B next", "A permit 20 set=c", "B permit 10 set=b"},
         5,
         0,
         0,
         "abc"},
        {"call chain",
         {"A permit 10 set=a call=B", "B permit 10 set=b call=C", "C permit 10 set=c"},
         5,
         0,
         0,
         "abc"},
        {"called map continues",
         {"A permit 10 set=a call=B", "B permit 10 set=b next", "B permit 20 set=c"},
         5,
         0,
         0,
         "abc"},
        {"only a matching entry calls",
         {"A permit 10 tag=9 call=B", "A permit 20 set=c", "B permit 10 set=b"},
         5,
         2,
         0,
         "c"},
        {"map calling itself ends", {"A permit 10 set=a call=A"}, 5, 0, 1, "aaaaaaaaaaa"},
        {"maps calling each other end",
         {"A permit 10 set=a call=B", "B permit 10 set=b call=A"},
         5,
         0,
         1,
         "ababababab"
         "a"},
    };
    for (const ApplyRow &r : rows) {
        // Labels any failure inside this iteration with the row's name.
        SCOPED_TRACE(r.what);
        for (const std::string &m : r.maps) {
            build(m);
        }
        route_map *map = route_map_lookup_by_name(vr, "A");
        Route route;
        route.tag = r.tag;
        // The entry is applied to a copy, so whatever it does to the route cannot change the trace
        // checked below.
        if (r.first_entry >= 0) {
            ASSERT_NE(map, nullptr);
            Route probe = route;
            EXPECT_EQ(route_map_apply_index(map->head, nullptr, &probe), r.first_entry);
        }
        // In the "no map" row map is null, and route_map_apply has to deny it.
        EXPECT_EQ(route_map_apply(map, nullptr, &route), r.result);
        EXPECT_EQ(route.trace, r.trace);
        // Removing every map keeps this row's maps, such as B, from being called by a later row.
        while (vr->rmap_master.first != nullptr) {
            route_map_delete(vr, vr->rmap_master.first);
        }
    }
}

TEST_F(RouteMap, LibraryCommandsNeverMatch) {
    // Without a daemon's commands a rule has nothing to ask: the entry does
    // not match, and the map denies.
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    // The library's own tag command handles this rule, and the route object passed below is null.
    ASSERT_EQ(route_map_match_tag_set(vr, "A", RMAP_PERMIT, 10, "5"), 0);
    route_map *map = route_map_lookup_by_name(vr, "A");
    // The only entry reports no match, so the map falls through to deny, as an unmatched map does
    // in the Application rows.
    EXPECT_EQ(route_map_apply_index(map->head, nullptr, nullptr), RMAP_RESULT_NOMATCH);
    EXPECT_EQ(route_map_apply(map, nullptr, nullptr), RMAP_RESULT_DENY);
}

TEST_F(RouteMap, EntriesMapsAndTheirEvents) {
    route_map *map = route_map_get(vr, "A");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(route_map_get(vr, "A"), map);
    // A null router or a null name creates nothing.
    EXPECT_EQ(route_map_get(vr, nullptr), nullptr);
    EXPECT_EQ(route_map_get(nullptr, "A"), nullptr);
    EXPECT_TRUE(route_map_empty(map));
    // Although the entries are added out of order, they are kept sorted by preference in a doubly
    // linked list whose tail has the highest preference.
    for (int32_t pref : {20, 10, 30}) {
        route_map_index_add(vr, map, RMAP_PERMIT, pref);
    }
    std::vector<int32_t> order;
    for (route_map_index *i = map->head; i != nullptr; i = i->next) {
        order.push_back(i->pref);
        EXPECT_EQ(i->map, map);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(map->tail->pref, 30);
    EXPECT_EQ(map->tail->prev->pref, 20);

    route_map_index *twenty = route_map_index_lookup(map, RMAP_ANY, 20);
    // An exact type must agree with the entry's type, while RMAP_ANY finds the entry whatever its
    // type.
    EXPECT_EQ(route_map_index_lookup(map, RMAP_DENY, 20), nullptr);
    // Getting an existing preference with another type turns that entry into a deny instead of
    // adding a second entry, and only the first such call raises an event.
    EXPECT_EQ(route_map_index_get(vr, map, RMAP_DENY, 20), twenty);
    EXPECT_EQ(twenty->type, RMAP_DENY);
    EXPECT_EQ(route_map_index_get(vr, map, RMAP_DENY, 20), twenty);  // no second event

    // The permit at 20 is no longer found, because that entry is now a deny.
    EXPECT_EQ(route_map_index_uninstall(vr, "A", RMAP_PERMIT, 20), POLICY_ERR_NOT_FOUND);
    EXPECT_EQ(route_map_index_uninstall(vr, "B", RMAP_ANY, 20), POLICY_ERR_NOT_FOUND);
    EXPECT_EQ(route_map_index_uninstall(vr, "A", RMAP_ANY, 10), 0);
    EXPECT_EQ(route_map_index_uninstall(vr, "A", RMAP_DENY, 20), 0);
    EXPECT_EQ(route_map_index_uninstall(vr, "A", RMAP_PERMIT, 30), 0);  // the last: map goes too
    EXPECT_EQ(route_map_lookup_by_name(vr, "A"), nullptr);
    EXPECT_EQ(route_map_uninstall(vr, "A"), POLICY_ERR_NOT_FOUND);
    // Each entry added raises 6, the type change raises 8 and each removal raises 7, all between
    // the map's add and delete hooks.
    EXPECT_EQ(events(), (std::vector<std::string>{"add:A", "6:A", "6:A", "6:A", "8:A", "7:A", "7:A",
                                                  "7:A", "del:A"}));
}

TEST_F(RouteMap, MapsKeepCreationOrderAndDeleteWithoutEntryEvents) {
    for (const char *name : {"B", "A", "C"}) {
        ASSERT_EQ(route_map_index_set(vr, name, RMAP_PERMIT, 10), 0);
    }
    std::string names;
    for (route_map *m = vr->rmap_master.first; m != nullptr; m = m->next) {
        names += m->name;
    }
    // Maps stay in creation order, not in name order.
    EXPECT_EQ(names, "BAC");
    events().clear();
    EXPECT_EQ(route_map_uninstall(vr, "A"), 0);
    // Uninstalling a map that still has an entry raises only the delete hook and no entry-removal
    // event.
    EXPECT_EQ(events(), (std::vector<std::string>{"del:A"}));
    // B and C are linked to each other in both directions once A is gone.
    EXPECT_EQ(vr->rmap_master.first->next, vr->rmap_master.last);
    EXPECT_EQ(vr->rmap_master.last->prev, vr->rmap_master.first);
}

TEST_F(RouteMap, MatchListsAndRuleHelpers) {
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    route_map_index *index = route_map_lookup_by_name(vr, "A")->head;
    // Lists are made on demand: before one exists, lookup gives null and the slot query gives -1.
    EXPECT_EQ(route_map_match_type_list_lookup(index, "tag"), nullptr);
    EXPECT_EQ(route_map_match_type_slot_get(index, "tag"), -1);
    route_map_match_type_list *tag = route_map_match_type_list_get(vr, index, "tag");
    route_map_match_type_list *metric = route_map_match_type_list_get(vr, index, "metric");
    EXPECT_EQ(route_map_match_type_list_get(vr, index, "tag"), tag);
    EXPECT_STREQ(metric->cmd_str, "metric");
    // The list vector is sized to the match-command table, and metric's slot 1 is its place in
    // that table.
    EXPECT_EQ(index->match_list->allocated, 18u);  // one slot per match command
    EXPECT_EQ(route_map_match_type_slot_get(index, "metric"), 1);
    EXPECT_EQ(route_map_match_type_list_lookup(nullptr, "tag"), nullptr);
    // Freeing drops every list and leaves match_list null.
    route_map_match_type_list_free(index);
    EXPECT_EQ(index->match_list, nullptr);

    ASSERT_EQ(route_map_set_set(vr, "A", RMAP_PERMIT, 10, "weight", "5", 0), 0);
    // Set rules are found by command name, so weight gives the library's weight command, while
    // tag, which has no set rule here, gives null.
    EXPECT_EQ(route_map_set_rule_lookup(index, "weight"), &route_map_weight_cmd);
    EXPECT_EQ(route_map_set_rule_lookup(index, "tag"), nullptr);

    // Two nulls are equal. One null against text gives 1 whichever side it is on, and two texts
    // compare like strcmp, negative for "a" against "b".
    EXPECT_EQ(rulecmp(nullptr, nullptr), 0);
    EXPECT_EQ(rulecmp("a", nullptr), 1);
    EXPECT_EQ(rulecmp(nullptr, "a"), 1);
    EXPECT_EQ(rulecmp("a", "a"), 0);
    EXPECT_LT(rulecmp("a", "b"), 0);
}

TEST_F(RouteMap, CodeMaps) {
    // Expected outputs for inputs 0 to 7 and 0 to 4; inputs beyond either table give 3, like the
    // last entries of each.
    const int map6[] = {1, 0, 0, 3, 3, 2, 3, 3};
    const int map3[] = {2, 1, 0, 3, 3};
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(route_map_code_map6(i), map6[i]) << i;
    }
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(route_map_code_map3(i), map3[i]) << i;
    }
    EXPECT_EQ(route_map_code_map6(0xffffffffu), 3);
    EXPECT_EQ(route_map_code_map3(0xffffffffu), 3);
}

TEST_F(RouteMap, FinishFreesEveryMap) {
    // Maps with entries, rules and calls are left for teardown; the
    // sanitizer build's leak check sees anything left behind.
    install_test_commands();
    // Appended rules, a call and next are all left in place, so route_map_finish has to release
    // them.
    build("A permit 10 tag=5,6 answer=0 set=a call=B next");
    build("B deny 20 tag=7");
    route_map_finish(vr);
    EXPECT_EQ(vr->rmap_master.first, nullptr);
    EXPECT_EQ(vr->rmap_master.last, nullptr);
    EXPECT_EQ(vr->rmap_master.match_cmds, nullptr);
    EXPECT_EQ(vr->rmap_master.set_cmds, nullptr);
    // These are the events from building only: each map's add, 6 for its entry, 3 for each match
    // list made through the editing call, 0 for the set, and 8 for each after-match setting.
    // Appended alternatives raise no events, and finish raises no delete events.
    EXPECT_EQ(events(), (std::vector<std::string>{"add:A", "6:A", "3:A", "3:A", "0:A", "8:A", "8:A",
                                                  "add:B", "6:B", "3:B"}));
    // Restores the command tables that finish left null.
    route_map_init(vr);  // the session's own teardown finishes it again
}

}  // namespace
}  // namespace rmap_model_test
