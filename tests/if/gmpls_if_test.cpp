/*
 * Tests the per-router GMPLS container and the helpers beside it. The container is created by
 * gmpls_if_get, and the tests check its links to its router and VRF and the global
 * lg->gmpls_if_pvr. They also check what happens to it when its router is deleted or replaced, and
 * the gindex tree of interfaces it keeps. The SRLG lists are vectors of separately allocated
 * uint32 values, and the text functions map enumeration values to names. Fixture tests use
 * IfFixture's lg, vr0 and ifm; the GmplsSrlg and GmplsTexts tests stand alone.
 */
#include "lib/if/gmpls_if.h"

#include <gtest/gtest.h>

#include "lib/core/hash.h"
#include "lib/core/vector.h"
#include "lib/if/gmpls_cc.h"
#include "lib/if/te_link.h"
#include "tests/if/if_fixture.h"

namespace {

using Gmpls = IfFixture;

// lookup returns null before the first get, so gmpls_if_get is what creates the container. Later
// gets return the same one.
TEST_F(Gmpls, RouterZerosContainerIsOneAndTheSame) {
    EXPECT_EQ(gmpls_if_lookup(lg, 0), nullptr);
    gmpls_if *g = gmpls_if_get(lg, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(gmpls_if_get(lg, 0), g);
    EXPECT_EQ(gmpls_if_lookup(lg, 0), g);
    EXPECT_EQ(g->vr, vr0);
    EXPECT_EQ(g->vrf, nullptr);  // the default VRF has no number yet
    EXPECT_EQ(vr0->ifm.gmpls_if, g);
    EXPECT_EQ(vr0->gmpls_if, g);
    EXPECT_EQ(lg->gmpls_if_pvr, g);
    kva_vrf *def = kva_vrf_lookup_by_name(vr0, nullptr);
    // Once the default VRF has number 0, get returns the same container with vrf now set. The link
    // to the VRF is filled in after creation, not only at it.
    ASSERT_EQ(kva_vrf_set_id(def, 0), 0);
    EXPECT_EQ(gmpls_if_get(lg, 0)->vrf, def);
    // get does not create routers: with no router 9 there is no container.
    EXPECT_EQ(gmpls_if_get(lg, 9), nullptr);
    EXPECT_EQ(g->dl_hash->size, 1024u);
    // set_hook accepts kind 11 and returns 0 for 12.
    EXPECT_EQ(gmpls_if_set_hook(g, 11, nullptr), 1);
    EXPECT_EQ(gmpls_if_set_hook(g, 12, nullptr), 0);
}

TEST_F(Gmpls, AContainerGoesWithItsRouter) {
    kva_vr *vr5 = kva_vr_get_by_id(lg, 5);
    gmpls_if *g5 = gmpls_if_get(lg, 5);
    ASSERT_NE(g5, nullptr);
    EXPECT_EQ(vr5->gmpls_if, g5);
    // Router 5's container is not router 0's, so the global pointer stays null.
    EXPECT_EQ(lg->gmpls_if_pvr, nullptr);
    EXPECT_NE(gmpls_if_get(lg, 0), g5);
    interface *a = add("a", 5);
    if_vr_bind(&vr5->ifm, 5);
    if_add_by_gindex(g5, a);
    // Deleting router 5 frees its container. The interface it held moves to router 0.
    kva_vr_delete(vr5, 1);
    EXPECT_EQ(gmpls_if_lookup(lg, 5), nullptr);
    // The interface went to router 0 and out of the freed tree with it.
    EXPECT_EQ(a->vr, vr0);
}

TEST_F(Gmpls, ReplacingRouterZeroLeavesNoStaleContainer) {
    gmpls_if *old = gmpls_if_get(lg, 0);
    ASSERT_NE(old, nullptr);
    kva_vr *red = kva_vr_get_by_name(lg, "red");
    ASSERT_NE(red, nullptr);
    gmpls_if *reds = gmpls_if_get(lg, red->id);
    // Renumbering "red" to 0 replaces router 0. The global pointer is cleared rather than left on
    // router 0's old container.
    ASSERT_EQ(kva_vr_update_by_name(lg, "red", 0), red);
    EXPECT_EQ(lg->gmpls_if_pvr, nullptr);
    // The next get for 0 returns red's container and stores it in the global pointer again.
    EXPECT_EQ(gmpls_if_get(lg, 0), reds);
    EXPECT_EQ(lg->gmpls_if_pvr, reds);
    EXPECT_EQ(reds->vr, red);
}

TEST_F(Gmpls, GindexTree) {
    gmpls_if *g = gmpls_if_get(lg, 0);
    interface *a = ifg_get_by_name(ifm, "a");
    interface *b = ifg_get_by_name(ifm, "b");
    interface *c = ifg_get_by_name(ifm, "c");
    a->gindex = 7;
    b->gindex = 0x80000000u;
    c->gindex = 7;
    EXPECT_EQ(if_add_by_gindex(g, a), 0);
    EXPECT_EQ(if_add_by_gindex(g, b), 0);
    // Adding a again leaves one entry for gindex 7, so the count stays 2.
    EXPECT_EQ(if_add_by_gindex(g, a), 0);
    EXPECT_EQ(g->gindex_tree.count, 2);
    EXPECT_EQ(if_lookup_by_gindex(g, 7), a);
    EXPECT_EQ(if_lookup_by_gindex(g, 0x80000000u), b);
    EXPECT_EQ(if_lookup_by_gindex(g, 8), nullptr);
    // The same gindex again: the newcomer takes the place.
    EXPECT_EQ(if_add_by_gindex(g, c), 0);
    EXPECT_EQ(if_lookup_by_gindex(g, 7), c);
    EXPECT_EQ(g->gindex_tree.count, 2);
    // Removing the one that lost its place takes nothing from the holder.
    if_del_by_gindex(g, a);
    // The tree is keyed by gindex, so removing a could have removed c. The lookup shows that only
    // the entry holding a itself is removed.
    EXPECT_EQ(if_lookup_by_gindex(g, 7), c);
    // A gindex changed while in the tree: still found for removal.
    b->gindex = 1;
    // Removal finds b even though its gindex was changed from the value it was filed under.
    if_del_by_gindex(g, b);
    EXPECT_EQ(g->gindex_tree.count, 1);
    if_del_by_gindex(g, c);
    EXPECT_EQ(g->gindex_tree.count, 0);
    // A null container gives -1.
    EXPECT_EQ(if_add_by_gindex(nullptr, a), -1);

    // A null interface sorts before any interface, and two nulls are equal.
    EXPECT_LT(gmpls_if_gindex_cmp(nullptr, a), 0);
    EXPECT_GT(gmpls_if_gindex_cmp(a, nullptr), 0);
    EXPECT_EQ(gmpls_if_gindex_cmp(nullptr, nullptr), 0);
    EXPECT_GT(gmpls_if_gindex_cmp(a, b), 0);  // 7 > 1
    b->gindex = 0x80000000u;
    EXPECT_GT(gmpls_if_gindex_cmp(b, a), 0);  // unsigned
    EXPECT_EQ(gmpls_if_gindex_cmp(a, c), 0);
}

TEST_F(Gmpls, IndexedInterfacesEnterRouterZerosTreeAndLeaveOnlyThemselves) {
    // Every new interface has gindex 0: each one indexed takes the place.
    interface *a = add("a", 1);
    gmpls_if *g = gmpls_if_lookup(lg, 0);
    ASSERT_NE(g, nullptr);
    // Each new interface has gindex 0, so each one added replaces the previous holder of key 0.
    EXPECT_EQ(if_lookup_by_gindex(g, 0), a);
    interface *b = add("b", 2);
    EXPECT_EQ(if_lookup_by_gindex(g, 0), b);
    // a goes, by interface and by index: b keeps its place.
    ifg_table_delete(ifm, 1);
    // Removing a by index and then by interface both leave b in the tree.
    EXPECT_EQ(if_lookup_by_gindex(g, 0), b);
    if_delete(ifm, a);
    EXPECT_EQ(if_lookup_by_gindex(g, 0), b);
    interface *t11 = ifg_get_by_name(ifm, "t11");
    // An interface of type IF_TYPE_NO_GINDEX that gets an ifindex does not enter the tree, and b
    // keeps key 0.
    t11->type = IF_TYPE_NO_GINDEX;
    if_set_ifindex(ifm, t11, 3);
    EXPECT_EQ(if_lookup_by_gindex(g, 0), b);
    if_delete(ifm, b);
    // Deleting b empties the tree, so a deleted interface takes its own entry with it.
    EXPECT_EQ(g->gindex_tree.count, 0);
}

// A list holding the values in slot order (0: an empty slot).
vector *srlg_of(std::initializer_list<uint32_t> values) {
    vector *list = gmpls_srlg_new(8);
    uint32_t slot = 0;
    for (uint32_t v : values) {
        if (v != 0) {
            // Each value has its own allocation; gmpls_srlg_free is expected to release these
            // along with the vector.
            uint32_t *p = gmpls_srlg_data_new();
            *p = v;
            vector_set_index(list, slot, p);
        }
        slot++;
    }
    return list;
}

TEST(GmplsSrlg, AddDeleteAndCount) {
    vector *list = gmpls_srlg_new(8);
    // add returns 1 for a new value and 0 for a duplicate. delete returns 1 when it removes a
    // value and 0 when the value is absent.
    EXPECT_EQ(gmpls_srlg_add(list, 7), 1);
    EXPECT_EQ(gmpls_srlg_add(list, 9), 1);
    EXPECT_EQ(gmpls_srlg_add(list, 7), 0);
    EXPECT_EQ(vector_count(list), 2u);
    EXPECT_EQ(gmpls_srlg_delete(list, 7), 1);
    EXPECT_EQ(gmpls_srlg_delete(list, 7), 0);
    // The freed first slot is taken again.
    EXPECT_EQ(gmpls_srlg_add(list, 11), 1);
    EXPECT_EQ(*static_cast<uint32_t *>(vector_lookup_index(list, 0)), 11u);
    // delete_all returns how many values it removed, here 9 and 11.
    EXPECT_EQ(gmpls_srlg_delete_all(list), 2u);
    EXPECT_EQ(vector_count(list), 0u);
    gmpls_srlg_free(list);
}

TEST(GmplsSrlg, CompareBySlot) {
    struct Case {
        std::initializer_list<uint32_t> a, b;
        int differ;
    } cases[] = {
        {{1, 2}, {2, 1}, 1}, {{1, 2}, {1, 2}, 0},
        {{1, 2}, {1}, 1},    {{1, 0, 3}, {0, 2, 3}, 0},  // empty slots are not compared
        {{}, {}, 0},
    };
    for (const Case &c : cases) {
        vector *a = srlg_of(c.a);
        vector *b = srlg_of(c.b);
        // The result is 1 when the lists differ and 0 when they match, not a sign for ordering.
        // {1,2} against {2,1} differs, so values are compared slot by slot, not as sets.
        EXPECT_EQ(gmpls_srlg_cmp(a, b), c.differ);
        gmpls_srlg_free(a);
        gmpls_srlg_free(b);
    }
}

TEST(GmplsSrlg, CopyKeepsEqualCountsAndCopiesTheRest) {
    vector *dst = srlg_of({1, 2});
    vector *src = srlg_of({3, 4});
    // Both lists hold two values, so copy returns dst unchanged, and slot 0 still holds 1, not 3.
    EXPECT_EQ(gmpls_srlg_copy(dst, src), dst);
    EXPECT_EQ(*static_cast<uint32_t *>(vector_lookup_index(dst, 0)), 1u);
    gmpls_srlg_free(src);

    src = srlg_of({0, 5, 0, 6, 7});
    vector *copy = gmpls_srlg_copy(dst, src);  // dst is freed
    // With unequal counts, copy returns a new list that matches src slot by slot, keeping slot 0
    // empty.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(gmpls_srlg_cmp(copy, src), 0);
    EXPECT_EQ(vector_lookup_index(copy, 0), nullptr);
    // The copied slots point at new allocations, not at src's, so freeing src leaves the copy
    // valid.
    EXPECT_NE(vector_lookup_index(copy, 1), vector_lookup_index(src, 1));
    // An empty destination goes too: the caller holds only the copy.
    vector *empty = gmpls_srlg_new(8);
    // An empty destination also differs in count from the source. copy frees it and returns a new
    // list, so only again is freed afterwards.
    vector *again = gmpls_srlg_copy(empty, copy);
    EXPECT_EQ(gmpls_srlg_cmp(again, src), 0);
    gmpls_srlg_free(again);
    gmpls_srlg_free(copy);
    gmpls_srlg_free(src);
}

TEST(GmplsTexts, EnumerationTexts) {
    struct Case {
        const char *(*fn)(uint8_t);
        uint8_t value;
        const char *text;
    } cases[] = {
        {gmpls_if_type_to_str, 0, "Unknow"},
        {gmpls_if_type_to_str, 1, "Data-Control"},
        {gmpls_if_type_to_str, 3, "Control"},
        {gmpls_if_type_to_str, 4, "N/A"},
        {gmpls_protection_to_str, 16, "Dedicated 1+1"},
        {gmpls_protection_to_str, 32, "Enhanced"},
        {gmpls_protection_to_str, 3, "Unknown"},
        {gmpls_switching_cap_to_str, 1, "Packet-Switch Capable-1 (PSC-1)"},
        {gmpls_switching_cap_to_str, 40, "PBB-TE Capable"},
        {gmpls_switching_cap_to_str, 100, "Time-Division-Multiplex Capable (TDM)"},
        {gmpls_switching_cap_to_str, 200, "Fiber-Switch Capable (FSC)"},
        {gmpls_switching_cap_to_str, 5, "Unknown"},
        {gmpls_encoding_to_str, 5, "SDH ITU-T G.707 / SONET ANSI T1.105"},
        {gmpls_encoding_to_str, 11, "FiberChannel"},
        {gmpls_encoding_to_str, 4, "Unknown"},
        {gmpls_tdm_indication_to_str, 0, "Standard"},
        {gmpls_tdm_indication_to_str, 1, "Arbitrary"},
        {gmpls_tdm_indication_to_str, 2, "Unknown"},
        {gmpls_status_to_str, 1, "Status UP"},
        {gmpls_status_to_str, 0, "Status DOWN"},
        {gmpls_bc_model_to_str, 0, "Max Alloc Model"},
        {gmpls_bc_model_to_str, 1, "Russian Doll   "},
        {gmpls_bc_model_to_str, 2, "MAx Alloc Resv "},
    };
    // The value is streamed into the failure message, so a failing row can be told apart from the
    // others.
    for (const Case &c : cases) {
        EXPECT_STREQ(c.fn(c.value), c.text) << int(c.value);
    }
    // check_value_one returns 0 for 1 and -1 for 0.
    EXPECT_EQ(gmpls_check_value_one(1), 0);
    EXPECT_EQ(gmpls_check_value_one(0), -1);
}

TEST_F(Gmpls, IdentifierUnusedSeesChannelsTeLinksAndDataLinks) {
    gmpls_if *g = gmpls_if_get(lg, 0);
    const uint32_t ten_0_0_1 = 0x0a000001;
    EXPECT_EQ(gmpls_if_identifier_unused(g, ten_0_0_1), 1);
    // 0 is never reported unused, and a null container also gives 0, not 1.
    EXPECT_EQ(gmpls_if_identifier_unused(g, 0), 0);
    EXPECT_EQ(gmpls_if_identifier_unused(nullptr, 5), 0);

    data_link *dl = data_link_get(0, lg, 1, "dl", nullptr, 1);
    dl->id_type = GMPLS_ID_IPV4;
    // The data link stores its identifier in network order, while the check takes the host-order
    // value and still finds it.
    dl->identifier = htonl(ten_0_0_1);
    EXPECT_EQ(gmpls_if_identifier_unused(g, ten_0_0_1), 0);

    int created = 0;
    te_link *te = te_link_get(0, lg, 2, "te", &created);
    te->local_id.type = GMPLS_ID_UNNUMBERED;
    te->local_id.value = 33;
    // A TE link with an unnumbered local id counts by its value, 33.
    EXPECT_EQ(gmpls_if_identifier_unused(g, 33), 0);

    gmpls_control_channel *cc = gmpls_control_channel_create(g, "cc", 3);
    ASSERT_NE(cc, nullptr);
    cc->identifier = 44;
    // An indexed channel's identifier counts, and the next value, 45, is still free.
    EXPECT_EQ(gmpls_if_identifier_unused(g, 44), 0);
    EXPECT_EQ(gmpls_if_identifier_unused(g, 45), 1);
}

}  // namespace
