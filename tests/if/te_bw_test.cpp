/*
 * Checks the bandwidth block arithmetic: a data link's block shared out from its interface, a TE
 * link's block aggregated from its up members, the per-priority and LSP-size recomputations,
 * removal of a member, the availability check and reservation across members, and the comparison
 * of two blocks. Each TE-link test first calls kva_bw_derive_te_link, so the later calls start
 * from an aggregated block. The fixture owns one TE link and every member it adds, and TearDown
 * detaches and frees them in that order.
 */
#include "lib/if/te_bw.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/core/if_types.h"
#include "lib/core/memory.h"
#include "lib/if/te_link.h"

namespace {

// TE links and data links built by hand: the aggregation reads only the
// records, so no container is needed.
class TeBw : public ::testing::Test {
  protected:
    // Each member leaves its TE link before it is freed, and the TE link is freed only after all
    // have left, so it never holds a freed member.
    void TearDown() override {
        for (data_link *dl : links) {
            te_link_delete_data_link(dl->te_link, dl);
            data_link_free(dl);
        }
        te_link_free(te);
    }

    // An up member of te with a block whose priority-0 values are v.
    data_link *member(uint32_t index, float max_lsp0, float unresv0, float size = 1000) {
        data_link *dl = data_link_create();
        dl->index = index;
        dl->state = 1;
        dl->ifp = &iface;
        dl->bw = static_cast<te_bw_block *>(mfh_calloc(MTYPE_TE_BW, sizeof(te_bw_block)));
        dl->bw->v[TE_BW_MAX_LSP_SIZE] = size;
        dl->bw->v[TE_BW_MAX_LSP_BW] = max_lsp0;
        dl->bw->v[TE_BW_UNRESV_BW] = unresv0;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros compile only in functions
        // returning void.
        EXPECT_EQ(te_link_add_data_link(te, dl), 0);
        links.push_back(dl);
        return dl;
    }

    te_link *te = te_link_create();
    interface iface {};
    std::vector<data_link *> links;
};

TEST_F(TeBw, DataLinkSharesItsInterfacesBandwidth) {
    interface ifp {};
    ifp.bandwidth = 1000000;
    ifp.data_link_count = 2;
    ifp.te_prop3 = 1;
    for (int p = 0; p < 8; p++) {
        ifp.priority_bw[p] = 800.0f * static_cast<float>(p + 1);
        ifp.class_bw[p] = 10;
    }
    te_bw_block block{};
    data_link dl{};
    dl.bw = &block;
    // Position 0 never set: every per-priority maximum is 0.
    ASSERT_EQ(kva_bw_update_data_link_bw(&ifp, &dl), 0);
    // Each value is the interface's divided by data_link_count 2: 1000000 gives 500000, priority
    // 2's 800 * 3 = 2400 gives 1200, and class 7's 10 gives 5.
    EXPECT_EQ(block.v[TE_BW_MAX_BW], 500000.0f);
    EXPECT_EQ(block.v[TE_BW_UNRESV_BW + 2], 1200.0f);
    EXPECT_EQ(block.v[TE_BW_CLASS_BW + 7], 5.0f);
    EXPECT_EQ(block.v[TE_BW_MAX_LSP_BW + 2], 0.0f);
    // With a size of 1000, each per-priority maximum is the unreserved value capped by it.
    // Priority 0 has 800 / 2 = 400, below the cap. Priority 2 has 1200, which is cut to 1000.
    block.v[TE_BW_MAX_LSP_SIZE] = 1000;
    kva_bw_update_data_link_bw(&ifp, &dl);
    EXPECT_EQ(block.v[TE_BW_MAX_LSP_BW + 0], 400.0f);   // unreserved below the cap
    EXPECT_EQ(block.v[TE_BW_MAX_LSP_BW + 2], 1000.0f);  // capped

    // Each bad input is undone before the next, so only one is wrong at a time: a te_prop3 other
    // than 1, no data links to share among, and no block to write.
    ifp.te_prop3 = 2;
    EXPECT_EQ(kva_bw_update_data_link_bw(&ifp, &dl), -1);
    ifp.te_prop3 = 1;
    ifp.data_link_count = 0;
    EXPECT_EQ(kva_bw_update_data_link_bw(&ifp, &dl), -1);
    ifp.data_link_count = 1;
    dl.bw = nullptr;
    EXPECT_EQ(kva_bw_update_data_link_bw(&ifp, &dl), -1);
}

TEST_F(TeBw, DerivationCopiesTheFirstMemberAndAddsTheRest) {
    member(1, 100, 100);
    member(2, 300, 300);
    links[0]->bw->v[TE_BW_MAX_RESV_BW] = 10;
    links[1]->bw->v[TE_BW_MAX_RESV_BW] = 20;
    links[1]->bw->v[TE_BW_CLASS_BW] = 99;  // not summed: the first's stays
    int changed = 0;
    // The first member is copied and the second added. Maximum LSP bandwidth 300 is the larger of
    // 100 and 300. Unreserved is 100 + 300 = 400, and maximum reservable is 10 + 20 = 30.
    ASSERT_EQ(kva_bw_derive_te_link(te, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(te->up_count, 2);
    EXPECT_EQ(te->bw.v[TE_BW_MAX_LSP_BW], 300.0f);
    EXPECT_EQ(te->bw.v[TE_BW_UNRESV_BW], 400.0f);
    EXPECT_EQ(te->bw.v[TE_BW_MAX_RESV_BW], 30.0f);
    EXPECT_EQ(te->bw.v[TE_BW_CLASS_BW], 0.0f);
    // Nothing moved since the last derivation, so changed comes back 0.
    kva_bw_derive_te_link(te, &changed);
    EXPECT_EQ(changed, 0);

    // A marked member counts only as the first; a down one never.
    links[1]->flags |= DATA_LINK_FLAG_PROP_DIFFER;
    kva_bw_derive_te_link(te, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(te->up_count, 1);
    EXPECT_EQ(te->bw.v[TE_BW_UNRESV_BW], 100.0f);
    // With links[0] down, the marked links[1] is now the first counted member, so its 300 is
    // copied.
    links[0]->state = 0;
    kva_bw_derive_te_link(te, &changed);
    EXPECT_EQ(te->up_count, 1);
    EXPECT_EQ(te->bw.v[TE_BW_UNRESV_BW], 300.0f);
}

TEST_F(TeBw, MinimumRuleForTheLspSize) {
    member(1, 0, 0, 500);
    member(2, 0, 0, 200);
    int changed = 0;
    // The derived size is 500, the first member's and the larger one. With te_prop2 0x3, the
    // smaller 200 is taken instead.
    kva_bw_derive_te_link(te, &changed);
    EXPECT_EQ(te->bw.v[TE_BW_MAX_LSP_SIZE], 500.0f);
    te->te_prop2 = 0x3;
    kva_bw_derive_te_link(te, &changed);
    EXPECT_EQ(te->bw.v[TE_BW_MAX_LSP_SIZE], 200.0f);
    // After the block is overwritten with 700, the size recomputation restores the minimum of 200
    // and reports the move.
    te->bw.v[TE_BW_MAX_LSP_SIZE] = 700;
    EXPECT_EQ(kva_bw_te_link_get_max_lsp_size(te, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(te->bw.v[TE_BW_MAX_LSP_SIZE], 200.0f);
}

TEST_F(TeBw, PriorityMaximumReportsOnlyAMove) {
    member(1, 100, 100);
    member(2, 300, 300);
    int changed = 0;
    kva_bw_derive_te_link(te, &changed);
    ASSERT_EQ(te->bw.v[TE_BW_MAX_LSP_BW], 300.0f);
    // Priority 0 is recomputed to 100 from the derived 300, so changed is 1, and repeating the
    // call moves nothing. Priority 8 lies past the eight priorities 0 to 7 and is refused.
    ASSERT_EQ(kva_bw_te_link_get_max_lsp_bw(te, 0, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(te->bw.v[TE_BW_MAX_LSP_BW], 100.0f);
    kva_bw_te_link_get_max_lsp_bw(te, 0, &changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(kva_bw_te_link_get_max_lsp_bw(te, 8, &changed), -1);
}

TEST_F(TeBw, RemovingAMember) {
    data_link *a = member(1, 100, 100);
    data_link *b = member(2, 300, 300);
    int changed = 0;
    kva_bw_derive_te_link(te, &changed);
    // The block is recomputed without b, leaving a's 100 unreserved, while up_count stays at 2.
    ASSERT_EQ(kva_bw_te_link_remove_data_link(te, b, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(te->bw.v[TE_BW_UNRESV_BW], 100.0f);
    EXPECT_EQ(te->up_count, 2);
    EXPECT_EQ(kva_bw_te_link_remove_data_link(nullptr, b, &changed), -1);

    // The only counted member: the block stays, the count goes to 0.
    b->state = 0;
    kva_bw_derive_te_link(te, &changed);
    // before is taken after b went down, so the comparison shows that removing the last counted
    // member left every compared position as it was.
    te_bw_block before = te->bw;
    ASSERT_EQ(kva_bw_te_link_remove_data_link(te, a, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(te->up_count, 0);
    EXPECT_EQ(kva_bw_link_properties_same(&before, &te->bw), 1);
}

TEST_F(TeBw, AvailabilityAndReservation) {
    data_link *a = member(1, 100, 100);
    data_link *b = member(2, 300, 300);
    int changed = 0;
    kva_bw_derive_te_link(te, &changed);
    // Nothing below 10 is available, as in the case of 5. 300 fits b and 301 fits no member.
    // Priority 8 is out of range. 0 at priority 1 fails because only priority 0 was set and 0 is
    // below the minimum.
    te->min_lsp_bw = 10;
    struct Case {
        float amount;
        uint32_t priority;
        int available;
    } cases[] = {{300, 0, 1}, {301, 0, 0}, {5, 0, 0}, {50, 8, 0}, {0, 1, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(kva_bw_te_link_bw_available(te, c.amount, c.priority), c.available)
            << c.amount << "@" << c.priority;
    }

    // 200 fits only the second member; the TE link's own block waits.
    ASSERT_EQ(kva_bw_te_link_reserve(te, 200, 0), 0);
    // a's 100 is less than 200, so b alone is charged: 300 - 200 = 100 unreserved, and its maximum
    // LSP bandwidth follows to 100.
    EXPECT_EQ(a->bw->v[TE_BW_UNRESV_BW], 100.0f);
    EXPECT_EQ(b->bw->v[TE_BW_UNRESV_BW], 100.0f);
    EXPECT_EQ(b->bw->v[TE_BW_MAX_LSP_BW], 100.0f);
    EXPECT_EQ(te->bw.v[TE_BW_UNRESV_BW], 400.0f);

    // More than every member can carry (but within the TE link's figure).
    te_bw_block a_before = *a->bw;
    te_bw_block b_before = *b->bw;
    // No member has 250 left, since a and b both hold 100. The TE link's own 400 still allows it,
    // so the call returns 0 and neither block moves. 301 and 5 are refused, as in the availability
    // cases.
    ASSERT_EQ(kva_bw_te_link_reserve(te, 250, 0), 0);
    EXPECT_EQ(kva_bw_link_properties_same(&a_before, a->bw), 1);
    EXPECT_EQ(kva_bw_link_properties_same(&b_before, b->bw), 1);
    EXPECT_EQ(kva_bw_te_link_reserve(te, 301, 0), -1);
    EXPECT_EQ(kva_bw_te_link_reserve(te, 5, 0), -1);
}

TEST_F(TeBw, SameBlocksIgnoreTheOwnersPositions) {
    te_bw_block a{};
    te_bw_block b{};
    // Positions 19 and 42 differ, yet the blocks compare equal. Each listed position alone makes
    // them differ.
    b.v[19] = 1;
    b.v[42] = 1;
    EXPECT_EQ(kva_bw_link_properties_same(&a, &b), 1);
    for (int pos : {0, 9, 10, 18, 27, 34}) {
        te_bw_block c{};
        c.v[pos] = 1;
        EXPECT_EQ(kva_bw_link_properties_same(&a, &c), 0) << pos;
    }
}

}  // namespace
