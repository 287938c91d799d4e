/*
 * Exercises the interface tables: interfaces are created in the global master, which keeps them in
 * a list, a name hash and an ifindex route_table, and are then bound by index into a router master
 * and from there into one of its VRF masters, each with its own ifindex table. Lookups by name and
 * index, ordered walks and renumbering are checked across all three kinds of master, along with
 * the hook slots that fire on create, bind, unbind and delete. TableCensus from the fixture counts
 * the nodes, stored interfaces and lock mismatches of a table, so each step can assert that
 * nothing was left behind.
 */
#include "lib/if/if.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lib/core/hash.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/if/gmpls_if.h"
#include "lib/if/if_addr.h"
#include "tests/if/if_fixture.h"

namespace {

using IfTable = IfFixture;

// Collects ifindexes by asking for the interface after the last one seen, starting from 0, so the
// result is the table's iteration order. The 100000 cap ends the loop if the walk never reaches
// the end.
std::vector<int32_t> walk_indexes(void *any_ifm) {
    std::vector<int32_t> out;
    for (interface *ifp = if_lookup_next_by_index(any_ifm, 0); ifp != nullptr;
         ifp = if_lookup_next_by_index(any_ifm, ifp->ifindex)) {
        out.push_back(ifp->ifindex);
        if (out.size() > 100000) {
            break;
        }
    }
    return out;
}

// Orders indexes the way the tables do, by their unsigned value, so negative ints sort after every
// positive one.
bool unsigned_less(int32_t a, int32_t b) {
    return static_cast<uint32_t>(a) < static_cast<uint32_t>(b);
}

// 4096 distinct indexes are added and each is bound to router 2, so the global master, the router
// master and the router's default VRF all hold the same set.
TEST_F(IfTable, ByNameAndIndexAt4096Interfaces) {
    // Distinct indexes from all over the range, the "no index" value among
    // them, entered in random order.
    std::mt19937 rng(4096);
    // 0 is seeded so no interface gets the key the walks start after, and IFINDEX_NONE is seeded
    // so it is not drawn twice.
    std::set<int32_t> seen = {IFINDEX_NONE, 0};
    std::vector<int32_t> indexes = {IFINDEX_NONE};
    while (indexes.size() < 4096) {
        // rng() yields 32-bit unsigned values, so about half become negative ints and exercise the
        // unsigned ordering.
        auto v = static_cast<int32_t>(rng());
        if (seen.insert(v).second) {
            indexes.push_back(v);
        }
    }
    std::shuffle(indexes.begin(), indexes.end(), rng);
    kva_vr *vr2 = router(2);
    std::vector<interface *> made;
    for (size_t i = 0; i < indexes.size(); i++) {
        made.push_back(add("eth0." + std::to_string(i), indexes[i]));
        // A bind returns 1 on success; it must succeed for every index, IFINDEX_NONE included.
        ASSERT_EQ(if_vr_bind(&vr2->ifm, indexes[i]), 1);
    }
    ASSERT_EQ(ifm->if_list->count, 4096);
    EXPECT_EQ(ifm->name_hash->count, 4096u);

    for (size_t i = 0; i < made.size(); i++) {
        std::string name = "eth0." + std::to_string(i);
        EXPECT_EQ(ifg_lookup_by_name(ifm, name.data()), made[i]);
        EXPECT_EQ(ifg_lookup_by_index(ifm, indexes[i]), made[i]);
        EXPECT_EQ(if_lookup_by_index(&vr2->ifm, indexes[i]), made[i]);
    }
    std::string last = "eth0.4095";
    // Name lookups through a router master and through its VRF master reach the same entry as the
    // global master.
    EXPECT_EQ(if_lookup_by_name(&vr2->ifm, last.data()), made.back());
    EXPECT_EQ(ifv_lookup_by_name(&vr2->ifm, last.data()), made.back());
    EXPECT_EQ(ifv_lookup_by_name(&kva_vrf_lookup_default(vr2)->ifm, last.data()), made.back());

    // Walks of every kind of master go up the unsigned ifindex.
    std::vector<int32_t> want = indexes;
    std::sort(want.begin(), want.end(), unsigned_less);
    // IFINDEX_NONE sorts last under the unsigned order, so all the walks must also end with it.
    EXPECT_EQ(want.back(), IFINDEX_NONE);
    EXPECT_EQ(walk_indexes(ifm), want);
    EXPECT_EQ(walk_indexes(&vr2->ifm), want);
    EXPECT_EQ(walk_indexes(&kva_vrf_lookup_default(vr2)->ifm), want);
    std::vector<int32_t> walked;
    // The callback collects each ifindex and returns 0 every time; the collected order must match
    // the next-by-index walk.
    if_table_walk(
        ifm,
        [](interface *ifp, void *arg) {
            static_cast<std::vector<int32_t> *>(arg)->push_back(ifp->ifindex);
            return 0;
        },
        &walked);
    EXPECT_EQ(walked, want);
    for (route_table *t : {ifm->ifindex_table, vr2->ifm.ifindex_table,
                           kva_vrf_lookup_default(vr2)->ifm.ifindex_table}) {
        // Each table must store every interface exactly once and hold no extra locks.
        TableCensus c = census(t);
        EXPECT_EQ(c.stored, 4096);
        EXPECT_EQ(c.bad_locks, 0);
    }

    // Half of them go; the rest stay where they were.
    for (size_t i = 0; i < made.size(); i += 2) {
        // Deleting from the global master also removes the interface from the router and its VRF,
        // which the walk of router 2 below checks.
        if_delete(ifm, made[i]);
    }
    std::vector<int32_t> rest;
    for (size_t i = 1; i < indexes.size(); i += 2) {
        rest.push_back(indexes[i]);
        std::string gone = "eth0." + std::to_string(i - 1);
        EXPECT_EQ(ifg_lookup_by_name(ifm, gone.data()), nullptr);
        EXPECT_EQ(ifg_lookup_by_index(ifm, indexes[i - 1]), nullptr);
        EXPECT_EQ(ifg_lookup_by_index(ifm, indexes[i]), made[i]);
    }
    std::sort(rest.begin(), rest.end(), unsigned_less);
    EXPECT_EQ(walk_indexes(&vr2->ifm), rest);
    EXPECT_EQ(vr2->ifm.if_list->count, 2048);
    EXPECT_EQ(census(vr2->ifm.ifindex_table).bad_locks, 0);
}

// Checks the defaults of a new interface and that the global list appends new interfaces at the
// tail.
TEST_F(IfTable, CreationValuesAndTheGlobalList) {
    uint32_t before = ifm->last_change;
    // ifg_get_by_name creates the interface on the first call and returns the existing one on
    // later calls.
    interface *a = ifg_get_by_name(ifm, "eth1");
    interface *b = ifg_get_by_name(ifm, "eth2");
    EXPECT_EQ(ifg_get_by_name(ifm, "eth1"), a);
    EXPECT_EQ(a->ifindex, 0);
    EXPECT_EQ(a->module_one[0], 1u);
    EXPECT_EQ(a->module_one[1], 1u);
    EXPECT_EQ(a->module_three, 3);
    EXPECT_EQ(a->active, 0);
    EXPECT_EQ(a->vr, nullptr);
    EXPECT_EQ(a->description, nullptr);
    EXPECT_EQ(list_head_data(ifm->if_list), a);
    EXPECT_EQ(ifm->if_list->tail->data, b);
    EXPECT_GE(ifm->last_change, before);
    // Created only: in the list and the name hash, in no table.
    EXPECT_EQ(census(ifm->ifindex_table).nodes, 0);
    // The hash is the sum of the name's characters, so "ab" gives 97 + 98 = 195; a null name
    // hashes to 0.
    EXPECT_EQ(if_hash_make(nullptr), 0u);
    EXPECT_EQ(if_hash_make(const_cast<char *>("ab")), static_cast<uint32_t>('a' + 'b'));
    // The compare returns 1 for two nulls and 0 for a null or a different interface.
    EXPECT_EQ(if_hash_cmp(nullptr, nullptr), 1);
    EXPECT_EQ(if_hash_cmp(a, nullptr), 0);
    EXPECT_EQ(if_hash_cmp(a, b), 0);
}

// Stored names keep only their first 20 characters, and lookups compare only that much, so a
// longer name sharing those 20 finds the same interface.
TEST_F(IfTable, NamesAreCutToTwentyCharacters) {
    const std::string longer = "abcdefghijklmnopqrstuvwxyz";
    interface *ifp = ifg_get_by_name(ifm, longer.c_str());
    EXPECT_STREQ(ifp->name, "abcdefghijklmnopqrst");
    std::string other = "abcdefghijklmnopqrstXYZ";
    EXPECT_EQ(ifg_lookup_by_name(ifm, other.data()), ifp);
    EXPECT_EQ(ifg_get_by_name(ifm, other.c_str()), ifp);
}

struct RewriteCase {
    const char *name;
    const char *after;
};

// Each row gives a name passed to a lookup and what the lookup leaves in the buffer. Digits after
// "port-channel" become "po" plus the parsed integer: leading spaces and a sign are accepted,
// trailing text is dropped, and the value is clamped to the int32 range. Names lacking the full
// prefix are left as they are.
constexpr RewriteCase kRewrites[] = {
    {"port-channel12", "po12"},
    {"aport-channel3", "po0"},
    {"port-channel", "po0"},
    {"port-channel 7", "po7"},
    {"port-channel+8", "po8"},
    {"port-channel-5", "po-5"},
    {"port-channel0009x", "po9"},
    {"port-channel99999999999", "po2147483647"},
    {"port-channel-99999999999", "po-2147483648"},
    {"xport-channel", "po0"},
    {"eth0", "eth0"},
    {"port-chan1", "port-chan1"},
};

// Every by-name lookup rewrites the caller's buffer in place, so the buffer is reset to the
// original name before each call.
TEST_F(IfTable, ByNameLookupsRewritePortChannelNamesInTheCallersBuffer) {
    kva_vr *vr1 = router(1);
    int32_t idx = 1;
    for (const RewriteCase &c : kRewrites) {
        // The interface is stored under the rewritten name; the lookups must find it only because
        // they rewrite first.
        interface *ifp = add(c.after, idx);
        if_vr_bind(&vr1->ifm, idx++);
        std::string buf = c.name;
        EXPECT_EQ(ifg_lookup_by_name(ifm, buf.data()), ifp) << c.name;
        EXPECT_STREQ(buf.c_str(), c.after);
        buf = c.name;
        EXPECT_EQ(if_lookup_by_name(&vr1->ifm, buf.data()), ifp) << c.name;
        EXPECT_STREQ(buf.c_str(), c.after);
        buf = c.name;
        EXPECT_EQ(ifv_lookup_by_name(&kva_vrf_lookup_default(vr1)->ifm, buf.data()), ifp);
        EXPECT_STREQ(buf.c_str(), c.after);
        buf = c.name;
        // if_name2index rewrites the buffer too and returns the found interface's index.
        EXPECT_EQ(if_name2index(&vr1->ifm, buf.data()), ifp->ifindex);
        EXPECT_STREQ(buf.c_str(), c.after);
    }
    // Making by name reads the name and leaves it as it was.
    const char *literal = "port-channel4";
    // Creating by name stores the rewritten "po4" but reads the caller's string without writing to
    // it, so a literal can be passed.
    interface *po4 = ifg_get_by_name(ifm, literal);
    EXPECT_STREQ(po4->name, "po4");
    EXPECT_STREQ(literal, "port-channel4");
    EXPECT_EQ(ifg_get_by_name(ifm, "po4"), po4);
    // A null name finds nothing in either kind of master.
    EXPECT_EQ(ifv_lookup_by_name(ifm, nullptr), nullptr);
    EXPECT_EQ(ifg_lookup_by_name(ifm, nullptr), nullptr);
}

// Three interfaces with indexes 10, 20 and 30 are bound to router 1; b is active with value 1 and
// c is active with value 2.
TEST_F(IfTable, IndexLookups) {
    kva_vr *vr1 = router(1);
    interface *a = add("a", 10);
    interface *b = add("b", 20);
    interface *c = add("c", 30);
    for (int32_t i : {10, 20, 30}) {
        if_vr_bind(&vr1->ifm, i);
    }
    b->active = 1;
    c->active = 2;
    struct Case {
        int32_t from;
        interface *next;
        interface *next_active;
    };
    // The plain next lookup finds nothing when "from" is neither 0 nor a stored index (as with
    // 15). The active form starts from any key and counts only active == 1, so c is skipped. -1 is
    // the largest unsigned key, so nothing follows it.
    const Case cases[] = {
        {0, a, b},
        {10, b, b},
        {15, nullptr, b},
        {20, c, nullptr},
        {30, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(if_lookup_next_by_index(&vr1->ifm, k.from), k.next) << k.from;
        EXPECT_EQ(if_lookup_next_active_by_index(&vr1->ifm, k.from), k.next_active) << k.from;
    }
    // The walks leave the table as they found it.
    TableCensus t = census(vr1->ifm.ifindex_table);
    EXPECT_EQ(t.stored, 3);
    EXPECT_EQ(t.bad_locks, 0);
    // The lookups for keys that are not stored must not add nodes, so the router table has as many
    // nodes as the global table with the same three indexes.
    EXPECT_EQ(t.nodes, census(ifm->ifindex_table).nodes);

    // Only an interface whose active value is exactly 1 is returned: a (0) and c (2) give null.
    EXPECT_EQ(if_lookup_active_by_index(&vr1->ifm, 10), nullptr);
    EXPECT_EQ(if_lookup_active_by_index(&vr1->ifm, 20), b);
    EXPECT_EQ(if_lookup_active_by_index(&vr1->ifm, 30), nullptr);
    EXPECT_STREQ(if_index2name(&vr1->ifm, 20), "b");
    // A missing index gives the string "unknown". The copying form instead returns null and leaves
    // the buffer untouched.
    EXPECT_STREQ(if_index2name(&vr1->ifm, 21), "unknown");
    char buf[IF_NAME_SIZE] = "untouched";
    EXPECT_EQ(if_index2name_copy(&vr1->ifm, 21, buf), nullptr);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(if_index2name_copy(&vr1->ifm, 30, buf), c);
    EXPECT_STREQ(buf, "c");
    std::string unknown = "zz";
    // An unknown name gives index 0.
    EXPECT_EQ(if_name2index(&vr1->ifm, unknown.data()), 0);
    EXPECT_EQ(ifv_lookup_by_index(&kva_vrf_lookup_default(vr1)->ifm, 30), c);

    // The list form finds an interface of the router's list whose index
    // the table does not hold.
    if_vr_table_delete(&vr1->ifm, 30);
    EXPECT_EQ(if_lookup_by_index(&vr1->ifm, 30), nullptr);
    // Removing only the table slot keeps c on the router's list, where the list-based lookup still
    // finds it.
    EXPECT_EQ(if_lookup_by_index_or_list(&vr1->ifm, 30), c);
    EXPECT_EQ(if_lookup_by_index_or_list(&vr1->ifm, 31), nullptr);
    // Bound again into its own router's slot: listed once, addresses kept.
    in_addr a4{htonl(0x0a000001)};
    if_add_ifc_ipv4(c, ifc_new_ipv4(&a4, 8, c));
    // Rebinding into the same router refills the slot without listing c twice and, unlike a move
    // to another router, keeps its addresses.
    EXPECT_EQ(if_vr_bind(&vr1->ifm, 30), 1);
    EXPECT_EQ(if_lookup_by_index(&vr1->ifm, 30), c);
    EXPECT_EQ(vr1->ifm.if_list->count, 3);
    EXPECT_NE(c->ifc_ipv4, nullptr);
    EXPECT_EQ(census(vr1->ifm.ifindex_table).bad_locks, 0);
}

// if_set_ifindex returns 0 when the index is unchanged and 1 when it moves. It re-keys the
// interface in the global, router and VRF tables.
TEST_F(IfTable, SetIfindexMovesTheInterfaceInEveryTable) {
    kva_vr *vr1 = router(1);
    interface *a = add("a", 10);
    if_vr_bind(&vr1->ifm, 10);
    kva_vrf *def = kva_vrf_lookup_default(vr1);
    EXPECT_EQ(if_set_ifindex(ifm, a, 10), 0);
    EXPECT_EQ(if_set_ifindex(ifm, a, 11), 1);
    EXPECT_EQ(a->ifindex, 11);
    for (void *m : {static_cast<void *>(ifm), static_cast<void *>(&vr1->ifm),
                    static_cast<void *>(&def->ifm)}) {
        // if_master_table gives the ifindex table of any kind of master.
        route_table *t = if_master_table(m);
        EXPECT_EQ(if_lookup_next_by_index(m, 0), a);
        TableCensus c = census(t);
        EXPECT_EQ(c.stored, 1);
        EXPECT_EQ(c.bad_locks, 0);
    }
    EXPECT_EQ(ifg_lookup_by_index(ifm, 10), nullptr);
    EXPECT_EQ(ifg_lookup_by_index(ifm, 11), a);
    EXPECT_EQ(if_lookup_by_index(&vr1->ifm, 11), a);
    EXPECT_EQ(ifv_lookup_by_index(&def->ifm, 11), a);
}

// Adding to a taken slot returns 0 and keeps the first occupant. A missing table also gives 0.
TEST_F(IfTable, TableCallsReportTakenSlotsAndMissingTables) {
    interface *a = add("a", 10);
    interface *b = ifg_get_by_name(ifm, "b");
    EXPECT_EQ(if_table_index_add(ifm->ifindex_table, 10, b), 0);
    EXPECT_EQ(ifg_table_add(ifm, 10, b), 0);
    EXPECT_EQ(ifg_lookup_by_index(ifm, 10), a);
    EXPECT_EQ(if_table_index_add(nullptr, 1, a), 0);
    // For an absent index, the raw table delete returns 0 but the global wrapper returns 1.
    EXPECT_EQ(if_table_index_delete(ifm->ifindex_table, 99), 0);
    EXPECT_EQ(ifg_table_delete(ifm, 99), 1);
    if_vrf_master vrfm{};
    // A VRF master with no table refuses adds and deletes until if_vrf_master_init creates one.
    // After that, deleting an absent index returns 1.
    EXPECT_EQ(if_vrf_table_add(&vrfm, 1, a), 0);
    EXPECT_EQ(if_vrf_table_delete(&vrfm, 1), 0);
    ASSERT_EQ(if_vrf_master_init(&vrfm, nullptr), 1);
    EXPECT_EQ(if_vrf_table_add(&vrfm, 1, a), 1);
    EXPECT_EQ(if_vrf_table_delete(&vrfm, 2), 1);
    EXPECT_EQ(if_vrf_table_delete(&vrfm, 1), 1);
    EXPECT_EQ(census(vrfm.ifindex_table).nodes, 0);
    if_vrf_master_finish(&vrfm);
    EXPECT_EQ(ifg_table_delete(ifm, 10), 1);
    EXPECT_EQ(ifg_lookup_by_index(ifm, 10), nullptr);
    EXPECT_EQ(census(ifm->ifindex_table).nodes, 0);
    // if_add_hook refuses slots 10 and -1. ifc_add_hook accepts slot 2 but not slot 3.
    EXPECT_EQ(if_add_hook(ifm, 10, nullptr), 0);
    EXPECT_EQ(if_add_hook(ifm, -1, nullptr), 0);
    EXPECT_EQ(ifc_add_hook(ifm, 3, nullptr), 0);
    EXPECT_EQ(ifc_add_hook(ifm, 2, nullptr), 1);
}

// ---- hooks ----

std::vector<std::string> *events;

int record(const char *what, interface *ifp) {
    events->push_back(std::string(what) + " " + ifp->name);
    return 0;
}

int on_new(interface *ifp) {
    return record("new", ifp);
}
int on_delete(interface *ifp) {
    return record("delete", ifp);
}
int on_vr_bind(interface *ifp) {
    return record("vr-bind", ifp);
}
int on_vr_unbind(interface *ifp) {
    return record("vr-unbind", ifp);
}
int on_vrf_bind(interface *ifp) {
    return record("vrf-bind", ifp);
}
int on_vrf_unbind(interface *ifp) {
    return record("vrf-unbind", ifp);
}
int on_unused(interface *ifp) {
    return record("unused", ifp);
}
// These do nothing; registering them is enough to change which bind and unbind hooks run.
int vr_cb(kva_vr *) {
    return 0;
}
int vrf_cb(kva_vrf *) {
    return 0;
}

// Installs a recorder in every hook slot: 0 new, 1 delete, 5 and 6 router bind and unbind, 7 and 8
// VRF bind and unbind. Any other slot records "unused", which would break the exact event lists
// the tests expect.
class IfHooks : public IfFixture {
  protected:
    void SetUp() override {
        IfFixture::SetUp();
        events = &seen;
        const if_hook_fn fns[IF_HOOK_MAX] = {on_new,        on_delete,  on_unused,    on_unused,
                                             on_unused,     on_vr_bind, on_vr_unbind, on_vrf_bind,
                                             on_vrf_unbind, on_unused};
        for (int i = 0; i < IF_HOOK_MAX; i++) {
            ASSERT_EQ(if_add_hook(ifm, i, fns[i]), 1);
        }
    }
    // events stays set during the fixture's teardown, so hooks fired by it still have somewhere to
    // write.
    void TearDown() override {
        IfFixture::TearDown();
        events = nullptr;
    }
    // Returns the events so far and empties the record for the next step.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    std::vector<std::string> seen;
};

using Events = std::vector<std::string>;

TEST_F(IfHooks, EachSlotRunsWhereItsChangeHappens) {
    kva_vr *vr1 = router(1);
    kva_vr *vr2 = router(2);
    interface *a = add("a", 10);
    EXPECT_EQ(take(), (Events{"new a"}));
    // Getting an existing interface by name fires no hook.
    ifg_get_by_name(ifm, "a");
    EXPECT_EQ(take(), Events{});

    EXPECT_EQ(if_vr_bind(&vr1->ifm, 10), 1);
    // Binding to a router fires the router hook and then the VRF hook, because the interface also
    // joins the router's default VRF.
    EXPECT_EQ(take(), (Events{"vr-bind a", "vrf-bind a"}));
    EXPECT_EQ(a->vrf, kva_vrf_lookup_default(vr1));
    // Already there, or unknown to the global master: nothing happens.
    EXPECT_EQ(if_vr_bind(&vr1->ifm, 10), 0);
    EXPECT_EQ(if_vr_bind(&vr1->ifm, 77), 0);
    EXPECT_EQ(take(), Events{});
    EXPECT_EQ(census(vr1->ifm.ifindex_table).stored, 1);

    // Another router: out of the first (its VRF first), addresses gone.
    if_add_ifc_ipv4(a, ifc_new_ipv4(nullptr, 8, a));
    // Moving to another router first leaves the old VRF and then the old router, drops the IPv4
    // addresses and empties the old tables; only then does it bind to the new router.
    EXPECT_EQ(if_vr_bind(&vr2->ifm, 10), 1);
    EXPECT_EQ(take(), (Events{"vrf-unbind a", "vr-unbind a", "vr-bind a", "vrf-bind a"}));
    EXPECT_EQ(a->vr, vr2);
    EXPECT_EQ(a->ifc_ipv4, nullptr);
    EXPECT_EQ(census(vr1->ifm.ifindex_table).nodes, 0);
    EXPECT_EQ(census(kva_vrf_lookup_default(vr1)->ifm.ifindex_table).nodes, 0);

    kva_vrf *red = kva_vrf_get_by_name(vr2, "red");
    // Binding to another VRF of the same router leaves the default VRF first. A VRF of a router
    // the interface is not in refuses the bind.
    EXPECT_EQ(if_vrf_bind(&red->ifm, 10), 1);
    EXPECT_EQ(take(), (Events{"vrf-unbind a", "vrf-bind a"}));
    EXPECT_EQ(if_vrf_bind(&kva_vrf_lookup_default(vr1)->ifm, 10), 0);  // not vr1's
    EXPECT_EQ(if_vrf_unbind(&red->ifm, 10), 1);
    EXPECT_EQ(if_vrf_unbind(&red->ifm, 10), 0);
    EXPECT_EQ(take(), (Events{"vrf-unbind a"}));
    EXPECT_EQ(a->vrf, nullptr);

    EXPECT_EQ(if_vr_unbind(&vr2->ifm, 10), 1);
    EXPECT_EQ(if_vr_unbind(&vr2->ifm, 10), 0);
    EXPECT_EQ(take(), (Events{"vr-unbind a"}));

    // The delete hook only for an interface a module owns.
    if_delete(ifm, a);
    interface *b = add("b", 11);
    int owner;
    b->owner_info = &owner;
    if_delete(ifm, b);
    EXPECT_EQ(take(), (Events{"new b", "delete b"}));
}

TEST_F(IfHooks, RouterAndVrfCallbacksGateTheBindHooks) {
    kva_vr *vr1 = router(1);
    kva_vrf *def = kva_vrf_lookup_default(vr1);
    add("a", 10);
    take();
    int proto;

    // With vr_add set, only a router whose module record exists hears of
    // a bind; the default VRF is joined all the same.
    kva_vr_add_callback(lg, VR_CALLBACK_ADD, vr_cb);
    EXPECT_EQ(if_vr_bind(&vr1->ifm, 10), 1);
    EXPECT_EQ(take(), (Events{"vrf-bind a"}));
    if_vr_unbind(&vr1->ifm, 10);
    take();
    vr1->proto = &proto;
    if_vr_bind(&vr1->ifm, 10);
    EXPECT_EQ(take(), (Events{"vr-bind a", "vrf-bind a"}));

    // vr_delete gates the unbind hook the same way; hook 8 has no gate.
    kva_vr_add_callback(lg, VR_CALLBACK_DELETE, vr_cb);
    vr1->proto = nullptr;
    if_vr_unbind(&vr1->ifm, 10);
    EXPECT_EQ(take(), (Events{"vrf-unbind a"}));

    // vrf_add gates the VRF bind hook on the VRF's module record.
    kva_vrf_add_callback(lg, VRF_CALLBACK_ADD, vrf_cb);
    vr1->proto = &proto;
    if_vr_bind(&vr1->ifm, 10);
    EXPECT_EQ(take(), (Events{"vr-bind a"}));
    if_vrf_unbind(&def->ifm, 10);
    take();
    def->proto = &proto;
    if_vrf_bind(&def->ifm, 10);
    EXPECT_EQ(take(), (Events{"vrf-bind a"}));
}

TEST_F(IfHooks, StoppingSilencesAllButTheDeleteHook) {
    kva_vr *vr1 = router(1);
    kva_vr *vr2 = router(2);
    add("a", 10);
    if_vr_bind(&vr1->ifm, 10);
    take();
    // While stopping, binds and unbinds still take effect but fire no hooks; only the delete hook
    // of an owned interface runs.
    lg->flags |= LIB_FLAG_STOPPING;
    interface *b = add("b", 11);
    if_vr_bind(&vr2->ifm, 10);
    if_vr_bind(&vr2->ifm, 11);
    if_vrf_unbind(&kva_vrf_lookup_default(vr2)->ifm, 11);
    if_vr_unbind(&vr2->ifm, 10);
    EXPECT_EQ(take(), Events{});
    EXPECT_EQ(b->vr, vr2);
    int owner;
    b->owner_info = &owner;
    if_delete(ifm, b);
    EXPECT_EQ(take(), (Events{"delete b"}));
    // The cast is needed because ~ promotes to int and flags is 8 bits wide.
    lg->flags &= static_cast<uint8_t>(~LIB_FLAG_STOPPING);
}

// A hook may move the interface: the VRF joined is the one of the router
// the interface is in after the hook.
kva_vr *hook_target;
// Clears the target before rebinding, so the nested bind's own call to this hook does nothing.
int move_on_bind(interface *ifp) {
    if (hook_target != nullptr && ifp->vr != hook_target) {
        kva_vr *to = hook_target;
        hook_target = nullptr;
        if_vr_bind(&to->ifm, ifp->ifindex);
    }
    return 0;
}

// The hook moves the interface to router 2 during its bind to router 1. The VRF then joined is
// router 2's default VRF, and router 1 is left empty.
TEST_F(IfTable, TheDefaultVrfIsTheOneOfTheRouterAfterTheHook) {
    kva_vr *vr1 = router(1);
    kva_vr *vr2 = router(2);
    interface *a = add("a", 10);
    if_add_hook(ifm, IF_HOOK_VR_BIND, move_on_bind);
    hook_target = vr2;
    EXPECT_EQ(if_vr_bind(&vr1->ifm, 10), 1);
    EXPECT_EQ(a->vr, vr2);
    EXPECT_EQ(a->vrf, kva_vrf_lookup_default(vr2));
    EXPECT_EQ(census(vr1->ifm.ifindex_table).nodes, 0);
    EXPECT_EQ(census(kva_vrf_lookup_default(vr1)->ifm.ifindex_table).nodes, 0);
    TableCensus c = census(vr2->ifm.ifindex_table);
    EXPECT_EQ(c.stored, 1);
    EXPECT_EQ(c.bad_locks, 0);
    EXPECT_EQ(vr1->ifm.if_list->count, 0);
}

TEST_F(IfTable, BindAndUnbindKeepOneLockPerStoredInterface) {
    kva_vr *vr1 = router(1);
    kva_vrf *def = kva_vrf_lookup_default(vr1);
    for (int32_t i = 1; i <= 64; i++) {
        // Indexes are spaced by 7 so they are not contiguous.
        add("e" + std::to_string(i), i * 7);
        ASSERT_EQ(if_vr_bind(&vr1->ifm, i * 7), 1);
    }
    for (route_table *t : {ifm->ifindex_table, vr1->ifm.ifindex_table, def->ifm.ifindex_table}) {
        TableCensus c = census(t);
        EXPECT_EQ(c.stored, 64);
        EXPECT_EQ(c.bad_locks, 0);
    }
    // Failed binds leave no node behind.
    int nodes = census(vr1->ifm.ifindex_table).nodes;
    // 5000 is unknown to the global master, so both binds fail without creating a node.
    EXPECT_EQ(if_vr_bind(&vr1->ifm, 5000), 0);
    EXPECT_EQ(if_vrf_bind(&def->ifm, 5000), 0);
    EXPECT_EQ(census(vr1->ifm.ifindex_table).nodes, nodes);
    EXPECT_EQ(census(def->ifm.ifindex_table).nodes, nodes);
    // The router's list takes each new interface at the front.
    EXPECT_EQ(static_cast<interface *>(list_head_data(vr1->ifm.if_list))->ifindex, 64 * 7);
    for (int32_t i = 1; i <= 64; i++) {
        ASSERT_EQ(if_vr_unbind(&vr1->ifm, i * 7), 1);
    }
    EXPECT_EQ(census(vr1->ifm.ifindex_table).nodes, 0);
    EXPECT_EQ(census(def->ifm.ifindex_table).nodes, 0);
    // Unbinding empties the router and VRF tables but leaves all 64 interfaces in the global
    // table.
    EXPECT_EQ(census(ifm->ifindex_table).stored, 64);
}

// ---- what deletions leave behind ----

TEST_F(IfTable, DeletingAnInterfaceLeavesAnotherOfTheSameIndexInPlace) {
    // Two interfaces with the same index: deleting or renumbering one must not disturb the slots
    // the other holds.
    kva_vr *vr1 = router(1);
    interface *a = add("a", 5);
    if_vr_bind(&vr1->ifm, 5);
    // b takes the same index (the kernel reused it before a went): the
    // slots stay a's.
    interface *b = add("b", 5);
    EXPECT_EQ(ifg_lookup_by_index(ifm, 5), a);
    if_delete(ifm, b);
    EXPECT_EQ(ifg_lookup_by_index(ifm, 5), a);
    EXPECT_EQ(if_lookup_by_index(&vr1->ifm, 5), a);
    EXPECT_EQ(ifv_lookup_by_index(&kva_vrf_lookup_default(vr1)->ifm, 5), a);
    EXPECT_EQ(a->vr, vr1);

    // Renumbering one of two interfaces that share an index moves only it.
    interface *c = add("c", 6);
    interface *d = add("d", 0);
    // Renumbering d to 6 cannot take the slot c holds; renumbering it again to 7 moves only d.
    if_set_ifindex(ifm, d, 6);
    if_set_ifindex(ifm, d, 7);
    EXPECT_EQ(ifg_lookup_by_index(ifm, 6), c);
    EXPECT_EQ(ifg_lookup_by_index(ifm, 7), d);
    EXPECT_EQ(census(ifm->ifindex_table).bad_locks, 0);
}

// Deleting a VRF unbinds each of its interfaces, fires the VRF unbind hook and clears the
// interface's vrf.
TEST_F(IfTable, DeletingAVrfUnbindsItsInterfaces) {
    std::vector<std::string> seen;
    events = &seen;
    if_add_hook(ifm, IF_HOOK_VRF_UNBIND, on_vrf_unbind);
    kva_vr *vr1 = router(1);
    interface *a = add("a", 5);
    if_vr_bind(&vr1->ifm, 5);
    kva_vrf *red = kva_vrf_get_by_name(vr1, "red");
    if_vrf_bind(&red->ifm, 5);
    seen.clear();
    kva_vrf_delete(red);
    EXPECT_EQ(a->vrf, nullptr);
    EXPECT_EQ(seen, (Events{"vrf-unbind a"}));
    EXPECT_EQ(lib_set_context_by_if(lg, a), 0);
    // events pointed at a local vector, so it is cleared before that vector goes out of scope.
    events = nullptr;
}

TEST_F(IfTable, ARouterFreedWithAnInterfaceItCouldNotHandOnLeavesItUnbound) {
    kva_vr *vr3 = router(3);
    interface *a = add("a", 5);
    if_vr_bind(&vr3->ifm, 5);
    // Out of the global table by its index: the deletion cannot bind it
    // to router 0 by that index.
    ifg_table_delete(ifm, 5);
    kva_vr_delete(vr3, 1);
    // The interface ends up bound to neither a router nor a VRF, and router 0's list stays empty.
    EXPECT_EQ(a->vr, nullptr);
    EXPECT_EQ(a->vrf, nullptr);
    EXPECT_EQ(vr0->ifm.if_list->count, 0);
}

TEST_F(IfTable, TeardownFreesInterfacesWithEverythingTheyOwn) {
    kva_vr *vr1 = router(1);
    interface *a = add("a", 5);
    if_vr_bind(&vr1->ifm, 5);
    in_addr v4{htonl(0x0a000001)};
    if_add_ifc_ipv4(a, ifc_new_ipv4(&v4, 24, a));
    a->description = static_cast<char *>(mfh_calloc(MTYPE_IF_DESC, 8));
    a->rmap_pending = list_new();
    listnode_add(a->rmap_pending, a);
    // Also covers an interface that is only in the list and the name hash, and a GMPLS interface.
    ifg_get_by_name(ifm, "unindexed");
    gmpls_if_get(lg, 1);
    // lib_stop in TearDown frees all of it; the leak checker of the
    // sanitizer build watches.
}

}  // namespace
