/*
 * Checks the data-link and TE-link records of a router's GMPLS container. It covers creation and
 * lookup by index and by name, refusal of clashing requests, and the two index orders. It covers
 * TE-link membership, with the member-up flag and state following the members. It also covers
 * attribute and bandwidth derivation from member interfaces, cleaning and deletion, teardown with
 * the router or with an interface, and admin-group matching. IfFixture supplies ifm, lg and
 * router(). SetUp takes router 0's container g, against which the lookups are checked.
 */
#include "lib/if/te_link.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/core/hash.h"
#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/if/gmpls_cc.h"
#include "tests/if/if_fixture.h"

namespace {

class TeLinks : public IfFixture {
  protected:
    // An ASSERT failure here keeps the test body from running without a container.
    void SetUp() override {
        IfFixture::SetUp();
        g = gmpls_if_get(lg, 0);
        ASSERT_NE(g, nullptr);
    }

    // A running interface carrying one data link, with TE attributes.
    interface *te_iface(const char *name, uint32_t mtu, uint32_t prop2 = 5) {
        interface *ifp = ifg_get_by_name(ifm, name);
        ifp->flags = IF_FLAG_UP | IF_FLAG_RUNNING;
        ifp->data_link_count = 1;
        ifp->te_prop1 = 100;
        ifp->te_prop2 = prop2;
        ifp->te_prop3 = 1;
        ifp->mtu = mtu;
        ifp->bandwidth = 1000;
        return ifp;
    }

    // A data link on ifp, enabled by its owner and so up.
    data_link *up_link(uint32_t index, const char *name, interface *ifp) {
        // The enabled flag is followed by data_link_state_update, which recomputes the state from
        // the flags and the interface.
        data_link *dl = data_link_get(0, lg, index, name, ifp, 0);
        EXPECT_NE(dl, nullptr) << name;
        dl->flags |= DATA_LINK_FLAG_ENABLED;
        data_link_state_update(dl);
        return dl;
    }

    // The owner enables or disables a data link; its state follows.
    static void set_enabled(data_link *dl, bool on) {
        if (on) {
            dl->flags |= DATA_LINK_FLAG_ENABLED;
        } else {
            // The complement is cast back to 16 bits before it masks the flags.
            dl->flags &= static_cast<uint16_t>(~DATA_LINK_FLAG_ENABLED);
        }
        data_link_state_update(dl);
    }

    gmpls_if *g = nullptr;
};

TEST_F(TeLinks, DataLinkGoesUpOnlyWhenRunningAndEnabled) {
    interface *a = te_iface("a", 1500);
    a->flags = IF_FLAG_UP;  // not running yet
    data_link *dl = data_link_get(0, lg, 4, "dl-a", a, 0);
    ASSERT_NE(dl, nullptr);
    // The link is bound to router 0's container, found by both keys, and tied to its interface
    // both ways. It has a block and no flags yet.
    EXPECT_EQ(dl->gmpls_if, g);
    EXPECT_EQ(data_link_lookup_by_index(g, 4), dl);
    EXPECT_EQ(data_link_lookup_by_name(g, "dl-a"), dl);
    EXPECT_EQ(dl->ifp, a);
    EXPECT_EQ(a->data_link, dl);
    ASSERT_NE(dl->bw, nullptr);
    EXPECT_EQ(dl->flags, 0);

    // Enabled, but on an interface that is only up, the state stays 0.
    dl->flags |= DATA_LINK_FLAG_ENABLED;
    data_link_state_update(dl);
    EXPECT_EQ(dl->state, 0);  // enabled, but the interface is not running

    a->flags |= IF_FLAG_RUNNING;
    // The same name again with index 0 is the existing, already indexed link.
    EXPECT_EQ(data_link_get(0, lg, 0, "dl-a", a, 0), nullptr);
    // Besides the interface running, the data link's own running flag is set before the update
    // raises it.
    dl->flags |= DATA_LINK_FLAG_RUNNING;
    data_link_state_update(dl);
    EXPECT_EQ(dl->state, 1);
    EXPECT_TRUE(dl->flags & DATA_LINK_FLAG_UP);
    EXPECT_EQ(dl->bw->v[TE_BW_MAX_BW], 1000.0f);  // derived on the way up

    // Clearing the enabled flag alone brings the link down and clears its up flag.
    dl->flags &= static_cast<uint16_t>(~DATA_LINK_FLAG_ENABLED);
    data_link_state_update(dl);
    EXPECT_EQ(dl->state, 0);
    EXPECT_FALSE(dl->flags & DATA_LINK_FLAG_UP);

    // Deletion removes the link from both lookups and clears the interface's pointer. A null link
    // is refused with -1.
    EXPECT_EQ(data_link_delete(dl), 0);
    EXPECT_EQ(data_link_lookup_by_name(g, "dl-a"), nullptr);
    EXPECT_EQ(data_link_lookup_by_index(g, 4), nullptr);
    EXPECT_EQ(a->data_link, nullptr);
    EXPECT_EQ(data_link_delete(nullptr), -1);
}

TEST_F(TeLinks, DataLinkGetRefusesClashesAndChangesNothing) {
    interface *a = te_iface("a", 1500);
    interface *b = te_iface("b", 1500);
    // Created unindexed (and without a block): indexed on a later get.
    data_link *dl = data_link_get(0, lg, 0, "link", nullptr, 1);
    ASSERT_NE(dl, nullptr);
    EXPECT_EQ(dl->bw, nullptr);
    EXPECT_EQ(data_link_lookup_by_index(g, 0), nullptr);
    // A later get with index 7 and interface a indexes and binds the same record instead of making
    // a new one.
    EXPECT_EQ(data_link_get(0, lg, 7, "link", a, 1), dl);
    EXPECT_EQ(data_link_lookup_by_index(g, 7), dl);
    EXPECT_EQ(dl->ifp, a);

    data_link *other = data_link_get(0, lg, 0, "other", b, 0);
    ASSERT_NE(other, nullptr);
    // Each request clashes in one way: a name already indexed asking for another index, an index
    // held by another name, a name bound to b asked with a, and router 9, which has no container.
    // Each returns null.
    struct Case {
        const char *what;
        uint32_t index;
        const char *name;
        interface *ifp;
    } cases[] = {
        {"indexed name", 9, "link", a},
        {"index held by another", 7, "other", b},
        {"bound to another interface", 8, "other", a},
        {"unknown router", 0, "x", a},
    };
    for (const Case &c : cases) {
        uint32_t vr = std::string(c.what) == "unknown router" ? 9 : 0;
        EXPECT_EQ(data_link_get(vr, lg, c.index, c.name, c.ifp, 0), nullptr) << c.what;
    }
    // The refusals changed nothing: other keeps index 0 and interface b, 7 still finds dl, and 8
    // was never taken.
    EXPECT_EQ(other->index, 0u);
    EXPECT_EQ(other->ifp, b);
    EXPECT_EQ(data_link_lookup_by_index(g, 7), dl);
    EXPECT_EQ(data_link_lookup_by_index(g, 8), nullptr);

    // Names are keyed by their first 20 characters.
    data_link *longer = data_link_get(0, lg, 0, "abcdefghijklmnopqrstuvwxyz", nullptr, 0);
    ASSERT_NE(longer, nullptr);
    EXPECT_STREQ(longer->name, "abcdefghijklmnopqrst");
    // A lookup also compares only the first 20 characters, so a longer name sharing them finds the
    // record.
    EXPECT_EQ(data_link_lookup_by_name(g, "abcdefghijklmnopqrstXYZ"), longer);
}

TEST_F(TeLinks, IndexOrdersCompareBytesAndSignedMembers) {
    data_link x{};
    data_link y{};
    x.index = 0x100;  // bytes 00 01 00 00
    y.index = 0x2;    // bytes 02 00 00 00
    // data_link_index_cmp orders by the stored bytes: the first bytes, 00 against 02, decide, so
    // 0x100 sorts before 0x2. A null record sorts first.
    EXPECT_LT(data_link_index_cmp(&x, &y), 0);
    EXPECT_LT(data_link_index_cmp(nullptr, &y), 0);
    // tel_data_link_cmp compares the indexes as signed, so 0x80000000 is negative and sorts below
    // 0x100. A null record again sorts first.
    y.index = 0x80000000u;
    EXPECT_GT(tel_data_link_cmp(&x, &y), 0);  // a negative index is less
    EXPECT_LT(tel_data_link_cmp(nullptr, &x), 0);
}

TEST_F(TeLinks, TeLinkGetIndexesOnceAndKeepsIndexZeroOutOfTheTree) {
    int created = -1;
    // With index 0 the name is hashed but no tree node is made, and the SRLG vector is allocated.
    te_link *te = te_link_get(0, lg, 0, "te1", &created);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(te_link_lookup_by_name(g, "te1"), te);
    EXPECT_EQ(g->te_tree.count, 0);
    ASSERT_NE(te->srlg, nullptr);

    // The same name with index 3 indexes the existing record, so created is 0. Once the record is
    // indexed, its index cannot move to 4.
    EXPECT_EQ(te_link_get(0, lg, 3, "te1", &created), te);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(te_link_lookup_by_index(g, 3), te);
    EXPECT_EQ(te_link_get(0, lg, 4, "te1", &created), nullptr);
    // Index 3 is taken: a new name asking for it is refused.
    EXPECT_EQ(te_link_get(0, lg, 3, "te2", &created), nullptr);
    EXPECT_EQ(te_link_lookup_by_name(g, "te2"), nullptr);
    // Router 9 has no container.
    EXPECT_EQ(te_link_get(9, lg, 0, "te3", &created), nullptr);

    // A new hash holds none of the old names.
    te_link_hash_reset(g);
    EXPECT_EQ(te_link_lookup_by_name(g, "te1"), nullptr);
    // Adding the record back restores the name lookup. A null container is refused.
    EXPECT_EQ(te_link_add_to_hash(g, te), 0);
    EXPECT_EQ(te_link_lookup_by_name(g, "te1"), te);
    EXPECT_EQ(te_link_remove_from_hash(nullptr, te), -1);
}

TEST_F(TeLinks, FirstUpMemberRaisesTheLinkAndTheLastTakesItDown) {
    interface *a = te_iface("a", 1500);
    data_link *dl = up_link(1, "dl1", a);
    // down has no interface and was never enabled, so joining it leaves the member-up flag clear.
    data_link *down = data_link_get(0, lg, 2, "dl2", nullptr, 0);
    int created = 0;
    te_link *te = te_link_get(0, lg, 10, "te", &created);
    te->flags |= TE_LINK_FLAG_MOD2 | TE_LINK_FLAG_MOD4;

    EXPECT_EQ(te_link_add_data_link(te, down), 0);
    EXPECT_EQ(te->flags & TE_LINK_FLAG_MEMBER_UP, 0);
    // The up member makes up_count 1 of member_count 2, sets member-up and state 1, and records
    // the TE link in the member.
    EXPECT_EQ(te_link_add_data_link(te, dl), 0);
    EXPECT_EQ(te->up_count, 1);
    EXPECT_EQ(te->member_count, 2);
    EXPECT_TRUE(te->flags & TE_LINK_FLAG_MEMBER_UP);
    EXPECT_EQ(te->state, 1);
    EXPECT_EQ(dl->te_link, te);
    EXPECT_EQ(te_link_lookup_data_link(te, 1), dl);

    // Joining twice, or a second link of the same index: refused.
    EXPECT_EQ(te_link_add_data_link(te, dl), -1);
    data_link twin{};
    twin.index = 1;
    // twin shares dl's index 1, so it is refused as a second member, and since it is not a member
    // it cannot be deleted.
    EXPECT_EQ(te_link_add_data_link(te, &twin), -1);
    EXPECT_EQ(te_link_delete_data_link(te, &twin), -1);

    // Removing the only up member clears its back pointer, drops both counts and takes the link
    // down, though the down member remains.
    EXPECT_EQ(te_link_delete_data_link(te, dl), 0);
    EXPECT_EQ(dl->te_link, nullptr);
    EXPECT_EQ(te->up_count, 0);
    EXPECT_EQ(te->member_count, 1);
    EXPECT_EQ(te->flags & TE_LINK_FLAG_MEMBER_UP, 0);
    EXPECT_EQ(te->state, 0);
}

// The member-up flag follows its members' state whether they come up
// before or after they join, and only the last one down clears it.
TEST_F(TeLinks, MembersComingUpOrDownAfterJoiningMoveTheLink) {
    for (bool up_first : {false, true}) {
        SCOPED_TRACE(up_first ? "up, then joins" : "joins, then up");
        // Each round uses its own names and indexes: 1, 2 and 10, or 3, 4 and 11. The first
        // round's records stay in the container, and a clashing get would be refused.
        std::string suffix = up_first ? "u" : "j";
        interface *a = te_iface(("a" + suffix).c_str(), 1500);
        interface *b = te_iface(("b" + suffix).c_str(), 1500);
        data_link *da = data_link_get(0, lg, up_first ? 1 : 3, ("da" + suffix).c_str(), a, 0);
        data_link *db = data_link_get(0, lg, up_first ? 2 : 4, ("db" + suffix).c_str(), b, 0);
        ASSERT_NE(da, nullptr);
        ASSERT_NE(db, nullptr);
        int created = 0;
        te_link *te = te_link_get(0, lg, up_first ? 10 : 11, ("te" + suffix).c_str(), &created);
        ASSERT_NE(te, nullptr);
        te->flags |= TE_LINK_FLAG_MOD2 | TE_LINK_FLAG_MOD4;
        if (up_first) {
            set_enabled(da, true);
            set_enabled(db, true);
        }
        ASSERT_EQ(te_link_add_data_link(te, da), 0);
        ASSERT_EQ(te_link_add_data_link(te, db), 0);
        if (!up_first) {
            EXPECT_EQ(te->flags & TE_LINK_FLAG_MEMBER_UP, 0);
            EXPECT_EQ(te->state, 0);
            set_enabled(da, true);
            set_enabled(db, true);
        }
        EXPECT_TRUE(te->flags & TE_LINK_FLAG_MEMBER_UP);
        EXPECT_EQ(te->state, 1);

        // With one member down of two, the link stays up. Only the second member going down takes
        // it down, and either member coming back raises it again.
        set_enabled(da, false);  // db is still up
        EXPECT_TRUE(te->flags & TE_LINK_FLAG_MEMBER_UP);
        EXPECT_EQ(te->state, 1);
        set_enabled(db, false);
        EXPECT_EQ(te->flags & TE_LINK_FLAG_MEMBER_UP, 0);
        EXPECT_EQ(te->state, 0);
        set_enabled(db, true);
        EXPECT_TRUE(te->flags & TE_LINK_FLAG_MEMBER_UP);
        EXPECT_EQ(te->state, 1);
    }
}

// A member that went down while it belonged to the link counts as down
// when another joins or leaves.
TEST_F(TeLinks, JoiningAndLeavingCountMembersThatWentDownMeanwhile) {
    interface *a = te_iface("a", 1500);
    interface *b = te_iface("b", 1500);
    data_link *da = up_link(1, "da", a);
    int created = 0;
    te_link *te = te_link_get(0, lg, 10, "te", &created);
    te->flags |= TE_LINK_FLAG_MOD2 | TE_LINK_FLAG_MOD4;
    ASSERT_EQ(te_link_add_data_link(te, da), 0);
    // da goes down while it is a member, and the link goes down with it.
    set_enabled(da, false);
    ASSERT_EQ(te->state, 0);

    data_link *db = up_link(2, "db", b);
    // db joins while up and raises the link by itself, because da is still down. When db leaves,
    // nothing up remains.
    ASSERT_EQ(te_link_add_data_link(te, db), 0);
    EXPECT_TRUE(te->flags & TE_LINK_FLAG_MEMBER_UP);
    EXPECT_EQ(te->state, 1);

    ASSERT_EQ(te_link_delete_data_link(te, db), 0);
    EXPECT_EQ(te->flags & TE_LINK_FLAG_MEMBER_UP, 0);
    EXPECT_EQ(te->state, 0);
}

TEST_F(TeLinks, MembersShapeTheLinksAttributes) {
    interface *a = te_iface("a", 1500);
    interface *b = te_iface("b", 1400);
    interface *c = te_iface("c", 1000, 6);  // another te_prop2
    b->te_prop1 = 50;
    int created = 0;
    // Each member is joined first and then the link's properties are updated from it.
    te_link *te = te_link_get(0, lg, 10, "te", &created);
    data_link *da = up_link(1, "da", a);
    data_link *db = up_link(2, "db", b);
    data_link *dc = up_link(3, "dc", c);

    int changed = 0;
    ASSERT_EQ(te_link_add_data_link(te, da), 0);
    // The first member sets mtu 1500 and te_prop2 5 and reports a change.
    EXPECT_EQ(te_link_update_property_dl(te, da, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(te->mtu, 1500u);
    EXPECT_EQ(te->te_prop2, 5u);

    ASSERT_EQ(te_link_add_data_link(te, db), 0);
    changed = 0;
    // b's smaller mtu of 1400 is taken, and its te_prop1 of 50 replaces 100.
    te_link_update_property_dl(te, db, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(te->mtu, 1400u);
    EXPECT_EQ(te->te_prop1, 50u);

    ASSERT_EQ(te_link_add_data_link(te, dc), 0);
    // c's te_prop2 of 6 differs from the link's 5, so c is marked PROP_DIFFER and its mtu of 1000
    // is not taken.
    te_link_update_property_dl(te, dc, &changed);
    EXPECT_TRUE(dc->flags & DATA_LINK_FLAG_PROP_DIFFER);
    EXPECT_EQ(te->mtu, 1400u);
    EXPECT_EQ(te->te_prop2, 5u);

    // The whole link: the members' reports are ORed.
    changed = 0;
    EXPECT_EQ(te_link_property_update(te, &changed), 0);
    EXPECT_EQ(bfd_avl_property_update(db, &changed), 0);
    EXPECT_EQ(te_link_property_update(nullptr, &changed), -1);

    // Without members everything derived goes, the adjacency's word stays.
    te_link *empty = te_link_get(0, lg, 11, "empty", &created);
    empty->mtu = 9000;
    empty->ca_word = 77;
    gmpls_srlg_add(empty->srlg, 5);
    changed = 0;
    // Clearing counts as a change: mtu goes to 0, ca_word stays 77, and the SRLG added is removed.
    EXPECT_EQ(te_link_property_update(empty, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(empty->mtu, 0u);
    EXPECT_EQ(empty->ca_word, 77u);
    EXPECT_EQ(vector_count(empty->srlg), 0u);
}

TEST_F(TeLinks, InterfaceUpdateRederivesTheBlock) {
    interface *a = te_iface("a", 1500);
    interface *b = te_iface("b", 1500);
    data_link *dl = up_link(1, "dl", a);
    int changed = 0;
    int te_changed = 0;
    // A first argument of 0 is refused, and so is an interface other than the link's own.
    EXPECT_EQ(data_link_interface_update(0, dl, a, &changed, &te_changed), -1);
    EXPECT_EQ(data_link_interface_update(1, dl, b, &changed, &te_changed), -1);
    // With one data link on a, the link's share is the whole new 4000.
    a->bandwidth = 4000;
    EXPECT_EQ(data_link_interface_update(1, dl, a, &changed, &te_changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(dl->bw->v[TE_BW_MAX_BW], 4000.0f);
    // A member's TE link follows.
    int created = 0;
    te_link *te = te_link_get(0, lg, 10, "te", &created);
    ASSERT_EQ(te_link_add_data_link(te, dl), 0);
    // Once dl is a member, the same update re-derives the TE link's block to 6000, reports it in
    // te_changed, and carries mtu 1500 from a.
    a->bandwidth = 6000;
    EXPECT_EQ(data_link_interface_update(1, dl, a, &changed, &te_changed), 0);
    EXPECT_EQ(te_changed, 1);
    EXPECT_EQ(te->bw.v[TE_BW_MAX_BW], 6000.0f);
    EXPECT_EQ(te->mtu, 1500u);

    // replace returns the block it removes. The original is put back so the link keeps no pointer
    // to mine, a stack object.
    te_bw_block mine{};
    te_bw_block *old = data_link_bw_block_replace(dl, &mine);
    EXPECT_EQ(dl->bw, &mine);
    EXPECT_EQ(data_link_bw_block_replace(dl, old), &mine);
    // A link without a block refuses a replacement: null comes back and bw stays null.
    data_link *bare = data_link_get(0, lg, 2, "bare", nullptr, 1);
    EXPECT_EQ(data_link_bw_block_replace(bare, &mine), nullptr);
    EXPECT_EQ(bare->bw, nullptr);
}

TEST_F(TeLinks, CleanAndDeleteReturnTheLinkToItsFirstState) {
    interface *a = te_iface("a", 1500);
    data_link *dl = up_link(1, "dl", a);
    int created = 0;
    te_link *te = te_link_get(0, lg, 10, "te", &created);
    // Every flag and several fields are set so that clean's effect on each one shows.
    te->flags = 0x1f;
    te->ca_word = 5;
    te->local_id.type = GMPLS_ID_UNNUMBERED;
    te->local_id.value = 44;
    te->ids[0].value = 45;
    te->ext = mfh_calloc(MTYPE_GMPLS_EXT, 16);
    ASSERT_EQ(te_link_add_data_link(te, dl), 0);

    // Cleaning detaches the member, drops the index and its tree node, frees ext and clears ids.
    // It keeps local_id and ca_word, and leaves only CLEANED, MOD4 and MOD10 in the flags.
    EXPECT_EQ(te_link_clean(te), 0);
    EXPECT_EQ(te->flags, TE_LINK_FLAG_CLEANED | TE_LINK_FLAG_MOD4 | TE_LINK_FLAG_MOD10);
    EXPECT_EQ(dl->te_link, nullptr);
    EXPECT_EQ(te->members.count, 0);
    EXPECT_EQ(te->index, 0u);
    EXPECT_EQ(te->ext, nullptr);
    EXPECT_EQ(te->ids[0].value, 0u);
    EXPECT_EQ(te->local_id.value, 44u);
    EXPECT_EQ(te->ca_word, 5u);
    // The index went: so did the tree's node for it.
    EXPECT_EQ(te_link_lookup_by_index(g, 10), nullptr);
    EXPECT_EQ(g->te_tree.count, 0);

    // The cleaned record is still hashed by name and takes index 12 on a new get.
    ASSERT_EQ(te_link_get(0, lg, 12, "te", &created), te);
    // Delete without free clears local_id and the index, drops MOD10 and keeps the name hashed.
    // Delete with free then removes the name too.
    EXPECT_EQ(te_link_delete(te, 0), 0);
    EXPECT_EQ(te->local_id.value, 0u);
    EXPECT_EQ(te->flags, TE_LINK_FLAG_CLEANED | TE_LINK_FLAG_MOD4);
    EXPECT_EQ(te_link_lookup_by_index(g, 12), nullptr);
    EXPECT_EQ(te_link_lookup_by_name(g, "te"), te);
    // Cleaned, then deleted and freed: nothing is freed twice.
    EXPECT_EQ(te_link_delete(te, 1), 0);
    EXPECT_EQ(te_link_lookup_by_name(g, "te"), nullptr);
    EXPECT_EQ(te_link_delete(nullptr, 1), -1);
}

TEST_F(TeLinks, FreedLinkLeavesItsAdjacency) {
    int created = 0;
    te_link *te = te_link_get(0, lg, 10, "te", &created);
    gmpls_control_adj *ca = gmpls_control_adj_get(g, "adj");
    ASSERT_NE(ca, nullptr);
    ASSERT_EQ(gmpls_control_adj_add_telink(ca, te), 0);
    EXPECT_EQ(te->control_adj, ca);
    // Freeing the TE link removes it from its adjacency, which is left with no TE links.
    EXPECT_EQ(te_link_delete(te, 1), 0);
    EXPECT_EQ(gmpls_control_adj_lookup_telink(ca, te), nullptr);
    EXPECT_EQ(ca->te_links.count, 0u);
}

// What a router's container still holds goes with the router; the data
// link's interface, which outlives it, keeps no pointer to it.
TEST_F(TeLinks, ContainerFreesWhatItHolds) {
    kva_vr *vr = router(5);
    gmpls_if *g5 = gmpls_if_get(lg, 5);
    ASSERT_NE(g5, nullptr);
    interface *a = te_iface("a", 1500);
    // Each kind of record is present when router 5 goes: an indexed data link on a with ext, an
    // unindexed data link, an indexed and an unindexed TE link with an SRLG, an adjacency holding
    // te, and a control channel.
    data_link *dl = data_link_get(5, lg, 1, "dl", a, 0);
    data_link *loose = data_link_get(5, lg, 0, "loose", nullptr, 0);
    dl->ext = mfh_calloc(MTYPE_GMPLS_EXT, 8);
    int created = 0;
    te_link *te = te_link_get(5, lg, 2, "te", &created);
    te_link *unindexed = te_link_get(5, lg, 0, "te0", &created);
    ASSERT_NE(loose, nullptr);
    ASSERT_NE(unindexed, nullptr);
    gmpls_srlg_add(te->srlg, 1);
    ASSERT_EQ(te_link_add_data_link(te, dl), 0);
    gmpls_control_adj *ca = gmpls_control_adj_get(g5, "adj");
    gmpls_control_adj_add_telink(ca, te);
    gmpls_control_channel_get(g5, "cc");
    ASSERT_EQ(a->data_link, dl);

    // Deleting router 5 removes its container, and a keeps no pointer to the freed data link.
    kva_vr_delete(vr, 1);
    EXPECT_EQ(gmpls_if_lookup(lg, 5), nullptr);
    EXPECT_EQ(a->data_link, nullptr);
}

// An interface deleted before its data link's container: the link lets go.
TEST_F(TeLinks, DeletedInterfaceLeavesNoPointerInItsDataLink) {
    interface *a = te_iface("a", 1500);
    data_link *dl = up_link(1, "dl", a);
    // Deleting the interface clears the link's interface and drops its state to 0, and the link
    // can still be deleted afterwards.
    if_delete(ifm, a);
    EXPECT_EQ(dl->ifp, nullptr);
    EXPECT_EQ(dl->state, 0);
    EXPECT_EQ(data_link_delete(dl), 0);
}

TEST_F(TeLinks, AdminGroupCheck) {
    te_link te{};
    // The groups are the bits 0x2 and 0x4.
    te.admin_groups = 0x6;
    // Exclude-any fails on a shared bit (0x2) and passes with none (0x1). Include-any needs a
    // shared bit: 0x3 has one and 0x9 does not. Include-all needs every bit: 0x7 also asks for
    // 0x1. Zero masks impose nothing, and the last case meets all three masks at once.
    struct Case {
        uint32_t exclude_any, include_any, include_all;
        int want;
    } cases[] = {
        {0, 0, 0, 1},   {0x1, 0, 0, 1}, {0x2, 0, 0, 0}, {0, 0x9, 0, 0},
        {0, 0x3, 0, 1}, {0, 0, 0x6, 1}, {0, 0, 0x7, 0}, {0x8, 0x4, 0x2, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(te_link_admin_group_check(&te, c.exclude_any, c.include_any, c.include_all),
                  c.want)
            << c.exclude_any << " " << c.include_any << " " << c.include_all;
    }
    // A null TE link matches nothing.
    EXPECT_EQ(te_link_admin_group_check(nullptr, 0, 0, 0), 0);
}

}  // namespace
