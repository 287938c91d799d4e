#include "lib/if/gmpls_if.h"

#include <gtest/gtest.h>

#include "lib/core/hash.h"
#include "tests/if/if_fixture.h"

namespace {

using Gmpls = IfFixture;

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
    ASSERT_EQ(kva_vrf_set_id(def, 0), 0);
    EXPECT_EQ(gmpls_if_get(lg, 0)->vrf, def);
    EXPECT_EQ(gmpls_if_get(lg, 9), nullptr);
    EXPECT_EQ(g->dl_hash->size, 1024u);
    EXPECT_EQ(gmpls_if_set_hook(g, 11, nullptr), 1);
    EXPECT_EQ(gmpls_if_set_hook(g, 12, nullptr), 0);
}

TEST_F(Gmpls, AContainerGoesWithItsRouter) {
    kva_vr *vr5 = kva_vr_get_by_id(lg, 5);
    gmpls_if *g5 = gmpls_if_get(lg, 5);
    ASSERT_NE(g5, nullptr);
    EXPECT_EQ(vr5->gmpls_if, g5);
    EXPECT_EQ(lg->gmpls_if_pvr, nullptr);
    EXPECT_NE(gmpls_if_get(lg, 0), g5);
    interface *a = add("a", 5);
    if_vr_bind(&vr5->ifm, 5);
    if_add_by_gindex(g5, a);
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
    ASSERT_EQ(kva_vr_update_by_name(lg, "red", 0), red);
    EXPECT_EQ(lg->gmpls_if_pvr, nullptr);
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
    EXPECT_EQ(if_lookup_by_gindex(g, 7), c);
    // A gindex changed while in the tree: still found for removal.
    b->gindex = 1;
    if_del_by_gindex(g, b);
    EXPECT_EQ(g->gindex_tree.count, 1);
    if_del_by_gindex(g, c);
    EXPECT_EQ(g->gindex_tree.count, 0);
    EXPECT_EQ(if_add_by_gindex(nullptr, a), -1);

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
    EXPECT_EQ(if_lookup_by_gindex(g, 0), a);
    interface *b = add("b", 2);
    EXPECT_EQ(if_lookup_by_gindex(g, 0), b);
    // a goes, by interface and by index: b keeps its place.
    ifg_table_delete(ifm, 1);
    EXPECT_EQ(if_lookup_by_gindex(g, 0), b);
    if_delete(ifm, a);
    EXPECT_EQ(if_lookup_by_gindex(g, 0), b);
    interface *t11 = ifg_get_by_name(ifm, "t11");
    t11->type = IF_TYPE_NO_GINDEX;
    if_set_ifindex(ifm, t11, 3);
    EXPECT_EQ(if_lookup_by_gindex(g, 0), b);
    if_delete(ifm, b);
    EXPECT_EQ(g->gindex_tree.count, 0);
}

}  // namespace
