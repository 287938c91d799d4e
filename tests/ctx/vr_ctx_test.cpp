/*
 * Tests the virtual router and VRF registry of a library context. Each test starts a fresh context
 * in which router 0 already exists. It then creates, looks up, renumbers, walks and deletes
 * routers and VRFs through the public calls. The checks cover the shared tables (lg->vr_vec, each
 * router's vrf_vec, lg->vrf_fib_vec) and the order in which callbacks and interface hooks fire.
 * Callback order is captured through global vector pointers, which a test points at a local vector
 * before registering and resets to null before that vector goes away.
 */
#include "lib/ctx/vr_ctx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lib/cli/host.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/if/if.h"
#include "tests/support/sandbox.h"

namespace {

class VrTest : public ::testing::Test {
  protected:
    // Every test relies on router 0 being present right after lib_start and uses it as the
    // privileged router.
    void SetUp() override {
        lg = lib_create("vrtest");
        ASSERT_NE(lg, nullptr);
        ASSERT_EQ(lib_start(lg), 0);
        vr0 = kva_vr_lookup_by_id(lg, 0);
        ASSERT_NE(vr0, nullptr);
    }
    // Stopping the context here keeps routers, VRFs and callbacks from carrying over into the next
    // test.
    void TearDown() override { lib_stop(lg); }

    // The interface gets its index before binding, because the bind goes by index into the
    // router's interface master; a successful bind returns 1.
    interface *add_if(const char *name, int32_t ifindex, kva_vr *vr) {
        interface *ifp = ifg_get_by_name(&lg->ifg, name);
        if_set_ifindex(&lg->ifg, ifp, ifindex);
        EXPECT_EQ(if_vr_bind(&vr->ifm, ifindex), 1);
        return ifp;
    }

    lib_globals *lg = nullptr;
    kva_vr *vr0 = nullptr;
};

TEST_F(VrTest, GetByIdGrowsTheTableAndLeavesTheGapEmpty) {
    kva_vr *vr7 = kva_vr_get_by_id(lg, 7);
    ASSERT_NE(vr7, nullptr);
    EXPECT_EQ(vr7->id, 7u);
    EXPECT_EQ(kva_vr_get_by_id(lg, 7), vr7);
    EXPECT_EQ(lg->vr_vec->active, 8u);
    for (uint32_t i = 1; i < 7; i++) {
        EXPECT_EQ(kva_vr_lookup_by_id(lg, i), nullptr) << i;
    }
    EXPECT_EQ(vector_count(lg->vr_vec), 2u);
    // A new router is complete: default VRF, host record, masters.
    EXPECT_NE(kva_vrf_lookup_by_name(vr7, nullptr), nullptr);
    ASSERT_NE(vr7->host, nullptr);
    EXPECT_EQ(vr7->host->vr, vr7);
    EXPECT_EQ(vr7->access_ipv4.afi, 1);
    EXPECT_EQ(vr7->access_ipv4.max, 0xffffffffu);
    EXPECT_EQ(vr7->access_ipv6.afi, 2);
    EXPECT_EQ(vr7->access_arp.afi, 0);
    EXPECT_EQ(vr7->prefix_ipv4.seqnum, 1);
    EXPECT_EQ(vr7->prefix_ipv6.seqnum, 1);
    EXPECT_EQ(vr7->prefix_orf.seqnum, 1);
    EXPECT_EQ(vr7->lg, lg);
}

// 256 and above are outside the accepted range, while KVA_VR_ID_MAX is accepted. Refusal is the
// same for get, lookup and deleted-get, and a refused id must not grow the table, so allocated
// stays the same.
TEST_F(VrTest, NumbersAboveTheCommandRangeAreRefused) {
    uint32_t allocated = lg->vr_vec->allocated;
    for (uint32_t id : {256u, 4096u, 0x7fffffffu, 0xffffffffu}) {
        EXPECT_EQ(kva_vr_get_by_id(lg, id), nullptr) << id;
        EXPECT_EQ(kva_vr_lookup_by_id(lg, id), nullptr) << id;
        EXPECT_EQ(kva_vr_deleted_get_by_id(lg, id), nullptr) << id;
    }
    EXPECT_EQ(lg->vr_vec->allocated, allocated);
    EXPECT_NE(kva_vr_get_by_id(lg, KVA_VR_ID_MAX), nullptr);
}

TEST_F(VrTest, LookupNeverCreates) {
    EXPECT_EQ(kva_vr_lookup_by_id(lg, 3), nullptr);
    EXPECT_EQ(kva_vr_lookup_by_name(lg, "red"), nullptr);
    EXPECT_EQ(vector_count(lg->vr_vec), 1u);
    // A null context gives null, while a null name resolves to router 0, the same record
    // kva_vr_get_privileged returns.
    EXPECT_EQ(kva_vr_lookup_by_id(nullptr, 0), nullptr);
    EXPECT_EQ(kva_vr_lookup_by_name(lg, nullptr), vr0);
    EXPECT_EQ(kva_vr_get_privileged(lg), vr0);
}

// An accepted name both creates a live router and a deleted record. Refused names include a name
// one longer than KVA_VR_NAME_MAX, the empty name, "." and "..", anything with a slash and
// anything with a control byte.
TEST_F(VrTest, NamesThatCannotBePathComponentsAreRefused) {
    const std::string longest(KVA_VR_NAME_MAX, 'a');
    const std::pair<std::string, bool> cases[] = {
        {"red", true},    {"vr.1", true},     {"..x", true},         {"a b", true},
        {longest, true},  {"", false},        {".", false},          {"..", false},
        {"a/b", false},   {"/", false},       {"../etc", false},     {"a\nb", false},
        {"tab\t", false}, {"del\x7f", false}, {"esc\x1b[1m", false}, {longest + "a", false},
    };
    for (const auto &[name, ok] : cases) {
        kva_vr *vr = kva_vr_get_by_name(lg, name.c_str());
        EXPECT_EQ(vr != nullptr, ok) << name;
        EXPECT_EQ(kva_vr_name_valid(name.c_str()), ok ? 1 : 0) << name;
        EXPECT_EQ(kva_vr_deleted_get_by_name(lg, name.c_str()) != nullptr, ok) << name;
    }
    EXPECT_EQ(kva_vr_get_by_name(lg, nullptr), nullptr);
    // The five accepted names plus router 0 make 6 routers.
    EXPECT_EQ(vector_count(lg->vr_vec), 6u);
}

// With 0 and 2 taken, "red" takes the first free id, 1, and "blue" skips 2 to take 3. The logical
// entity row is filled with fixed defaults and an empty context name.
TEST_F(VrTest, NamedRouterTakesTheFirstFreeSlotWithItsRows) {
    kva_vr *vr2 = kva_vr_get_by_id(lg, 2);
    kva_vr *red = kva_vr_get_by_name(lg, "red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->id, 1u);
    EXPECT_STREQ(red->name, "red");
    EXPECT_NE(red->aux_list, nullptr);
    ASSERT_NE(red->logical_entity, nullptr);
    EXPECT_STREQ(red->logical_entity->community, "vorten1");
    EXPECT_STREQ(red->logical_entity->descr, "Virtual Router");
    EXPECT_STREQ(red->logical_entity->type, "MIB II");
    EXPECT_STREQ(red->logical_entity->taddress, "161");
    EXPECT_STREQ(red->logical_entity->tdomain, "snmpUDPDomain");
    EXPECT_STREQ(red->logical_entity->context_name, "");
    EXPECT_EQ(kva_vr_get_by_name(lg, "red"), red);
    EXPECT_EQ(kva_vr_lookup_by_name(lg, "red"), red);
    kva_vr *blue = kva_vr_get_by_name(lg, "blue");
    EXPECT_EQ(blue->id, 3u);
    EXPECT_NE(vr2, nullptr);
}

// Filling ids 1..11 forces "twelve" onto id 12. The community is "vorten" followed by the id, so
// it becomes "vorten12", just as id 1 gives "vorten1".
TEST_F(VrTest, CommunityOfRouterTwelve) {
    for (uint32_t i = 1; i < 12; i++) {
        kva_vr_get_by_id(lg, i);
    }
    kva_vr *vr = kva_vr_get_by_name(lg, "twelve");
    ASSERT_EQ(vr->id, 12u);
    EXPECT_STREQ(vr->logical_entity->community, "vorten12");
}

// Held globally because the callbacks receive only the router; it is null outside the test that
// uses it.
std::vector<std::pair<std::string, uint32_t>> *events;

int record_close(kva_vr *vr) {
    events->emplace_back("close", vr->id);
    return 0;
}

int record_delete(kva_vr *vr) {
    events->emplace_back("delete", vr->id);
    return 0;
}

// Renaming "red" onto id 5, which an unnamed router holds, runs that holder's close then delete
// callbacks before red takes 5. This leaves slot 1 empty.
TEST_F(VrTest, RenumberingDeletesTheHolderAfterItsCallbacks) {
    std::vector<std::pair<std::string, uint32_t>> seen;
    events = &seen;
    EXPECT_EQ(kva_vr_add_callback(lg, VR_CALLBACK_CLOSE, record_close), 1);
    EXPECT_EQ(kva_vr_add_callback(lg, VR_CALLBACK_DELETE, record_delete), 1);
    kva_vr *red = kva_vr_get_by_name(lg, "red");
    ASSERT_EQ(red->id, 1u);
    ASSERT_NE(kva_vr_get_by_id(lg, 5), nullptr);

    EXPECT_EQ(kva_vr_update_by_name(lg, "red", 5), red);
    EXPECT_EQ(red->id, 5u);
    EXPECT_EQ(kva_vr_lookup_by_id(lg, 5), red);
    EXPECT_EQ(kva_vr_lookup_by_id(lg, 1), nullptr);
    // Both events carry id 5, the number of the removed holder.
    const std::vector<std::pair<std::string, uint32_t>> want = {{"close", 5}, {"delete", 5}};
    EXPECT_EQ(seen, want);

    // Renumbering to the id already held returns red unchanged; an unknown name or an id out of
    // range gives null. None of these fire a callback.
    seen.clear();
    EXPECT_EQ(kva_vr_update_by_name(lg, "red", 5), red);
    EXPECT_EQ(kva_vr_update_by_name(lg, "green", 5), nullptr);
    EXPECT_EQ(kva_vr_update_by_name(lg, "red", 256), nullptr);
    EXPECT_EQ(kva_vr_lookup_by_id(lg, 5), red);
    EXPECT_TRUE(seen.empty());
    events = nullptr;
}

// Router callback types stop at 5 and VRF callback types at 3; the next index is refused with 0. A
// null VRF callback is still accepted.
TEST_F(VrTest, CallbackSlotsAreBounded) {
    EXPECT_EQ(kva_vr_add_callback(lg, 5, record_close), 1);
    EXPECT_EQ(kva_vr_add_callback(lg, 6, record_close), 0);
    EXPECT_EQ(kva_vrf_add_callback(lg, 3, nullptr), 1);
    EXPECT_EQ(kva_vrf_add_callback(lg, 4, nullptr), 0);
}

int walk_collect(kva_vr *vr, void *arg) {
    auto *ids = static_cast<std::vector<uint32_t> *>(arg);
    ids->push_back(vr->id);
    // The nonzero result at router 4 ends the walk.
    return vr->id == 4 ? 42 : 0;
}

// Routers are made out of order (4, 2, 9), yet the walk visits them by id. It returns the first
// nonzero result, so router 9 is never reached. A null function or null context returns -1.
TEST_F(VrTest, WalkGoesInNumberOrderAndStopsOnAResult) {
    kva_vr_get_by_id(lg, 4);
    kva_vr_get_by_id(lg, 2);
    kva_vr_get_by_id(lg, 9);
    std::vector<uint32_t> ids;
    EXPECT_EQ(kva_vrs_walk_and_exec(lg, walk_collect, &ids), 42);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(kva_vrs_walk_and_exec(lg, nullptr, &ids), -1);
    EXPECT_EQ(kva_vrs_walk_and_exec(nullptr, walk_collect, &ids), -1);
}

std::vector<std::pair<std::string, uint32_t>> *if_events;

int hook_bound(interface *ifp) {
    if_events->emplace_back("bind" + std::to_string(ifp->ifindex), ifp->vr->id);
    return 0;
}

int hook_unbound(interface *ifp) {
    if_events->emplace_back("unbind" + std::to_string(ifp->ifindex), ifp->vr->id);
    return 0;
}

// Delete with 0 keeps router 3 in the table but rebinds each of its interfaces to router 0,
// emptying router 3's list.
TEST_F(VrTest, PartialDeleteOnlyMovesInterfacesToThePrivilegedRouter) {
    kva_vr *vr3 = kva_vr_get_by_id(lg, 3);
    interface *a = add_if("eth1", 11, vr3);
    interface *b = add_if("eth2", 12, vr3);
    kva_vr_delete(vr3, 0);
    EXPECT_EQ(kva_vr_lookup_by_id(lg, 3), vr3);
    EXPECT_EQ(a->vr, vr0);
    EXPECT_EQ(b->vr, vr0);
    EXPECT_EQ(vr3->ifm.if_list->count, 0);
    EXPECT_EQ(vr0->ifm.if_list->count, 2);
}

// Hook 5 records binds and hook 6 unbinds. Router 7 goes first, its interface moving to router 0,
// then router 2. Router 0 goes last and unbinds all three in its list order (12, 17, 10).
// Afterwards no interface has a router, the table is empty and no router is current.
TEST_F(VrTest, TeardownGoesFromTheHighestNumberDownAndRouterZeroLast) {
    std::vector<std::pair<std::string, uint32_t>> seen;
    if_events = &seen;
    kva_vr *vr2 = kva_vr_get_by_id(lg, 2);
    kva_vr *vr7 = kva_vr_get_by_id(lg, 7);
    add_if("eth0", 10, vr0);
    add_if("eth2", 12, vr2);
    interface *e7 = add_if("eth7", 17, vr7);
    if_add_hook(&lg->ifg, 5, hook_bound);
    if_add_hook(&lg->ifg, 6, hook_unbound);

    kva_vr_delete_all(lg);
    const std::vector<std::pair<std::string, uint32_t>> want = {
        {"unbind17", 7}, {"bind17", 0},   {"unbind12", 2}, {"bind12", 0},
        {"unbind12", 0}, {"unbind17", 0}, {"unbind10", 0},
    };
    EXPECT_EQ(seen, want);
    EXPECT_EQ(e7->vr, nullptr);
    EXPECT_EQ(vector_count(lg->vr_vec), 0u);
    EXPECT_EQ(lg->vr_current, nullptr);
    if_events = nullptr;
}

// The default VRF is found by a null name and starts with id 0xffff and fib 0xff.
TEST_F(VrTest, VrfsByNameAndNumber) {
    kva_vrf *def = kva_vrf_lookup_by_name(vr0, nullptr);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->vrf_id, 0xffffu);
    EXPECT_EQ(def->fib_id, 0xff);
    EXPECT_EQ(def->vr, vr0);

    const std::string name(70, 'v');
    kva_vrf *v = kva_vrf_get_by_name(vr0, name.c_str());
    ASSERT_NE(v, nullptr);
    // A new VRF goes to the head of the router's list, ahead of the default VRF.
    EXPECT_EQ(vr0->vrf_list, v);
    EXPECT_EQ(v->next, def);
    EXPECT_EQ(def->prev, v);
    // Names compare over their first 64 characters.
    std::string other = name.substr(0, 64) + "other";
    EXPECT_EQ(kva_vrf_lookup_by_name(vr0, other.c_str()), v);
    // Get finds the existing VRF through the 64-character prefix instead of making a second one.
    EXPECT_EQ(kva_vrf_get_by_name(vr0, other.c_str()), v);
    EXPECT_EQ(kva_vrf_lookup_by_name(vr0, "x"), nullptr);
    EXPECT_EQ(kva_vrf_lookup_by_name(nullptr, nullptr), nullptr);

    // Nothing fills the number tables; a daemon that does finds them.
    EXPECT_EQ(kva_vrf_lookup_default(vr0), nullptr);
    EXPECT_EQ(kva_vrf_lookup_by_id(vr0, 0xffff), nullptr);
    // Filling the tables by hand shows that kva_vrf_delete clears both table entries and unlinks
    // the VRF from the list.
    v->vrf_id = 0;
    v->fib_id = 3;
    vector_set_index(vr0->vrf_vec, 0, v);
    vector_set_index(lg->vrf_fib_vec, 3, v);
    EXPECT_EQ(kva_vrf_lookup_default(vr0), v);
    EXPECT_EQ(kva_vrf_lookup_by_fib_id(lg, 3), v);

    kva_vrf_delete(v);
    EXPECT_EQ(kva_vrf_lookup_default(vr0), nullptr);
    EXPECT_EQ(kva_vrf_lookup_by_fib_id(lg, 3), nullptr);
    EXPECT_EQ(vr0->vrf_list, def);
    EXPECT_EQ(def->prev, nullptr);
}

// A VRF number is refused while another VRF of the same router holds it, and the VRF keeps its old
// number. Moving red from 5 to 6 frees 5, and router 2 may reuse 6 because numbers are per router.
TEST_F(VrTest, AVrfTakesANumberAndAFibNoOtherHolds) {
    kva_vrf *def = kva_vrf_lookup_by_name(vr0, nullptr);
    kva_vrf *red = kva_vrf_get_by_name(vr0, "red");
    kva_vr *vr2 = kva_vr_get_by_id(lg, 2);
    kva_vrf *blue = kva_vrf_get_by_name(vr2, "blue");

    EXPECT_EQ(kva_vrf_set_id(def, 0), 0);
    EXPECT_EQ(kva_vrf_lookup_default(vr0), def);
    EXPECT_EQ(kva_vrf_set_id(red, 0), LIB_ERR_FAILURE);
    EXPECT_EQ(red->vrf_id, 0xffffu);
    EXPECT_EQ(kva_vrf_set_id(red, 5), 0);
    EXPECT_EQ(kva_vrf_set_id(red, 6), 0);
    EXPECT_EQ(kva_vrf_lookup_by_id(vr0, 5), nullptr);
    EXPECT_EQ(kva_vrf_lookup_by_id(vr0, 6), red);
    EXPECT_EQ(kva_vrf_set_id(blue, 6), 0);  // numbers are per router
    // Selecting router 2, number 6 makes blue that router's current VRF.
    EXPECT_EQ(lib_set_context_by_id(lg, 2, 6), 0);
    EXPECT_EQ(vr2->vrf_current, blue);
    // 0x10000 is one past the 16-bit range and is refused; setting KVA_VRF_ID_UNSET frees the
    // slot.
    EXPECT_EQ(kva_vrf_set_id(red, 0x10000), LIB_ERR_FAILURE);
    EXPECT_EQ(kva_vrf_set_id(nullptr, 1), LIB_ERR_FAILURE);
    EXPECT_EQ(kva_vrf_set_id(red, KVA_VRF_ID_UNSET), 0);
    EXPECT_EQ(kva_vrf_lookup_by_id(vr0, 6), nullptr);
    EXPECT_EQ(red->vrf_id, 0xffffu);

    // Fibs are one table for the whole context.
    EXPECT_EQ(kva_vrf_set_fib_id(def, 0), 0);
    EXPECT_EQ(kva_vrf_lookup_by_fib_id(lg, 0), def);
    // Fib 0 is held by the default VRF of router 0, so blue in router 2 is refused and keeps 0xff.
    EXPECT_EQ(kva_vrf_set_fib_id(blue, 0), LIB_ERR_FAILURE);
    EXPECT_EQ(blue->fib_id, 0xff);
    EXPECT_EQ(kva_vrf_set_fib_id(blue, KVA_FIB_ID_MAX + 1), LIB_ERR_FAILURE);
    EXPECT_EQ(kva_vrf_set_fib_id(blue, KVA_FIB_ID_MAX), 0);
    // Moving from KVA_FIB_ID_MAX to 3 frees the old fib slot; deleting blue then frees both fib 3
    // and number 6 in router 2.
    EXPECT_EQ(kva_vrf_set_fib_id(blue, 3), 0);
    EXPECT_EQ(kva_vrf_lookup_by_fib_id(lg, KVA_FIB_ID_MAX), nullptr);
    EXPECT_EQ(kva_vrf_lookup_by_fib_id(lg, 3), blue);
    kva_vrf_delete(blue);
    EXPECT_EQ(kva_vrf_lookup_by_fib_id(lg, 3), nullptr);
    EXPECT_EQ(kva_vrf_lookup_by_id(vr2, 6), nullptr);
    EXPECT_EQ(kva_vrf_set_fib_id(def, KVA_FIB_ID_UNSET), 0);
    EXPECT_EQ(kva_vrf_lookup_by_fib_id(lg, 0), nullptr);
}

// Deleted records are numbered apart from live routers: "gone" takes 0 although live router 0
// exists, and "other" takes 1. Such a record has a host but no VRFs, and live lookup does not see
// it.
TEST_F(VrTest, DeletedRecordsAreBareAndFoundByName) {
    kva_vr *d = kva_vr_deleted_get_by_name(lg, "gone");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, 0u);
    ASSERT_NE(d->host, nullptr);
    EXPECT_EQ(d->vrf_list, nullptr);
    EXPECT_EQ(kva_vr_deleted_lookup_by_name(lg, "gone"), d);
    EXPECT_EQ(kva_vr_deleted_get_by_name(lg, "gone"), d);
    EXPECT_EQ(kva_vr_deleted_get_by_name(lg, "other")->id, 1u);
    EXPECT_EQ(kva_vr_lookup_by_name(lg, "gone"), nullptr);
}

TEST_F(VrTest, FullDeleteRemovesTheConfigurationWithoutFollowingLinks) {
    // This test needs the sandbox because it makes directories, files and a symlink under /tmp.
    TEST_REQUIRE_SANDBOX();
    ASSERT_EQ(mkdir("/tmp/cfg", 0755), 0);
    ASSERT_EQ(mkdir("/tmp/outside", 0755), 0);
    FILE *f = std::fopen("/tmp/outside/keep", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The context's working directory decides where the router's configuration lives. It is freed
    // with its own call and replaced using the matching memory type.
    kva_cwd_free(lg->cwd);
    lg->cwd = mfh_strdup(MTYPE_LIB_CWD, "/tmp/cfg");

    kva_vr *red = kva_vr_get_by_name(lg, "red");
    ASSERT_EQ(mkdir("/tmp/cfg/red", 0755), 0);
    ASSERT_EQ(mkdir("/tmp/cfg/red/sub", 0755), 0);
    for (const char *p : {"/tmp/cfg/red/a.conf", "/tmp/cfg/red/sub/b", "/tmp/cfg/red.conf"}) {
        FILE *g = std::fopen(p, "w");
        ASSERT_NE(g, nullptr) << p;
        std::fclose(g);
    }
    // The link inside the router's folder points outside it; the file in the target must survive
    // the delete.
    ASSERT_EQ(symlink("/tmp/outside", "/tmp/cfg/red/link"), 0);
    red->host->config_file = mfh_strdup(MTYPE_HOST_CONFIG_PATH, "/tmp/cfg/red.conf");
    // The full delete (1) removes configuration only when this flag is set. It takes the router's
    // folder, the folder's contents and the config file, and drops the router from the table.
    red->flags |= KVA_VR_FLAG_CONFIG_REMOVE;

    kva_vr_delete(red, 1);
    struct stat st {};
    EXPECT_NE(stat("/tmp/cfg/red", &st), 0);
    EXPECT_NE(stat("/tmp/cfg/red.conf", &st), 0);
    EXPECT_EQ(stat("/tmp/outside/keep", &st), 0);
    EXPECT_EQ(kva_vr_lookup_by_name(lg, "red"), nullptr);
}

}  // namespace
