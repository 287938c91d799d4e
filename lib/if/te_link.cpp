/*
 * Keeps the registries of data links and TE links for each gmpls_if. Each link sits in a name hash
 * and, once its index is non-zero, in an index tree; a TE link also holds its data links in its
 * own members tree. The get functions find a link by name or create it, and assign an index only
 * to a link that has none. Free, delete and clean unhook a link from these structures before it
 * goes. A data link's flags drive its up state: each state change recomputes its own block and,
 * while the link is up, its TE link's bandwidth and properties, then refreshes the TE link's
 * member-up flag and state. TE link properties come from the first member's interface and are
 * lowered by later members that agree on te_prop2 and te_prop3; members that disagree are marked.
 */
#include "lib/if/te_link.h"

#include <cstring>
#include <vector>

#include "lib/core/hash.h"
#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/if/gmpls_cc.h"
#include "lib/if/if_util.h"
#include "pal/pal_memory.h"

namespace {

// The node of tree that holds obj itself: keys may be shared (a clash kept
// out by the calls here, but a caller can still add twice), and removal by
// key alone could take another object's node.
avl_node *node_of(avl_tree *t, void *obj) {
    // The search hit is tried first. If another object with the same key sits there, a full walk
    // compares pointers, which is linear in the tree's size.
    avl_node *n = avl_search(t, obj);
    if (n != nullptr && n->data == obj) {
        return n;
    }
    for (n = avl_getnext(t, nullptr); n != nullptr; n = avl_getnext(t, n)) {
        if (n->data == obj) {
            return n;
        }
    }
    return nullptr;
}

int tree_del(avl_tree *t, void *obj) {
    avl_node *n = node_of(t, obj);
    if (n == nullptr) {
        return -1;
    }
    avl_delete_node(t, n);
    return 0;
}

int hash_add(hash *h, void *obj) {
    if (h == nullptr || obj == nullptr) {
        return -1;
    }
    // The name is the first field: the object is its own key. Another
    // object of the same name keeps its place.
    return hash_get(h, obj, hash_alloc_intern) == obj ? 0 : -1;
}

int hash_del(hash *h, void *obj) {
    if (h == nullptr || obj == nullptr) {
        return -1;
    }
    // Releases the entry only when the one under this name is obj itself, so an object that lost
    // its name to another leaves that other in place; 0 either way.
    if (hash_lookup(h, obj) == obj) {
        hash_release(h, obj);
    }
    return 0;
}

void *hash_by_name(hash *h, const char *name) {
    if (h == nullptr || name == nullptr) {
        return nullptr;
    }
    // The key is a zero-filled name buffer like the objects' own name field, so a name is matched
    // on its first GMPLS_NAME_MAX characters.
    char key[GMPLS_NAME_SIZE] = {};
    std::strncpy(key, name, GMPLS_NAME_MAX);
    return hash_lookup(h, key);
}

void set_name(char *dst, const char *name) {
    // Zero-fills first, so both the untouched tail after strncpy and a NULL name leave zeros.
    std::memset(dst, 0, GMPLS_NAME_SIZE);
    if (name != nullptr) {
        std::strncpy(dst, name, GMPLS_NAME_MAX);
    }
}

int index_bytes_cmp(const uint32_t *a, const uint32_t *b) {
    // Orders indexes by their bytes in memory, not by number: on a little-endian host 256 (00 01
    // 00 00) sorts before 1 (01 00 00 00).
    int r = std::memcmp(a, b, sizeof *a);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void bind_interface(data_link *dl, interface *ifp) {
    dl->ifp = ifp;
    // The interface points back only when it has exactly one data link; with more, ifp->data_link
    // is left as it was.
    if (ifp->data_link_count == 1) {
        ifp->data_link = dl;
    }
}

// The interface must not keep pointing at a link that leaves it.
void unbind_interface(data_link *dl) {
    if (dl->ifp != nullptr && dl->ifp->data_link == dl) {
        dl->ifp->data_link = nullptr;
    }
    dl->ifp = nullptr;
}

// Copies the interface's running state into the RUNNING flag, which data_link_state_update needs
// together with ENABLED.
void set_running(data_link *dl, const interface *ifp) {
    if (if_is_running(ifp) != 0) {
        dl->flags |= DATA_LINK_FLAG_RUNNING;
    } else {
        dl->flags &= static_cast<uint16_t>(~DATA_LINK_FLAG_RUNNING);
    }
}

// Clears each member's back pointer before the tree is emptied, so no data link still names this
// TE link. up_count and member_count are left to the caller.
void release_members(te_link *te) {
    for (avl_node *n = avl_getnext(&te->members, nullptr); n != nullptr;
         n = avl_getnext(&te->members, n)) {
        static_cast<data_link *>(n->data)->te_link = nullptr;
    }
    avl_tree_cleanup(&te->members, nullptr);
}

void free_ext(void **ext) {
    if (*ext != nullptr) {
        pal_mem_free(MTYPE_GMPLS_EXT, *ext);
        *ext = nullptr;
    }
}

// te->srlg is replaced by a fresh set of TE_LINK_SRLG_SLOTS rather than left NULL.
void zero_attributes(te_link *te) {
    std::memset(&te->bw, 0, sizeof te->bw);
    te->te_prop1 = 0;
    te->te_prop2 = 0;
    te->te_prop3 = 0;
    te->min_lsp_bw = 0;
    te->admin_groups = 0;
    te->mtu = 0;
    gmpls_srlg_free(te->srlg);
    te->srlg = gmpls_srlg_new(TE_LINK_SRLG_SLOTS);
}

// Flag 0x01 says whether any member is up; the TE link's state follows.
// Members join, leave and change state: each time the flag is read off the
// members themselves, never off up_count, which counts what the bandwidth
// derivation last took and lags a member that went down.
void member_up_refresh(te_link *te) {
    bool any = false;
    // Stops at the first member that is up.
    for (avl_node *n = avl_getnext(&te->members, nullptr); n != nullptr && !any;
         n = avl_getnext(&te->members, n)) {
        any = (static_cast<data_link *>(n->data)->state & 0x1) != 0;
    }
    if (any) {
        te->flags |= TE_LINK_FLAG_MEMBER_UP;
    } else {
        te->flags &= static_cast<uint16_t>(~TE_LINK_FLAG_MEMBER_UP);
    }
    te_link_state_update(te);
}

void report(int *changed, int value) {
    if (changed != nullptr) {
        *changed = value;
    }
}

}  // namespace

extern "C" {

// In all three comparators NULL sorts before any link, and two NULLs are equal.
int data_link_index_cmp(void *a, void *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    return index_bytes_cmp(&static_cast<data_link *>(a)->index,
                           &static_cast<data_link *>(b)->index);
}

int te_link_index_cmp(void *a, void *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    return index_bytes_cmp(&static_cast<te_link *>(a)->index, &static_cast<te_link *>(b)->index);
}

int tel_data_link_cmp(void *a, void *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    // Members are ordered by the index read as signed 32-bit, unlike the byte order of the
    // gmpls_if trees: 0x80000000 sorts before 1 here.
    auto ia = static_cast<int32_t>(static_cast<data_link *>(a)->index);
    auto ib = static_cast<int32_t>(static_cast<data_link *>(b)->index);
    return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

/* ---- data links ---- */

struct data_link *data_link_create(void) {
    return static_cast<data_link *>(mfh_calloc(MTYPE_DATA_LINK, sizeof(data_link)));
}

void data_link_free(struct data_link *dl) {
    if (dl == nullptr) {
        return;
    }
    // Leaving the TE link first updates that link's counts and member-up flag while dl's state is
    // still intact.
    if (dl->te_link != nullptr) {
        te_link_delete_data_link(dl->te_link, dl);
    }
    // A link freed while its container still holds it leaves no pointer
    // behind there or in its interface.
    if (dl->gmpls_if != nullptr) {
        tree_del(&dl->gmpls_if->dl_tree, dl);
        hash_del(dl->gmpls_if->dl_hash, dl);
    }
    unbind_interface(dl);
    if (dl->bw != nullptr) {
        pal_mem_free(MTYPE_TE_BW, dl->bw);
    }
    free_ext(&dl->ext);
    pal_mem_free(MTYPE_DATA_LINK, dl);
}

int data_link_add_by_index(struct gmpls_if *g, struct data_link *dl) {
    if (g == nullptr || dl == nullptr) {
        return -1;
    }
    return avl_insert(&g->dl_tree, dl) == 0 ? 0 : -1;
}

int data_link_del_by_index(struct gmpls_if *g, struct data_link *dl) {
    if (g == nullptr || dl == nullptr) {
        return -1;
    }
    return tree_del(&g->dl_tree, dl);
}

struct data_link *data_link_lookup_by_index(struct gmpls_if *g, uint32_t index) {
    if (g == nullptr) {
        return nullptr;
    }
    // A zeroed probe carries only the index, which is all the comparator reads.
    data_link key{};
    key.index = index;
    avl_node *n = avl_search(&g->dl_tree, &key);
    return n != nullptr ? static_cast<data_link *>(n->data) : nullptr;
}

int data_link_add_to_hash(struct gmpls_if *g, struct data_link *dl) {
    return g == nullptr ? -1 : hash_add(g->dl_hash, dl);
}

int data_link_remove_from_hash(struct gmpls_if *g, struct data_link *dl) {
    return g == nullptr ? -1 : hash_del(g->dl_hash, dl);
}

struct data_link *data_link_lookup_by_name(struct gmpls_if *g, const char *name) {
    return g == nullptr ? nullptr : static_cast<data_link *>(hash_by_name(g->dl_hash, name));
}

struct data_link *data_link_get(uint32_t vr_id, struct lib_globals *lg, uint32_t index,
                                const char *name, struct interface *ifp, int no_bw) {
    gmpls_if *g = gmpls_if_get(lg, vr_id);
    if (g == nullptr || name == nullptr) {
        return nullptr;
    }
    // An index another link holds would make both unreachable by index:
    // refuse it before anything changes.
    if (index != 0 && data_link_lookup_by_index(g, index) != nullptr) {
        return nullptr;
    }
    data_link *dl = data_link_lookup_by_name(g, name);
    if (dl != nullptr) {
        // A link that already has an index is never returned here, whatever index is asked for. A
        // link bound to a different interface is refused too.
        if (dl->index != 0) {
            return nullptr;
        }
        if (ifp != nullptr && dl->ifp != nullptr && dl->ifp != ifp) {
            return nullptr;
        }
        // Unindexed links stay out of the tree, so the index can be set
        // here without reordering it.
        dl->index = index;
        if (index != 0) {
            data_link_add_by_index(g, dl);
        }
        dl->gmpls_if = g;
        // With no interface given, the link is detached from any interface it had.
        if (ifp == nullptr) {
            unbind_interface(dl);
            return dl;
        }
        set_running(dl, ifp);
        // A link that is already bound keeps its binding; only its RUNNING flag is refreshed.
        if (dl->ifp == nullptr) {
            bind_interface(dl, ifp);
        }
        data_link_state_update(dl);
        return dl;
    }
    dl = data_link_create();
    // With no_bw non-zero the link has no block, and the kva_bw functions skip it.
    if (no_bw == 0) {
        dl->bw = static_cast<te_bw_block *>(mfh_calloc(MTYPE_TE_BW, sizeof(te_bw_block)));
    }
    dl->index = index;
    set_name(dl->name, name);
    dl->gmpls_if = g;
    if (index != 0) {
        data_link_add_by_index(g, dl);
    }
    // The name was not found above, so this entry is new.
    data_link_add_to_hash(g, dl);
    if (ifp != nullptr) {
        set_running(dl, ifp);
        bind_interface(dl, ifp);
        data_link_state_update(dl);
    }
    return dl;
}

int data_link_delete(struct data_link *dl) {
    if (dl == nullptr) {
        return -1;
    }
    if (dl->gmpls_if != nullptr) {
        // Removing from the hash and tree here leaves nothing for data_link_free's own removal to
        // find.
        data_link_remove_from_hash(dl->gmpls_if, dl);
        data_link_del_by_index(dl->gmpls_if, dl);
    }
    unbind_interface(dl);
    data_link_free(dl);
    return 0;
}

int data_link_state_update(struct data_link *dl) {
    if (dl == nullptr) {
        return -1;
    }
    constexpr uint16_t need = DATA_LINK_FLAG_RUNNING | DATA_LINK_FLAG_ENABLED;
    // UP follows RUNNING and ENABLED together. state_up or state_down runs only on a transition,
    // so repeating the call with no change does nothing.
    bool qualifies = (dl->flags & need) == need;
    bool was_up = (dl->flags & DATA_LINK_FLAG_UP) != 0;
    if (was_up && !qualifies) {
        dl->flags &= static_cast<uint16_t>(~DATA_LINK_FLAG_UP);
        data_link_state_down(dl);
    } else if (!was_up && qualifies) {
        dl->flags |= DATA_LINK_FLAG_UP;
        data_link_state_up(dl);
    }
    return 0;
}

static int data_link_state_set(struct data_link *dl, uint8_t state) {
    if (dl == nullptr) {
        return -1;
    }
    // The state is stored before anything is recomputed, because the TE derivation reads bit 0 of
    // each member's state.
    dl->state = state;
    if (dl->ifp != nullptr) {
        // The result is ignored: an interface with data_link_count 0, or te_prop3 other than 1,
        // leaves the old block in place.
        kva_bw_update_data_link_bw(dl->ifp, dl);
    }
    if (dl->te_link != nullptr) {
        int changed = 0;
        te_link_update_property_dl(dl->te_link, dl, &changed);
        // A member that comes up after it joined raises its TE link, and
        // the last one to go down takes it down again.
        member_up_refresh(dl->te_link);
    }
    return 0;
}

int data_link_state_up(struct data_link *dl) {
    return data_link_state_set(dl, 1);
}

int data_link_state_down(struct data_link *dl) {
    return data_link_state_set(dl, 0);
}

int data_link_interface_update(int flag, struct data_link *dl, struct interface *ifp, int *changed,
                               int *te_changed) {
    if (flag == 0 || dl == nullptr || ifp == nullptr || dl->ifp != ifp) {
        return -1;
    }
    if (dl->bw == nullptr) {
        return 0;
    }
    // *changed is only ever set to 1, never cleared; *te_changed takes the TE result as it is.
    if (kva_bw_update_data_link_bw(ifp, dl) == 0) {
        report(changed, 1);
    }
    if (dl->te_link != nullptr) {
        int c = 0;
        te_link_update_property_dl(dl->te_link, dl, &c);
        report(te_changed, c);
    }
    return 0;
}

struct te_bw_block *data_link_bw_block_replace(struct data_link *dl, struct te_bw_block *block) {
    if (dl == nullptr || dl->bw == nullptr) {
        return nullptr;
    }
    // Ownership of the old block passes to the caller. A link without a block cannot take one
    // here, and block may be NULL.
    te_bw_block *old = dl->bw;
    dl->bw = block;
    return old;
}

void data_link_interface_gone(struct gmpls_if *g, struct interface *ifp) {
    if (g == nullptr || ifp == nullptr) {
        return;
    }
    // Unindexed links are only in the hash, indexed ones in both.
    struct Walk {
        interface *ifp;
        // Links are collected first and changed afterwards, so the hash and tree are not walked
        // while links change.
        std::vector<data_link *> bound;
    } walk{ifp, {}};
    hash_iterate(
        g->dl_hash,
        [](hash_bucket *b, void *arg) {
            auto *w = static_cast<Walk *>(arg);
            auto *dl = static_cast<data_link *>(b->data);
            if (dl->ifp == w->ifp) {
                w->bound.push_back(dl);
            }
        },
        &walk);
    for (avl_node *n = avl_getnext(&g->dl_tree, nullptr); n != nullptr;
         n = avl_getnext(&g->dl_tree, n)) {
        auto *dl = static_cast<data_link *>(n->data);
        if (dl->ifp == ifp) {
            walk.bound.push_back(dl);
        }
    }
    for (data_link *dl : walk.bound) {
        if (dl->ifp != ifp) {
            continue;  // already done (in both)
        }
        unbind_interface(dl);
        // Clearing RUNNING makes data_link_state_update take an UP link down.
        dl->flags &= static_cast<uint16_t>(~DATA_LINK_FLAG_RUNNING);
        data_link_state_update(dl);
    }
}

/* ---- TE links ---- */

struct te_link *te_link_create(void) {
    auto *te = static_cast<te_link *>(mfh_calloc(MTYPE_TE_LINK, sizeof(te_link)));
    // A zeroed tree has no order: give it one so a member can join at once.
    avl_create2(&te->members, 0, tel_data_link_cmp);
    return te;
}

void te_data_link_init(struct te_link *te) {
    if (te == nullptr) {
        return;
    }
    // Members already there would lose their nodes: release them first.
    release_members(te);
    avl_finish2(&te->members);
    avl_create2(&te->members, 0, tel_data_link_cmp);
}

int te_link_add_by_index(struct gmpls_if *g, struct te_link *te) {
    if (g == nullptr || te == nullptr) {
        return -1;
    }
    return avl_insert(&g->te_tree, te) == 0 ? 0 : -1;
}

int te_link_del_by_index(struct gmpls_if *g, struct te_link *te) {
    if (g == nullptr || te == nullptr) {
        return -1;
    }
    return tree_del(&g->te_tree, te);
}

struct te_link *te_link_lookup_by_index(struct gmpls_if *g, uint32_t index) {
    if (g == nullptr) {
        return nullptr;
    }
    // A probe record would be large: walk the tree on the index alone.
    uint32_t k = index;
    for (avl_node *n = g->te_tree.root; n != nullptr;) {
        auto *te = static_cast<te_link *>(n->data);
        // Descends in the same byte order as te_link_index_cmp, going left when the key sorts
        // lower; a node with no data sends the search right.
        int r = te == nullptr ? 1 : index_bytes_cmp(&k, &te->index);
        if (r == 0) {
            return te;
        }
        n = r < 0 ? n->left : n->right;
    }
    return nullptr;
}

int te_link_add_to_hash(struct gmpls_if *g, struct te_link *te) {
    return g == nullptr ? -1 : hash_add(g->te_hash, te);
}

int te_link_remove_from_hash(struct gmpls_if *g, struct te_link *te) {
    return g == nullptr ? -1 : hash_del(g->te_hash, te);
}

struct te_link *te_link_lookup_by_name(struct gmpls_if *g, const char *name) {
    return g == nullptr ? nullptr : static_cast<te_link *>(hash_by_name(g->te_hash, name));
}

uint32_t te_link_hash_key_make2(void *data) {
    return gmpls_if_name_key(data);
}

void te_link_hash_reset(struct gmpls_if *g) {
    if (g == nullptr) {
        return;
    }
    // The links stay; only their index by name starts over.
    if (g->te_hash != nullptr) {
        hash_clean(g->te_hash, nullptr);
        hash_free(g->te_hash);
    }
    g->te_hash = hash_create_size(HASH_DEFAULT_SIZE, te_link_hash_key_make2, gmpls_if_name_cmp);
}

struct te_link *te_link_get(uint32_t vr_id, struct lib_globals *lg, uint32_t index,
                            const char *name, int *created) {
    // *created reads 0 on every path except the creation of a new link.
    report(created, 0);
    gmpls_if *g = gmpls_if_get(lg, vr_id);
    if (g == nullptr || name == nullptr) {
        return nullptr;
    }
    if (index != 0 && te_link_lookup_by_index(g, index) != nullptr) {
        return nullptr;
    }
    te_link *te = te_link_lookup_by_name(g, name);
    if (te != nullptr) {
        // Same rule as data_link_get: an indexed link is never returned, and an unindexed one
        // takes the index asked for.
        if (te->index != 0) {
            return nullptr;
        }
        te->index = index;
        if (index != 0) {
            te_link_add_by_index(g, te);
        }
        return te;
    }
    te = te_link_create();
    report(created, 1);
    te->index = index;
    set_name(te->name, name);
    if (index != 0) {
        te_link_add_by_index(g, te);
    }
    te_link_add_to_hash(g, te);
    te->gmpls_if = g;
    te->srlg = gmpls_srlg_new(TE_LINK_SRLG_SLOTS);
    return te;
}

int te_link_clean(struct te_link *te) {
    if (te == nullptr) {
        return -1;
    }
    if (te->gmpls_if != nullptr) {
        release_members(te);
        // The index goes to 0 below: an indexed link must leave the tree
        // first or the tree's order breaks.
        te_link_del_by_index(te->gmpls_if, te);
    }
    // Only the two module flags survive, and CLEANED is set. The name and the hash entry stay, so
    // te_link_get finds the link again as unindexed.
    te->flags = static_cast<uint16_t>(TE_LINK_FLAG_CLEANED |
                                      (te->flags & (TE_LINK_FLAG_MOD4 | TE_LINK_FLAG_MOD10)));
    std::memset(te->ids, 0, sizeof te->ids);
    free_ext(&te->ext);
    zero_attributes(te);
    te->up_count = 0;
    te->member_count = 0;
    te->state = 0;
    te->index = 0;
    return 0;
}

void te_link_free(struct te_link *te) {
    if (te == nullptr) {
        return;
    }
    // Unhooked from its control adjacency, its members, and the gmpls_if's tree and hash, in that
    // order, before the memory goes.
    if (te->control_adj != nullptr) {
        gmpls_control_adj_del_telink(te->control_adj, te);
    }
    release_members(te);
    avl_finish2(&te->members);
    if (te->gmpls_if != nullptr) {
        tree_del(&te->gmpls_if->te_tree, te);
        hash_del(te->gmpls_if->te_hash, te);
    }
    gmpls_srlg_free(te->srlg);
    free_ext(&te->ext);
    pal_mem_free(MTYPE_TE_LINK, te);
}

int te_link_delete(struct te_link *te, int free_it) {
    if (te == nullptr) {
        return -1;
    }
    if (te->gmpls_if != nullptr) {
        // Leaves the tree before te_link_clean zeroes the index; clean's own removal then has
        // nothing to do.
        te_link_del_by_index(te->gmpls_if, te);
    }
    te_link_clean(te);
    std::memset(&te->local_id, 0, sizeof te->local_id);
    te->id_word = 0;
    te->flags &= static_cast<uint16_t>(~TE_LINK_FLAG_MOD10);
    // Without free_it the link stays in the name hash as a cleaned, unindexed link.
    if (free_it != 0) {
        if (te->gmpls_if != nullptr) {
            te_link_remove_from_hash(te->gmpls_if, te);
        }
        te_link_free(te);
    }
    return 0;
}

struct data_link *te_link_lookup_data_link(struct te_link *te, uint32_t index) {
    if (te == nullptr) {
        return nullptr;
    }
    data_link key{};
    key.index = index;
    avl_node *n = avl_search(&te->members, &key);
    return n != nullptr ? static_cast<data_link *>(n->data) : nullptr;
}

int te_link_add_data_link(struct te_link *te, struct data_link *dl) {
    // Refused when dl already belongs to a TE link or a member already has its index. A member
    // that is already up counts toward up_count at once.
    if (te == nullptr || dl == nullptr || dl->te_link != nullptr ||
        te_link_lookup_data_link(te, dl->index) != nullptr) {
        return -1;
    }
    if (avl_insert(&te->members, dl) != 0) {
        return -1;
    }
    dl->te_link = te;
    if ((dl->state & 0x1) != 0) {
        te->up_count++;
        member_up_refresh(te);
    }
    te->member_count++;
    return 0;
}

int te_link_delete_data_link(struct te_link *te, struct data_link *dl) {
    if (te == nullptr || dl == nullptr) {
        return -1;
    }
    avl_node *n = avl_search(&te->members, dl);
    // Only the node holding dl itself is removed.
    if (n == nullptr || n->data != dl) {
        return -1;
    }
    avl_delete_node(&te->members, n);
    dl->te_link = nullptr;
    if ((dl->state & 0x1) != 0) {
        // The derivation recounts up members: never wrap below 0.
        if (te->up_count > 0) {
            te->up_count--;
        }
        member_up_refresh(te);
    }
    if (te->member_count > 0) {
        te->member_count--;
    }
    return 0;
}

int te_link_state_update(struct te_link *te) {
    if (te == nullptr) {
        return -1;
    }
    // State is 1 only when the bits under TE_LINK_UP_MASK equal TE_LINK_UP_BITS exactly.
    te->state = (te->flags & TE_LINK_UP_MASK) == TE_LINK_UP_BITS ? 1 : 0;
    return 0;
}

int te_link_update_property_dl(struct te_link *te, struct data_link *dl, int *changed) {
    // Down or unbound members change nothing and leave *changed as it was.
    if (te == nullptr || dl == nullptr || (dl->state & 0x1) == 0 || dl->ifp == nullptr) {
        return 0;
    }
    const interface *ifp = dl->ifp;
    int c = 0;
    // c starts as the derivation's result and is raised to 1 by any property change below.
    kva_bw_derive_te_link(te, &c);
    // A single member's interface properties are copied. With more members, one that agrees on
    // te_prop2 and te_prop3 can only lower te_prop1, min_lsp_bw and mtu: mtu 1500, then a member
    // with 9000, keeps 1500; one with 1400 then gives 1400.
    if (te->member_count == 1) {
        te->te_prop1 = ifp->te_prop1;
        te->te_prop2 = ifp->te_prop2;
        te->te_prop3 = ifp->te_prop3;
        te->min_lsp_bw = ifp->min_lsp_bw;
        te->mtu = ifp->mtu;
        c = 1;
    } else if (te->te_prop2 == ifp->te_prop2 && te->te_prop3 == ifp->te_prop3) {
        if (ifp->te_prop1 < te->te_prop1) {
            te->te_prop1 = ifp->te_prop1;
            c = 1;
        }
        if (ifp->min_lsp_bw < te->min_lsp_bw) {
            te->min_lsp_bw = ifp->min_lsp_bw;
            c = 1;
        }
        if (ifp->mtu < te->mtu) {
            te->mtu = ifp->mtu;
            c = 1;
        }
    } else {
        // A marked member counts in later derivations only when it is the first qualifying one.
        dl->flags |= DATA_LINK_FLAG_PROP_DIFFER;
    }
    report(changed, c);
    return 0;
}

int te_link_property_update(struct te_link *te, int *changed) {
    if (te == nullptr) {
        return -1;
    }
    te->up_count = 0;
    // With no members all attributes are zeroed and a change is reported. Otherwise *changed is
    // OR-ed, keeping any 1 already in it.
    if (avl_count(&te->members) == 0) {
        te_link_property_clean(te);
        report(changed, 1);
        return 0;
    }
    int any = 0;
    for (avl_node *n = avl_getnext(&te->members, nullptr); n != nullptr;
         n = avl_getnext(&te->members, n)) {
        int c = 0;
        te_link_update_property_dl(te, static_cast<data_link *>(n->data), &c);
        any |= c;
    }
    if (changed != nullptr) {
        *changed |= any;
    }
    return 0;
}

// One member's step of te_link_property_update; *changed is OR-ed in the same way.
int bfd_avl_property_update(struct data_link *dl, int *changed) {
    if (dl == nullptr) {
        return -1;
    }
    if (dl->te_link != nullptr) {
        int c = 0;
        te_link_update_property_dl(dl->te_link, dl, &c);
        if (changed != nullptr) {
            *changed |= c;
        }
    }
    return 0;
}

int te_link_property_clean(struct te_link *te) {
    if (te == nullptr) {
        return -1;
    }
    zero_attributes(te);
    return 0;
}

int te_link_admin_group_check(struct te_link *te, uint32_t exclude_any, uint32_t include_any,
                              uint32_t include_all) {
    if (te == nullptr) {
        return 0;
    }
    // With admin_groups 0110, exclude_any 1000 passes, include_any 0001 fails and include_all 0110
    // passes. A zero include mask imposes nothing.
    uint32_t ag = te->admin_groups;
    if ((exclude_any & ag) != 0) {
        return 0;
    }
    if (include_any != 0 && (include_any & ag) == 0) {
        return 0;
    }
    if (include_all != 0 && (include_all & ag) != include_all) {
        return 0;
    }
    return 1;
}

}  // extern "C"
