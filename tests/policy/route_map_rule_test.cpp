/*
 * Checks the rule layer below the commands: how match and set rules are added, replaced and
 * removed on entry A permit 10, which return codes and events each call gives, and how long
 * compiled values live. SetUp installs three test rule commands, which use a number compile that
 * counts the values it makes, and hooks route-map events into a list. Each EditRow is run by
 * run(): the entry is created afresh, the optional before call runs, the events are cleared, and
 * the call under test runs. Then its code, the rule text from describe(), the events and whether a
 * match table exists are compared, and the map is removed. TearDown checks that every compiled
 * value was freed.
 */
#include "lib/policy/route_map_rule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_api.h"
#include "tests/policy/policy_session.h"
#include "tests/support/sandbox.h"

namespace rmap_rule_test {
namespace {

// Compiled values alive: a compile that no rule keeps must be freed.
int live_values = 0;

// Numbers only; anything else is refused.
void *number_compile(const char *arg) {
    // A null or empty argument compiles to nullptr, which the set calls treat as a refused
    // argument, as the "refused missing argument" row shows.
    if (arg == nullptr || *arg == '\0') {
        return nullptr;
    }
    char *end = nullptr;
    long v = std::strtol(arg, &end, 10);
    // strtol stops at the first character that is not part of the number; any character left over
    // refuses the text, so "x" and "5x" both give nullptr.
    if (*end != '\0') {
        return nullptr;
    }
    // Only an accepted text makes a value; each one counts up here and number_free counts it down,
    // so zero at TearDown means every kept or discarded compile was freed.
    live_values++;
    return new long(v);
}
void number_free(void *value) {
    live_values--;
    delete static_cast<long *>(value);
}

// match_tag and match_vlan share the counting compile and free; set_weight uses them too but is
// installed as a set command.
route_map_rule_cmd match_tag = {"tag", nullptr, number_compile, number_free, nullptr};
route_map_rule_cmd match_vlan = {"vlan", nullptr, number_compile, number_free, nullptr};
// A command name exactly RMAP_MATCH_NAME_SIZE characters long, with no compile; it can be
// installed, but a match set with it fails with POLICY_ERR_NO_RULE.
const std::string long_text(RMAP_MATCH_NAME_SIZE, 'x');
route_map_rule_cmd long_name = {long_text.c_str(), nullptr, nullptr, nullptr, nullptr};
route_map_rule_cmd set_weight = {"weight", nullptr, number_compile, number_free, nullptr};

// The rules of the test entry: match lists in slot order ("m:tag=5|6"), then
// set rules in order ("s:weight=5", "/h" head, "/a" additive); "-" for a
// rule without text.
std::string describe(route_map_index *index) {
    // Match lists are read from slots 0 up to active, skipping empty slots, and their rule texts
    // are joined by "|". Set rules follow, each with "/h" or "/a" when its flag is set. For
    // example, tags 5, 6 and 7 plus weight 5 read "m:tag=5|6|7 s:weight=5".
    std::string out;
    auto text = [](route_map_rule *r) {
        return std::string(r->rule_str != nullptr ? r->rule_str : "-");
    };
    if (index->match_list != nullptr) {
        for (uint32_t i = 0; i < index->match_list->active; i++) {
            auto *ml = static_cast<route_map_match_type_list *>(index->match_list->slots[i]);
            if (ml == nullptr) {
                continue;
            }
            out += out.empty() ? "" : " ";
            out += std::string("m:") + ml->cmd_str + "=";
            for (route_map_rule *r = ml->rules.head; r != nullptr; r = r->next) {
                out += (r == ml->rules.head ? "" : "|") + text(r);
            }
        }
    }
    for (route_map_rule *r = index->set_list.head; r != nullptr; r = r->next) {
        out += out.empty() ? "" : " ";
        out += std::string("s:") + r->cmd->str + "=" + text(r);
        out += (r->flags & RMAP_RULE_FLAG_HEAD) ? "/h" : "";
        out += (r->flags & RMAP_RULE_FLAG_ADDITIVE) ? "/a" : "";
    }
    return out;
}

// A function-level static, so the captureless event hook can append to it without a capture.
std::vector<int> &events() {
    static std::vector<int> e;
    return e;
}

using Op = std::function<int(kva_vr *)>;

// One table row: before may be empty and its events are cleared away; code, rules and events are
// what op must give.
struct EditRow {
    const char *what;
    Op before;  // may be empty; its events are not counted
    Op op;
    int code;
    const char *rules;  // describe() of the entry afterwards
    std::vector<int> events;
};

class RouteMapRule : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_REQUIRE_SANDBOX();
        session = std::make_unique<policy_test::Session>();
        vr = session->vr();
        // The first match install returns 0 and the second a positive value; the set install
        // returns 0.
        EXPECT_EQ(route_map_install_match(vr, &match_tag), 0);
        EXPECT_GT(route_map_install_match(vr, &match_vlan), 0);
        EXPECT_EQ(route_map_install_set(vr, &set_weight), 0);
        // The hook expects every event to name map A, the only map the rows touch.
        route_map_event_hook(vr, [](kva_vr *, int event, const char *name) {
            EXPECT_STREQ(name, "A");
            events().push_back(event);
        });
        // Reset after the installs, so only values compiled by the test itself are counted.
        live_values = 0;
    }
    void TearDown() override {
        // vr stays null when SetUp stopped at the sandbox check; otherwise map A is removed here,
        // which frees whatever values a test left on it.
        if (vr != nullptr) {
            route_map_unset(vr, "A");
            EXPECT_EQ(live_values, 0);
        }
    }

    void run(const std::vector<EditRow> &rows) {
        for (const EditRow &r : rows) {
            SCOPED_TRACE(r.what);
            // Each row starts with its own new entry; the previous row removed map A at its end.
            ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
            if (r.before) {
                ASSERT_EQ(r.before(vr), 0);
            }
            // Cleared after before, so only the events of op are compared.
            events().clear();
            EXPECT_EQ(r.op(vr), r.code);
            // The map's head is entry 10, the only entry any row makes.
            route_map_index *index = route_map_lookup_by_name(vr, "A")->head;
            EXPECT_EQ(describe(index), r.rules);
            EXPECT_EQ(events(), r.events);
            // The match table must exist exactly when describe() shows some match list, so a
            // removal that empties the last list must also free the table.
            EXPECT_EQ(index->match_list == nullptr,
                      std::string(r.rules).find("m:") == std::string::npos);
            route_map_unset(vr, "A");
        }
    }

    std::unique_ptr<policy_test::Session> session;
    kva_vr *vr = nullptr;
};

// Shorthands for the entry A permit 10.
int mset(kva_vr *vr, const char *cmd, const char *arg) {
    // Shorthands for a match rule and a set rule on A permit 10; sset takes the rule flags, 0 by
    // default.
    return route_map_match_set(vr, "A", RMAP_PERMIT, 10, cmd, arg);
}
int sset(kva_vr *vr, const char *cmd, const char *arg, uint8_t flags = 0) {
    return route_map_set_set(vr, "A", RMAP_PERMIT, 10, cmd, arg, flags);
}

// Several rules in one match list, as a daemon may hold them.
int tags(kva_vr *vr, std::vector<const char *> texts) {
    // The first text goes through mset so the list exists. The rest are built by hand and linked
    // after the tail, so a list can hold several rules, which the calls themselves would not
    // leave. texts must not be empty, and the first text must compile.
    if (int rc = mset(vr, "tag", texts[0])) {
        return rc;
    }
    route_map_index *index = route_map_lookup_by_name(vr, "A")->head;
    route_map_match_type_list *ml = route_map_match_type_list_lookup(index, "tag");
    for (size_t i = 1; i < texts.size(); i++) {
        auto *r =
            static_cast<route_map_rule *>(mfh_calloc(MTYPE_ROUTE_MAP_RULE, sizeof(route_map_rule)));
        r->cmd = &match_tag;
        r->rule_str = mfh_strdup(MTYPE_ROUTE_MAP_RULE_STR, texts[i]);
        // Compiled with the counting compile, so these hand-made rules are counted and must be
        // freed by whatever removes them.
        r->value = number_compile(texts[i]);
        r->prev = ml->rules.tail;
        ml->rules.tail->next = r;
        ml->rules.tail = r;
    }
    return 0;
}

// Writable, null-terminated word arrays, because the next-hop and interface calls take char
// pointers that are not const.
char w1[] = "1.1.1.1";
char w2[] = "2.2.2.2";
char *words1[] = {w1, nullptr};
char *words2[] = {w2, nullptr};
char six[] = "6";
char *words_six[] = {six, nullptr};
char eth0[] = "eth0";
char *words_eth0[] = {eth0, nullptr};

TEST_F(RouteMapRule, FindingTheEntryAndTheCommand) {
    // A missing map gives POLICY_ERR_NO_MAP; a missing preference or type gives NO_INDEX, while
    // RMAP_ANY finds the permit entry. An unknown command of either kind gives NO_RULE, and a
    // refused argument stores nothing. "metric", which this file does not install, takes a null
    // argument, shown as "-".
    run({
        {"no map, no entry either",
         {},
         [](kva_vr *v) { return route_map_match_set(v, "B", RMAP_PERMIT, 20, "tag", "5"); },
         POLICY_ERR_NO_MAP,
         "",
         {}},
        {"no entry of that preference",
         {},
         [](kva_vr *v) { return route_map_match_set(v, "A", RMAP_PERMIT, 20, "tag", "5"); },
         POLICY_ERR_NO_INDEX,
         "",
         {}},
        {"no entry of that type",
         {},
         [](kva_vr *v) { return route_map_set_set(v, "A", RMAP_DENY, 10, "weight", "5", 0); },
         POLICY_ERR_NO_INDEX,
         "",
         {}},
        {"any type",
         {},
         [](kva_vr *v) { return route_map_set_set(v, "A", RMAP_ANY, 10, "weight", "5", 0); },
         0,
         "s:weight=5",
         {RMAP_EVENT_SET_ADDED}},
        {"no such match command",
         {},
         [](kva_vr *v) { return mset(v, "weight", "5"); },
         POLICY_ERR_NO_RULE,
         "",
         {}},
        {"no such set command",
         {},
         [](kva_vr *v) { return sset(v, "vlan", "5"); },
         POLICY_ERR_NO_RULE,
         "",
         {}},
        {"refused argument leaves no list",
         {},
         [](kva_vr *v) { return mset(v, "tag", "x"); },
         POLICY_ERR_BAD_ARGUMENT,
         "",
         {}},
        {"refused missing argument",
         {},
         [](kva_vr *v) { return mset(v, "tag", nullptr); },
         POLICY_ERR_BAD_ARGUMENT,
         "",
         {}},
        {"refused set argument",
         [](kva_vr *v) { return sset(v, "weight", "5"); },
         [](kva_vr *v) { return sset(v, "weight", "x"); },
         POLICY_ERR_BAD_ARGUMENT,
         "s:weight=5",
         {}},
        {"match command name too long for a list",
         [](kva_vr *v) { return route_map_install_match(v, &long_name) > 0 ? 0 : 1; },
         [](kva_vr *v) { return mset(v, long_name.str, "5"); },
         POLICY_ERR_NO_RULE,
         "",
         {}},
        {"no compile: any text, or none",
         {},
         [](kva_vr *v) { return mset(v, "metric", nullptr); },
         0,
         "m:metric=-",
         {RMAP_EVENT_MATCH_ADDED}},
    });
}

TEST_F(RouteMapRule, AddingMatchRules) {
    // The same text again changes nothing and raises no event; another text replaces the rule in
    // place; in a list of several rules the others go and the equal one stays. Lists keep table
    // order, so metric comes before tag although tag was added first, and the bitmap form keeps
    // its old rule but still reports a replace.
    run({
        {"set: new",
         {},
         [](kva_vr *v) { return mset(v, "tag", "5"); },
         0,
         "m:tag=5",
         {RMAP_EVENT_MATCH_ADDED}},
        {"set: the same again changes nothing",
         [](kva_vr *v) { return mset(v, "tag", "5"); },
         [](kva_vr *v) { return mset(v, "tag", "5"); },
         0,
         "m:tag=5",
         {}},
        {"set: another text replaces the rule in place",
         [](kva_vr *v) { return mset(v, "tag", "5"); },
         [](kva_vr *v) { return mset(v, "tag", "6"); },
         0,
         "m:tag=6",
         {RMAP_EVENT_MATCH_REPLACED}},
        {"set: the others go, the equal one stays",
         [](kva_vr *v) {
             return tags(v, {"5", "6", "7"});
         },
         [](kva_vr *v) { return mset(v, "tag", "6"); },
         0,
         "m:tag=6",
         {RMAP_EVENT_MATCH_REPLACED}},
        {"set: lists in table order",
         [](kva_vr *v) { return mset(v, "metric", "1"); },
         [](kva_vr *v) { return mset(v, "tag", "5"); },
         0,
         "m:metric=1 m:tag=5",
         {RMAP_EVENT_MATCH_ADDED}},
        {"replace: every rule goes",
         [](kva_vr *v) {
             return tags(v, {"5", "6"});
         },
         [](kva_vr *v) {
             return route_map_match_set_replace(v, "A", RMAP_PERMIT, 10, "tag", words_six);
         },
         0,
         "m:tag=6",
         {RMAP_EVENT_MATCH_REPLACED}},
        {"replace: new",
         {},
         [](kva_vr *v) {
             return route_map_match_set_replace(v, "A", RMAP_PERMIT, 10, "metric", nullptr);
         },
         0,
         "m:metric=-",
         {RMAP_EVENT_MATCH_ADDED}},
        {"bitmap: new",
         {},
         [](kva_vr *v) { return route_map_bitmap_match_set(v, "A", RMAP_PERMIT, 10, "vlan", "2"); },
         0,
         "m:vlan=2",
         {RMAP_EVENT_MATCH_ADDED}},
        {"bitmap: the old rule stays",
         [](kva_vr *v) { return route_map_bitmap_match_set(v, "A", RMAP_PERMIT, 10, "vlan", "1"); },
         [](kva_vr *v) { return route_map_bitmap_match_set(v, "A", RMAP_PERMIT, 10, "vlan", "2"); },
         0,
         "m:vlan=1",
         {RMAP_EVENT_MATCH_REPLACED}},
    });
}

TEST_F(RouteMapRule, RemovingMatchRules) {
    // Helpers: three rules in one tag list, two lists (metric then tag), and a builder of match
    // unsets.
    auto three = [](kva_vr *v) { return tags(v, {"5", "6", "7"}); };
    auto two_lists = [](kva_vr *v) { return mset(v, "metric", "1") | mset(v, "tag", "5"); };
    auto unset = [](const char *cmd, const char *arg) {
        return [=](kva_vr *v) { return route_map_match_unset(v, "A", RMAP_PERMIT, 10, cmd, arg); };
    };
    // An unset with no text removes every rule of the list, with one event per rule, three in all.
    // A text that is not there returns 1 and keeps every rule. Removing the last rule drops its
    // list, and dropping the last list frees the whole table. Unset first takes the head rule
    // only.
    run({
        {"unset without text: every rule, one event each",
         three,
         unset("tag", nullptr),
         0,
         "",
         {4, 4, 4}},
        {"unset by text", three, unset("tag", "6"), 0, "m:tag=5|7", {RMAP_EVENT_MATCH_DELETED}},
        {"unset by a text not there", three, unset("tag", "9"), 1, "m:tag=5|6|7", {}},
        {"unset without a list", {}, unset("tag", "5"), POLICY_ERR_NO_RULE, "", {}},
        {"unset of an unknown command", {}, unset("nope", nullptr), POLICY_ERR_NO_RULE, "", {}},
        {"the last rule takes its list, not the table",
         two_lists,
         unset("tag", "5"),
         0,
         "m:metric=1",
         {RMAP_EVENT_MATCH_DELETED}},
        {"the last list takes the table",
         [](kva_vr *v) { return mset(v, "tag", "5"); },
         unset("tag", "5"),
         0,
         "",
         {RMAP_EVENT_MATCH_DELETED}},
        {"unset first",
         three,
         [](kva_vr *v) { return route_map_match_unset_first(v, "A", RMAP_PERMIT, 10, "tag"); },
         0,
         "m:tag=6|7",
         {RMAP_EVENT_MATCH_DELETED}},
        {"unset first of the only rule",
         [](kva_vr *v) { return mset(v, "tag", "5"); },
         [](kva_vr *v) { return route_map_match_unset_first(v, "A", RMAP_PERMIT, 10, "tag"); },
         0,
         "",
         {RMAP_EVENT_MATCH_DELETED}},
        {"unset first without a list",
         {},
         [](kva_vr *v) { return route_map_match_unset_first(v, "A", RMAP_PERMIT, 10, "tag"); },
         POLICY_ERR_NO_RULE,
         "",
         {}},
    });
}

TEST_F(RouteMapRule, SetRules) {
    // Adds an eth0 rule and then an interface rule with no words, which describe() reads as null0;
    // the codes are OR-ed so any failure makes the setup fail.
    auto two_ifs = [](kva_vr *v) {
        return route_map_set_set_interface(v, "A", RMAP_PERMIT, 10, "interface", words_eth0, 1, 0,
                                           0) |
               route_map_set_set_interface(v, "A", RMAP_PERMIT, 10, "interface", nullptr, 0, 0, 0);
    };
    // nh and unnh build one-word next-hop set and unset calls, capturing the word array by
    // pointer; unnh(nullptr) unsets with no words.
    auto nh = [](char **words) {
        return [=](kva_vr *v) {
            return route_map_set_set_nexthop(v, "A", RMAP_PERMIT, 10, "ip next-hop", words, 1, 0,
                                             0);
        };
    };
    auto unnh = [](char **words) {
        return [=](kva_vr *v) {
            return route_map_set_unset_nexthop(v, "A", RMAP_PERMIT, 10, "ip next-hop", words);
        };
    };
    // A set replaces every rule of its command and appends a new one at the end. A head-flagged
    // rule goes in front of an earlier head rule. An unset with no text removes the first rule.
    // The interface set always adds a rule, while its unset removes all of them, raising two
    // events of code 1. The default next-hop command is not installed.
    run({
        {"set: new",
         {},
         [](kva_vr *v) { return sset(v, "weight", "5"); },
         0,
         "s:weight=5",
         {RMAP_EVENT_SET_ADDED}},
        {"set: replaces",
         [](kva_vr *v) { return sset(v, "weight", "5"); },
         [](kva_vr *v) { return sset(v, "weight", "6"); },
         0,
         "s:weight=6",
         {RMAP_EVENT_SET_REPLACED}},
        {"set: replaces every rule of the command",
         two_ifs,
         [](kva_vr *v) { return sset(v, "interface", "eth1"); },
         0,
         "s:interface=eth1",
         {RMAP_EVENT_SET_REPLACED}},
        {"set: at the end",
         [](kva_vr *v) { return sset(v, "weight", "5"); },
         [](kva_vr *v) { return sset(v, "tag", "1"); },
         0,
         "s:weight=5 s:tag=1",
         {RMAP_EVENT_SET_ADDED}},
        {"set: the later head rule first",
         [](kva_vr *v) { return sset(v, "weight", "5", RMAP_RULE_FLAG_HEAD); },
         [](kva_vr *v) { return sset(v, "tag", "1", RMAP_RULE_FLAG_HEAD); },
         0,
         "s:tag=1/h s:weight=5/h",
         {RMAP_EVENT_SET_ADDED}},
        {"set: additive kept",
         {},
         [](kva_vr *v) { return sset(v, "community", "1:1", RMAP_RULE_FLAG_ADDITIVE); },
         0,
         "s:community=1:1/a",
         {RMAP_EVENT_SET_ADDED}},
        {"unset by text",
         [](kva_vr *v) { return sset(v, "weight", "5"); },
         [](kva_vr *v) { return route_map_set_unset(v, "A", RMAP_PERMIT, 10, "weight", "5"); },
         0,
         "",
         {RMAP_EVENT_SET_DELETED}},
        {"unset without text: the first rule",
         two_ifs,
         [](kva_vr *v) {
             return route_map_set_unset(v, "A", RMAP_PERMIT, 10, "interface", nullptr);
         },
         0,
         "s:interface=null0",
         {RMAP_EVENT_SET_DELETED}},
        {"unset by a text not there",
         [](kva_vr *v) { return sset(v, "weight", "5"); },
         [](kva_vr *v) { return route_map_set_unset(v, "A", RMAP_PERMIT, 10, "weight", "6"); },
         1,
         "s:weight=5",
         {}},
        {"next hop: new", {}, nh(words1), 0, "s:ip next-hop=1.1.1.1", {RMAP_EVENT_SET_ADDED}},
        {"next hop: replaces",
         nh(words1),
         nh(words2),
         0,
         "s:ip next-hop=2.2.2.2",
         {RMAP_EVENT_SET_REPLACED}},
        {"next hop: unset of another address keeps it and says so",
         nh(words1),
         unnh(words2),
         1,
         "s:ip next-hop=1.1.1.1",
         {}},
        {"next hop: unset by address", nh(words1), unnh(words1), 0, "", {RMAP_EVENT_SET_DELETED}},
        {"next hop: unset without words",
         nh(words1),
         unnh(nullptr),
         0,
         "",
         {RMAP_EVENT_SET_DELETED}},
        {"next hop: unset of none says so", {}, unnh(nullptr), 1, "", {}},
        {"default next hop: not installed",
         {},
         [](kva_vr *v) {
             return route_map_set_set_def_nexthop(v, "A", RMAP_PERMIT, 10, "ip default next-hop",
                                                  words1, 1, 0, 0, 1);
         },
         POLICY_ERR_NO_RULE,
         "",
         {}},
        {"interface: always added",
         [](kva_vr *v) {
             return route_map_set_set_interface(v, "A", RMAP_PERMIT, 10, "interface", nullptr, 0, 0,
                                                0);
         },
         [](kva_vr *v) {
             return route_map_set_set_interface(v, "A", RMAP_PERMIT, 10, "interface", nullptr, 0, 0,
                                                0);
         },
         0,
         "s:interface=null0 s:interface=null0",
         {RMAP_EVENT_SET_ADDED}},
        {"interface: at the head",
         [](kva_vr *v) { return sset(v, "weight", "5"); },
         [](kva_vr *v) {
             return route_map_set_set_interface(v, "A", RMAP_PERMIT, 10, "interface", words_eth0, 1,
                                                0, RMAP_RULE_FLAG_HEAD);
         },
         0,
         "s:interface=eth0/h s:weight=5",
         {RMAP_EVENT_SET_ADDED}},
        {"interface: unset takes every one",
         two_ifs,
         [](kva_vr *v) {
             return route_map_set_unset_interface(v, "A", RMAP_PERMIT, 10, "interface");
         },
         0,
         "",
         {1, 1}},
    });
}

TEST_F(RouteMapRule, CompiledValuesLiveExactlyAsLongAsTheirRules) {
    // After these calls three values are alive: tag 5 from the first compile, vlan 1 because the
    // bitmap form keeps its old rule, and weight 2 in place of weight 1. Each discarded compile
    // was freed right away.
    ASSERT_EQ(route_map_index_set(vr, "A", RMAP_PERMIT, 10), 0);
    EXPECT_EQ(mset(vr, "tag", "5"), 0);
    EXPECT_EQ(mset(vr, "tag", "5"), 0);  // the second compile is not kept
    EXPECT_EQ(route_map_bitmap_match_set(vr, "A", RMAP_PERMIT, 10, "vlan", "1"), 0);
    EXPECT_EQ(route_map_bitmap_match_set(vr, "A", RMAP_PERMIT, 10, "vlan", "2"), 0);
    EXPECT_EQ(sset(vr, "weight", "1"), 0);
    EXPECT_EQ(sset(vr, "weight", "2"), 0);
    EXPECT_EQ(live_values, 3);
    // Removing the tag list frees its one value, leaving 2; the vlan and weight values go when
    // TearDown removes the map.
    EXPECT_EQ(route_map_match_unset(vr, "A", RMAP_PERMIT, 10, "tag", nullptr), 0);
    EXPECT_EQ(live_values, 2);
    // The rest goes with the map (TearDown).
}

}  // namespace
}  // namespace rmap_rule_test
