/*
 * Computes bandwidth blocks. A data link's block is its interface's bandwidth split evenly over
 * that interface's data links. A TE link's block is built from its qualifying members: the first
 * is copied whole, and each later one adds to the reserved and unreserved sums and can raise the
 * per-priority maxima. kva_bw_derive_te_link rebuilds the TE block from scratch and resets
 * up_count, which kva_bw_add_te_link_change reads to tell the first member from the rest. The
 * remove and get_max functions adjust a block that is already built, and reserve charges a single
 * member's block once bw_available approves the amount.
 */
#include "lib/if/te_bw.h"

#include <algorithm>
#include <cstring>

#include "lib/core/avl.h"
#include "lib/core/if_types.h"
#include "lib/if/te_link.h"

namespace {

// When any of these low bits of te_prop2 is set, the TE link keeps the smallest member LSP size,
// and reserve lowers a member's per-priority maximum only once the remainder falls below that
// member's LSP size.
constexpr uint32_t kMinRuleMask = 0x0f;

// Every changed argument in this file may be NULL; then nothing is written.
void report(int *changed, int value) {
    if (changed != nullptr) {
        *changed = value;
    }
}

// A member counts when it is up; after the first counted one, also only
// when its properties match its TE link's.
bool qualifies(const data_link *dl, uint32_t counted) {
    if ((dl->state & 0x1) == 0) {
        return false;
    }
    // counted is the number of members already taken, so the first up member is taken even when it
    // is marked as differing. For example, two up members that both differ give only the first.
    return counted == 0 || (dl->flags & DATA_LINK_FLAG_PROP_DIFFER) == 0;
}

template <typename Fn>
void each_member(te_link *te, Fn fn) {
    for (avl_node *n = avl_getnext(&te->members, nullptr); n != nullptr;
         n = avl_getnext(&te->members, n)) {
        fn(static_cast<data_link *>(n->data));
    }
}

// Position pos of te recomputed as the minimum over qualifying members.
void minimum_of_members(te_link *te, int pos, int *changed) {
    // With no members the position keeps its old value and prev is 0, so an empty tree reports a
    // change exactly when that stale value is non-zero.
    float prev = avl_count(&te->members) > 0 ? te->bw.v[pos] : 0.0f;
    uint32_t counted = 0;
    each_member(te, [&](data_link *dl) {
        if (dl->bw == nullptr || !qualifies(dl, counted)) {
            return;
        }
        float v = dl->bw->v[pos];
        // The first counted member overwrites the old value outright, so a stale larger value
        // cannot survive: old 50 with members 30 and 20 gives 30, then 20.
        if (counted == 0 || v < te->bw.v[pos]) {
            te->bw.v[pos] = v;
        }
        counted++;
    });
    report(changed, te->bw.v[pos] != prev ? 1 : 0);
}

}  // namespace

extern "C" {

// Each of data_link_count links gets an even share: bandwidth 1000 over 4 links gives MAX_BW 250.
// The per-priority maximum is that share capped by position 0 as the block already holds it, which
// this function never sets; a share of 250 with LSP size 100 gives 100.
int kva_bw_update_data_link_bw(struct interface *ifp, struct data_link *dl) {
    if (ifp == nullptr || dl == nullptr || ifp->data_link_count == 0 || ifp->te_prop3 != 1 ||
        dl->bw == nullptr) {
        return -1;
    }
    float *b = dl->bw->v;
    auto n = static_cast<float>(ifp->data_link_count);
    b[TE_BW_MAX_BW] = static_cast<float>(ifp->bandwidth / ifp->data_link_count);
    for (int p = 0; p < TE_BW_PRIORITIES; p++) {
        b[TE_BW_UNRESV_BW + p] = ifp->priority_bw[p] / n;
        b[TE_BW_MAX_LSP_BW + p] = std::min(b[TE_BW_UNRESV_BW + p], b[TE_BW_MAX_LSP_SIZE]);
    }
    for (int c = 0; c < TE_BW_CLASSES; c++) {
        b[TE_BW_CLASS_BW + c] = ifp->class_bw[c] / n;
    }
    return 0;
}

// Floats are compared exactly. Two NULL blocks count as the same; one NULL block counts as
// different.
int kva_bw_link_properties_same(const struct te_bw_block *a, const struct te_bw_block *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 1 : 0;
    }
    for (int i = 0; i < TE_BW_UNRESV_BW + TE_BW_PRIORITIES; i++) {
        if (a->v[i] != b->v[i]) {
            return 0;
        }
    }
    for (int i = TE_BW_CLASS_BW; i < TE_BW_CLASS_BW + TE_BW_CLASSES; i++) {
        if (a->v[i] != b->v[i]) {
            return 0;
        }
    }
    return 1;
}

int kva_bw_add_te_link_change(struct te_link *te, struct data_link *dl, int *changed) {
    if (te == nullptr || dl == nullptr) {
        return -1;
    }
    if (dl->bw == nullptr) {
        return 0;
    }
    const float *m = dl->bw->v;
    float *t = te->bw.v;
    // No member has been counted yet, so this block is taken whole, including the positions that
    // are never computed, and *changed is left untouched.
    if (te->up_count == 0) {
        std::memcpy(t, m, sizeof te->bw.v);
        return 0;
    }
    if ((te->te_prop2 & kMinRuleMask) != 0 && m[TE_BW_MAX_LSP_SIZE] < t[TE_BW_MAX_LSP_SIZE]) {
        t[TE_BW_MAX_LSP_SIZE] = m[TE_BW_MAX_LSP_SIZE];
        report(changed, 1);
    }
    // Reserved bandwidth adds up. Each priority's unreserved value grows by the member's maximum
    // LSP bandwidth, and the maximum keeps the larger value. A first member copied with unreserved
    // 40 and maximum 40, then a second with maximum 60, gives unreserved 100 and maximum 60.
    t[TE_BW_MAX_RESV_BW] += m[TE_BW_MAX_RESV_BW];
    for (int p = 0; p < TE_BW_PRIORITIES; p++) {
        t[TE_BW_UNRESV_BW + p] += m[TE_BW_MAX_LSP_BW + p];
        report(changed, 1);
    }
    for (int p = 0; p < TE_BW_PRIORITIES; p++) {
        if (m[TE_BW_MAX_LSP_BW + p] > t[TE_BW_MAX_LSP_BW + p]) {
            t[TE_BW_MAX_LSP_BW + p] = m[TE_BW_MAX_LSP_BW + p];
            report(changed, 1);
        }
    }
    return 0;
}

int kva_bw_derive_te_link(struct te_link *te, int *changed) {
    if (te == nullptr) {
        return -1;
    }
    // Resetting up_count makes the first qualifying member a full copy, and the count ends as the
    // number of members taken. If none qualifies, the block keeps its old values and 0 is
    // reported.
    te->up_count = 0;
    te_bw_block before = te->bw;
    each_member(te, [&](data_link *dl) {
        if (!qualifies(dl, te->up_count)) {
            return;
        }
        // The per-member result is dropped; the change is judged by comparing the whole block
        // before and after.
        int ignored = 0;
        kva_bw_add_te_link_change(te, dl, &ignored);
        te->up_count++;
    });
    report(changed, kva_bw_link_properties_same(&before, &te->bw) == 0 ? 1 : 0);
    return 0;
}

int kva_bw_te_link_get_max_lsp_size(struct te_link *te, int *changed) {
    if (te == nullptr) {
        return -1;
    }
    minimum_of_members(te, TE_BW_MAX_LSP_SIZE, changed);
    return 0;
}

int kva_bw_te_link_get_max_lsp_bw(struct te_link *te, uint32_t priority, int *changed) {
    if (te == nullptr || priority >= TE_BW_PRIORITIES) {
        return -1;
    }
    minimum_of_members(te, TE_BW_MAX_LSP_BW + static_cast<int>(priority), changed);
    return 0;
}

int kva_bw_te_link_remove_data_link(struct te_link *te, struct data_link *dl, int *changed) {
    if (te == nullptr || dl == nullptr) {
        return -1;
    }
    // The last counted member (or none): the block stays as it was.
    if (te->up_count <= 1 || dl->bw == nullptr) {
        report(changed, 0);
        te->up_count = 0;
        return 0;
    }
    const float *m = dl->bw->v;
    float *t = te->bw.v;
    if ((te->te_prop2 & kMinRuleMask) != 0 && t[TE_BW_MAX_LSP_SIZE] > m[TE_BW_MAX_LSP_SIZE]) {
        int ignored = 0;
        kva_bw_te_link_get_max_lsp_size(te, &ignored);
    }
    // Undoes the sums made on joining: reserved bandwidth, and each priority's unreserved value,
    // lose what this member contributed.
    t[TE_BW_MAX_RESV_BW] -= m[TE_BW_MAX_RESV_BW];
    for (int p = 0; p < TE_BW_PRIORITIES; p++) {
        t[TE_BW_UNRESV_BW + p] -= m[TE_BW_MAX_LSP_BW + p];
    }
    report(changed, 1);
    // A largest-of cannot be undone by subtraction, so each per-priority maximum is recomputed
    // from the members in the tree, as the minimum over the qualifying ones.
    for (uint32_t p = 0; p < TE_BW_PRIORITIES; p++) {
        int ignored = 0;
        kva_bw_te_link_get_max_lsp_bw(te, p, &ignored);
    }
    return 0;
}

int kva_bw_te_link_bw_available(struct te_link *te, float amount, uint32_t priority) {
    if (te == nullptr || te->up_count == 0 || priority >= TE_BW_PRIORITIES) {
        return 0;
    }
    // Max 100 with min_lsp_bw 10 admits 50 but refuses 5 and 120. A TE link with no counted member
    // carries nothing.
    return amount <= te->bw.v[TE_BW_MAX_LSP_BW + priority] && amount >= te->min_lsp_bw ? 1 : 0;
}

int kva_bw_te_link_reserve(struct te_link *te, float amount, uint32_t priority) {
    if (kva_bw_te_link_bw_available(te, amount, priority) == 0) {
        return -1;
    }
    data_link *carrier = nullptr;
    // The carrier is the first member in tree order that is up, bound to an interface, not marked
    // as differing, and whose own maximum and interface minimum admit the amount. Later members
    // are passed over once one is found.
    each_member(te, [&](data_link *dl) {
        if (carrier != nullptr || dl->ifp == nullptr || (dl->state & 0x1) == 0 ||
            (dl->flags & DATA_LINK_FLAG_PROP_DIFFER) != 0 || dl->bw == nullptr ||
            dl->bw->v[TE_BW_MAX_LSP_BW + priority] < amount || dl->ifp->min_lsp_bw > amount) {
            return;
        }
        carrier = dl;
    });
    if (carrier == nullptr) {
        return 0;
    }
    float *m = carrier->bw->v;
    // Only the carrier's block changes; the TE block is not touched here. Unreserved 100 minus 30
    // leaves 70, and with the rule bits clear the maximum also becomes 70.
    float left = m[TE_BW_UNRESV_BW + priority] - amount;
    m[TE_BW_UNRESV_BW + priority] = left;
    if ((te->te_prop2 & kMinRuleMask) == 0 || left < m[TE_BW_MAX_LSP_SIZE]) {
        m[TE_BW_MAX_LSP_BW + priority] = left;
    }
    return 0;
}

}  // extern "C"
