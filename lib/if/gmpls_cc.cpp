/*
 * Keeps the control channels and control adjacencies of a gmpls_if container, each in two places:
 * an AVL tree keyed by a nonzero index and a hash keyed by name. Objects with index 0 go only into
 * the hash. Creation looks the name up first, then allocates, then adds to tree and hash, and
 * frees the new object if adding fails. Free and delete take an object out of both structures
 * before its memory goes. A channel or TE link belongs to at most one adjacency, through the
 * adjacency's list and its own control_adj pointer, and an adjacency picks its active channel from
 * the usable ones in that list.
 */
#include "lib/if/gmpls_cc.h"

#include <cstring>

#include "lib/core/hash.h"
#include "lib/core/memory.h"
#include "lib/if/te_link.h"
#include "pal/pal_memory.h"
#include "pal/pal_time.h"

namespace {

// Platform clock reading cut to 32 bits, stored in changed_at when a channel is made or loses its
// up state.
uint32_t now() {
    return static_cast<uint32_t>(pal_time_current(nullptr));
}

// The name asked for, cut to 20 characters, as the hashes key it.
struct NameKey {
    // Zero-filled before strncpy copies at most GMPLS_NAME_MAX bytes, so a long name is cut the
    // same way the objects' own names are cut when they are created.
    char name[GMPLS_NAME_SIZE] = {};
    explicit NameKey(const char *s) { std::strncpy(name, s, GMPLS_NAME_MAX); }
};

avl_tree *cc_tree(gmpls_if *g) {
    return &g->cc_tree;
}

avl_tree *ca_tree(gmpls_if *g) {
    return &g->ca_tree;
}

// The node holding data itself. By key first; an object whose index
// changed since it went in is found by walking the tree.
avl_node *node_of(avl_tree *t, void *data) {
    // The tree compares by index, so for an object whose index changed after insertion, this
    // search can find another object or nothing.
    avl_node *n = avl_search(t, data);
    if (n != nullptr && n->data == data) {
        return n;
    }
    // Fallback is a linear walk over every node, matching by pointer rather than key.
    for (n = avl_getnext(t, nullptr); n != nullptr; n = avl_getnext(t, n)) {
        if (n->data == data) {
            return n;
        }
    }
    return nullptr;
}

void tree_take_out(avl_tree *t, void *data) {
    if (avl_node *n = node_of(t, data)) {
        avl_delete_node(t, n);
    }
}

// Inserts an indexed object unless another holds its index: 1 inserted,
// 0 already there, -1 clash or failure.
template <class T>
int tree_put(avl_tree *t, T *obj) {
    // The search matches by index only, so a hit on a different pointer means another object
    // already holds this index.
    avl_node *n = avl_search(t, obj);
    if (n != nullptr) {
        return n->data == obj ? 0 : -1;
    }
    // The object itself becomes the node's data, so it must stay allocated until it is taken out.
    return avl_insert(t, obj) == 0 ? 1 : -1;
}

// 0 stored (or already stored), -1 when another object holds the name.
template <class T>
int hash_put(hash *h, T *obj) {
    // The hash entry is the object itself, and the lookup is keyed by the object. Any result other
    // than obj means the name is held elsewhere or could not be stored.
    void *held = hash_lookup(h, obj);
    if (held == nullptr) {
        held = hash_get(h, obj, hash_alloc_intern);
    }
    return held == obj ? 0 : -1;
}

template <class T>
void hash_take_out(hash *h, T *obj) {
    // Releases only when the entry is this very object, so another object stored under the same
    // name is left in place.
    if (hash_lookup(h, obj) == obj) {
        hash_release(h, obj);
    }
}

template <class T>
T *by_name(hash *h, const char *name) {
    // A null name finds nothing, rather than being handed to strncpy.
    if (name == nullptr) {
        return nullptr;
    }
    // Looks up with the cut, zero-padded name, so a query longer than the stored names still
    // matches them.
    NameKey key(name);
    return static_cast<T *>(hash_lookup(h, key.name));
}

template <class T>
T *by_index(avl_tree *t, uint32_t index) {
    // A zeroed temporary with only index set; the tree's comparators read nothing else.
    T key{};
    key.index = index;
    avl_node *n = avl_search(t, &key);
    return n != nullptr ? static_cast<T *>(n->data) : nullptr;
}

// Orders indexes by their raw bytes, so on a little-endian host index 256 sorts before index 1.
// Equality is still exact, and a null sorts before any value.
int index_cmp(const uint32_t *a, const uint32_t *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    return std::memcmp(a, b, sizeof(uint32_t));
}

// Adds an object to its tree and hash: 1, or 0 with nothing changed.
template <class T>
int container_add(avl_tree *t, hash *h, gmpls_if *g, T *obj) {
    // put records what the tree step did, so a failed hash step removes the tree entry only if
    // this call inserted it (put == 1), not if it was already there (put == 0).
    int put = 0;
    // Index 0 means unindexed: such objects are kept out of the tree.
    if (obj->index != 0) {
        put = tree_put(t, obj);
        if (put < 0) {
            return 0;
        }
    }
    if (hash_put(h, obj) != 0) {
        if (put == 1) {
            tree_take_out(t, obj);
        }
        return 0;
    }
    // The back pointer is set only on success, so a failed add leaves gmpls_if as it was.
    obj->gmpls_if = g;
    return 1;
}

bool usable(const gmpls_control_channel *cc) {
    // Every bit of the USABLE mask must be set; one missing bit makes the channel unusable.
    return (cc->state & GMPLS_CC_STATE_USABLE) == GMPLS_CC_STATE_USABLE;
}

// Nulls the pointer after freeing, so a later clean or free does not free it twice.
void free_ext(void **ext) {
    if (*ext != nullptr) {
        pal_mem_free(MTYPE_GMPLS_CC_EXT, *ext);
        *ext = nullptr;
    }
}

}  // namespace

extern "C" {

// Tree comparator for channels; it delegates to index_cmp on the index fields.
int gmpls_control_channel_index_cmp(void *a, void *b) {
    return index_cmp(a != nullptr ? &static_cast<gmpls_control_channel *>(a)->index : nullptr,
                     b != nullptr ? &static_cast<gmpls_control_channel *>(b)->index : nullptr);
}

int gmpls_control_adj_index_cmp(void *a, void *b) {
    return index_cmp(a != nullptr ? &static_cast<gmpls_control_adj *>(a)->index : nullptr,
                     b != nullptr ? &static_cast<gmpls_control_adj *>(b)->index : nullptr);
}

// List comparator for an adjacency's channels. It reports equality of index only, and never
// reports an order; a null on either side is never equal.
int gmpls_control_adj_cc_cmp(void *a, void *b) {
    if (a == nullptr || b == nullptr) {
        return -1;
    }
    return static_cast<gmpls_control_channel *>(a)->index ==
                   static_cast<gmpls_control_channel *>(b)->index
               ? 0
               : -1;
}

/* ---- control channels ---- */

struct gmpls_control_channel *gmpls_control_channel_new(const char *name) {
    // The zeroed allocation starts the channel unindexed, with no container, no adjacency and a
    // zero state.
    auto *cc = static_cast<gmpls_control_channel *>(
        mfh_calloc(MTYPE_GMPLS_CONTROL_CHANNEL, sizeof(gmpls_control_channel)));
    if (name != nullptr) {
        std::strncpy(cc->name, name, GMPLS_NAME_MAX);
    }
    cc->changed_at = now();
    return cc;
}

void gmpls_control_channel_free(struct gmpls_control_channel *cc) {
    if (cc == nullptr) {
        return;
    }
    // Detaching first keeps the adjacency's channel list from holding a freed pointer.
    if (cc->control_adj != nullptr) {
        gmpls_control_adj_del_control_channel(cc->control_adj, cc);
    }
    // A channel freed while its container still holds it would leave the
    // tree and the hash pointing at freed memory.
    if (gmpls_if *g = cc->gmpls_if) {
        tree_take_out(cc_tree(g), cc);
        hash_take_out(g->cc_hash, cc);
    }
    free_ext(&cc->ext);
    pal_mem_free(MTYPE_GMPLS_CONTROL_CHANNEL, cc);
}

struct gmpls_control_channel *gmpls_control_channel_lookup_by_name(struct gmpls_if *g,
                                                                   const char *name) {
    if (g == nullptr) {
        return nullptr;
    }
    return by_name<gmpls_control_channel>(g->cc_hash, name);
}

struct gmpls_control_channel *gmpls_control_channel_lookup_by_index(struct gmpls_if *g,
                                                                    uint32_t index) {
    if (g == nullptr) {
        return nullptr;
    }
    return by_index<gmpls_control_channel>(cc_tree(g), index);
}

// Returns 0 when stored or already stored, and -1 when another channel has the name or an argument
// is null.
int gmpls_control_channel_add_to_hash(struct gmpls_if *g, struct gmpls_control_channel *cc) {
    if (g == nullptr || cc == nullptr) {
        return -1;
    }
    return hash_put(g->cc_hash, cc);
}

int gmpls_control_channel_remove_from_hash(struct gmpls_if *g, struct gmpls_control_channel *cc) {
    if (g == nullptr || cc == nullptr) {
        return -1;
    }
    hash_take_out(g->cc_hash, cc);
    return 0;
}

int gmpls_control_channel_add(struct gmpls_if *g, struct gmpls_control_channel *cc) {
    if (g == nullptr || cc == nullptr) {
        return 0;
    }
    return container_add(cc_tree(g), g->cc_hash, g, cc);
}

// With with_hash 0 the channel leaves only the index tree and can still be found by name.
int gmpls_control_channel_remove(struct gmpls_if *g, struct gmpls_control_channel *cc,
                                 int with_hash) {
    if (g == nullptr || cc == nullptr) {
        return 0;
    }
    tree_take_out(cc_tree(g), cc);
    if (with_hash != 0) {
        hash_take_out(g->cc_hash, cc);
    }
    return 1;
}

struct gmpls_control_channel *gmpls_control_channel_create(struct gmpls_if *g, const char *name,
                                                           uint32_t index) {
    if (g == nullptr) {
        return nullptr;
    }
    // A channel found by name is reused only while it is unindexed. If it already has an index,
    // creation returns null, even when the index asked for is the same one.
    gmpls_control_channel *cc = gmpls_control_channel_lookup_by_name(g, name);
    if (cc != nullptr) {
        if (cc->index != 0) {
            return nullptr;
        }
        // Reused: an index another channel holds leaves it as it was.
        cc->index = index;
        // On failure the index goes back to 0, so the channel stays in the hash as an unindexed
        // entry instead of carrying an index the tree does not hold.
        if (gmpls_control_channel_add(g, cc) == 0) {
            cc->index = 0;
            return nullptr;
        }
        return cc;
    }
    cc = gmpls_control_channel_new(name);
    cc->index = index;
    if (gmpls_control_channel_add(g, cc) == 0) {
        // gmpls_if is still null after a failed add, so this free releases only memory and touches
        // no container.
        gmpls_control_channel_free(cc);
        return nullptr;
    }
    return cc;
}

// Returns the existing channel, or makes an unindexed one. The CC_NEW hook runs only for a channel
// made here, with 0 as its second argument.
struct gmpls_control_channel *gmpls_control_channel_get(struct gmpls_if *g, const char *name) {
    if (g == nullptr) {
        return nullptr;
    }
    gmpls_control_channel *cc = gmpls_control_channel_lookup_by_name(g, name);
    if (cc != nullptr) {
        return cc;
    }
    cc = gmpls_control_channel_create(g, name, 0);
    if (cc != nullptr && g->hooks[GMPLS_IF_HOOK_CC_NEW] != nullptr) {
        g->hooks[GMPLS_IF_HOOK_CC_NEW](cc, 0);
    }
    return cc;
}

// Keeps the name, identifier, addresses, adjacency and hash entry. It drops the index, the
// extension data and the tree entry, and clears the up bit.
void gmpls_control_channel_clean(struct gmpls_control_channel *cc) {
    if (cc == nullptr) {
        return;
    }
    // An unindexed channel is not in the index tree; leaving it there under
    // index 0 would misorder the tree for every other channel.
    if (cc->gmpls_if != nullptr && cc->index != 0) {
        tree_take_out(cc_tree(cc->gmpls_if), cc);
    }
    free_ext(&cc->ext);
    cc->attr = 0;
    cc->words[0] = 0;
    cc->words[1] = 0;
    cc->primary = 0;
    cc->flag = 0;
    cc->index = 0;
    // Only a channel with every usable bit set loses its up bit and gets a new changed_at stamp.
    if (usable(cc)) {
        cc->state &= static_cast<uint16_t>(~GMPLS_CC_STATE_UP);
        cc->changed_at = now();
    }
}

// free_it also chooses whether the hash entry is removed: with 0, the channel stays findable by
// name but is cleaned and unindexed.
int gmpls_control_channel_delete(struct gmpls_if *g, struct gmpls_control_channel *cc,
                                 int free_it) {
    if (g == nullptr || cc == nullptr) {
        return 0;
    }
    gmpls_control_channel_remove(g, cc, free_it);
    gmpls_control_channel_clean(cc);
    // Clears the identity fields that clean leaves alone.
    cc->identifier = 0;
    cc->local_addr.s_addr = 0;
    cc->remote_addr.s_addr = 0;
    cc->del_word = 0;
    if (free_it != 0) {
        gmpls_control_channel_free(cc);
    }
    return 1;
}

// identifier is always copied. Every other field changes only when its presence bit is set in
// rec->present.
int gmpls_control_channel_update(struct gmpls_control_channel *cc,
                                 const struct gmpls_control_channel_update_rec *rec) {
    if (cc == nullptr || rec == nullptr) {
        return -1;
    }
    cc->identifier = rec->identifier;
    if ((rec->present & GMPLS_CC_UPD_ATTR) != 0) {
        cc->attr = rec->attr;
    }
    if ((rec->present & GMPLS_CC_UPD_LOCAL) != 0) {
        cc->local_addr = rec->local_addr;
    }
    if ((rec->present & GMPLS_CC_UPD_REMOTE) != 0) {
        cc->remote_addr = rec->remote_addr;
    }
    if ((rec->present & GMPLS_CC_UPD_ADJ) != 0) {
        // The adjacency is looked up in the channel's own container. With no container, or an
        // unknown index, to is null and the channel only leaves its current adjacency.
        gmpls_control_adj *to = gmpls_control_adj_lookup_by_index(cc->gmpls_if, rec->ca_index);
        cc->primary = rec->primary;
        // Naming its own adjacency only changes whether it is primary.
        if (to == nullptr || to != cc->control_adj) {
            if (cc->control_adj != nullptr) {
                gmpls_control_adj_del_control_channel(cc->control_adj, cc);
            }
            if (to != nullptr) {
                // The add also sets primary and the channel's back pointer to the new adjacency.
                gmpls_control_adj_add_control_channel(to, cc, rec->primary);
            }
        }
    }
    if ((rec->present & GMPLS_CC_UPD_STATE) != 0) {
        // The whole state word is replaced, not merged.
        cc->state = rec->state;
    }
    return 0;
}

// Walks only the index tree, so unindexed channels are not checked. It returns 0 when any indexed
// channel has both addresses equal to the pair given, and 1 otherwise, including for a null
// container.
int gmpls_control_channel_addresses_unused(struct gmpls_if *g, struct in_addr local,
                                           struct in_addr remote) {
    if (g == nullptr) {
        return 1;
    }
    avl_tree *t = cc_tree(g);
    for (avl_node *n = avl_getnext(t, nullptr); n != nullptr; n = avl_getnext(t, n)) {
        auto *cc = static_cast<gmpls_control_channel *>(n->data);
        if (cc->local_addr.s_addr == local.s_addr && cc->remote_addr.s_addr == remote.s_addr) {
            return 0;
        }
    }
    return 1;
}

// Delete hook of an adjacency's channel list: a dropped list node makes its channel forget the
// adjacency.
void gmpls_control_channel_null_control_adj(void *cc) {
    if (cc != nullptr) {
        static_cast<gmpls_control_channel *>(cc)->control_adj = nullptr;
    }
}

/* ---- control adjacencies ---- */

struct gmpls_control_adj *gmpls_control_adj_new(const char *name) {
    auto *ca = static_cast<gmpls_control_adj *>(
        mfh_calloc(MTYPE_GMPLS_CONTROL_ADJ, sizeof(gmpls_control_adj)));
    if (name != nullptr) {
        std::strncpy(ca->name, name, GMPLS_NAME_MAX);
    }
    // Channels are matched by index through gmpls_control_adj_cc_cmp. TE links have no comparator,
    // and each list's delete hook clears the member's back pointer.
    link_list_init(&ca->channels, gmpls_control_adj_cc_cmp, gmpls_control_channel_null_control_adj);
    link_list_init(&ca->te_links, nullptr, gmpls_control_adj_te_remove);
    return ca;
}

void gmpls_control_adj_free(struct gmpls_control_adj *ca) {
    if (ca == nullptr) {
        return;
    }
    // Clean drops the tree entry and empties both lists before the hash entry is released.
    gmpls_control_adj_clean(ca);
    if (gmpls_if *g = ca->gmpls_if) {
        tree_take_out(ca_tree(g), ca);
        hash_take_out(g->ca_hash, ca);
    }
    pal_mem_free(MTYPE_GMPLS_CONTROL_ADJ, ca);
}

struct gmpls_control_adj *gmpls_control_adj_lookup_by_name(struct gmpls_if *g, const char *name) {
    if (g == nullptr) {
        return nullptr;
    }
    return by_name<gmpls_control_adj>(g->ca_hash, name);
}

struct gmpls_control_adj *gmpls_control_adj_lookup_by_index(struct gmpls_if *g, uint32_t index) {
    if (g == nullptr) {
        return nullptr;
    }
    return by_index<gmpls_control_adj>(ca_tree(g), index);
}

int gmpls_control_adj_add_to_hash(struct gmpls_if *g, struct gmpls_control_adj *ca) {
    if (g == nullptr || ca == nullptr) {
        return -1;
    }
    return hash_put(g->ca_hash, ca);
}

int gmpls_control_adj_remove_from_hash(struct gmpls_if *g, struct gmpls_control_adj *ca) {
    if (g == nullptr || ca == nullptr) {
        return -1;
    }
    hash_take_out(g->ca_hash, ca);
    return 0;
}

int gmpls_control_adj_add(struct gmpls_if *g, struct gmpls_control_adj *ca) {
    if (g == nullptr || ca == nullptr) {
        return 0;
    }
    return container_add(ca_tree(g), g->ca_hash, g, ca);
}

int gmpls_control_adj_remove(struct gmpls_if *g, struct gmpls_control_adj *ca) {
    if (g == nullptr || ca == nullptr) {
        return 0;
    }
    tree_take_out(ca_tree(g), ca);
    hash_take_out(g->ca_hash, ca);
    return 1;
}

// Unlike channel creation, an existing name returns that adjacency as it is, ignoring the index
// asked for.
struct gmpls_control_adj *gmpls_control_adj_create(struct gmpls_if *g, const char *name,
                                                   uint32_t index) {
    if (g == nullptr) {
        return nullptr;
    }
    gmpls_control_adj *ca = gmpls_control_adj_lookup_by_name(g, name);
    if (ca != nullptr) {
        return ca;
    }
    ca = gmpls_control_adj_new(name);
    ca->index = index;
    if (gmpls_control_adj_add(g, ca) == 0) {
        // gmpls_if is still null here, so free only cleans and releases memory.
        gmpls_control_adj_free(ca);
        return nullptr;
    }
    return ca;
}

struct gmpls_control_adj *gmpls_control_adj_get(struct gmpls_if *g, const char *name) {
    return gmpls_control_adj_create(g, name, 0);
}

void gmpls_control_adj_clean(struct gmpls_control_adj *ca) {
    if (ca == nullptr) {
        return;
    }
    if (ca->gmpls_if != nullptr && ca->index != 0) {
        tree_take_out(ca_tree(ca->gmpls_if), ca);
    }
    ca->index = 0;
    ca->attr = 0;
    ca->value = 0;
    ca->active = 0;
    free_ext(&ca->ext);
    // Both member lists are emptied with the library call, so the members' handling rests on each
    // list's delete hook set in gmpls_control_adj_new.
    list_delete_all_node(&ca->channels);
    list_delete_all_node(&ca->te_links);
}

int gmpls_control_adj_delete(struct gmpls_if *g, struct gmpls_control_adj *ca) {
    if (g == nullptr || ca == nullptr) {
        return 0;
    }
    // Takes the adjacency out of both structures before free cleans it and releases its memory.
    gmpls_control_adj_remove(g, ca);
    gmpls_control_adj_free(ca);
    return 1;
}

int gmpls_control_adj_update(struct gmpls_control_adj *ca,
                             const struct gmpls_control_adj_update_rec *rec) {
    if (ca == nullptr || rec == nullptr) {
        return -1;
    }
    // id and attr follow their presence bits, but value and active are always copied.
    if ((rec->present & GMPLS_CA_UPD_ID) != 0) {
        std::memcpy(ca->id, rec->id, sizeof ca->id);
    }
    if ((rec->present & GMPLS_CA_UPD_ATTR) != 0) {
        ca->attr = rec->attr;
    }
    ca->value = rec->value;
    ca->active = rec->active;
    // An unchanged index needs no tree change.
    if (ca->index == rec->index) {
        return 0;
    }
    // The index is the tree's key: an adjacency of a container moves with
    // it, and stays out of the tree when another adjacency holds the new
    // one.
    gmpls_if *g = ca->gmpls_if;
    // held is true only when this container's hash holds this very adjacency, so an adjacency
    // outside its container is not put into its tree.
    bool held = g != nullptr && hash_lookup(g->ca_hash, ca) == ca;
    if (held) {
        tree_take_out(ca_tree(g), ca);
    }
    ca->index = rec->index;
    if (held && ca->index != 0) {
        // tree_put's result is not checked: if another adjacency holds the new index, this one
        // stays indexed but out of the tree.
        tree_put(ca_tree(g), ca);
    }
    return 0;
}

// Compares the first 4 bytes of each adjacency's id, only for adjacencies in the index tree. It
// returns 0 on a match, and 1 otherwise or when an argument is null.
int gmpls_control_adj_id_unused(struct gmpls_if *g, const uint8_t *id) {
    if (g == nullptr || id == nullptr) {
        return 1;
    }
    avl_tree *t = ca_tree(g);
    for (avl_node *n = avl_getnext(t, nullptr); n != nullptr; n = avl_getnext(t, n)) {
        if (std::memcmp(static_cast<gmpls_control_adj *>(n->data)->id, id, 4) == 0) {
            return 0;
        }
    }
    return 1;
}

// A linear walk of the channel list that returns the first channel with the index asked for.
struct gmpls_control_channel *gmpls_control_adj_lookup_cc(struct gmpls_control_adj *ca,
                                                          uint32_t index) {
    if (ca == nullptr) {
        return nullptr;
    }
    for (listnode *n = ca->channels.head; n != nullptr; n = n->next) {
        auto *cc = static_cast<gmpls_control_channel *>(n->data);
        if (cc != nullptr && cc->index == index) {
            return cc;
        }
    }
    return nullptr;
}

int gmpls_control_adj_add_control_channel(struct gmpls_control_adj *ca,
                                          struct gmpls_control_channel *cc, uint8_t primary) {
    if (ca == nullptr || cc == nullptr) {
        return -1;
    }
    // Any listed channel with the same index counts as already there, even a different channel;
    // the call then returns 0 and changes nothing.
    if (gmpls_control_adj_lookup_cc(ca, cc->index) != nullptr) {
        return 0;
    }
    // One adjacency at a time: the list it left must not keep it.
    if (cc->control_adj != nullptr) {
        gmpls_control_adj_del_control_channel(cc->control_adj, cc);
    }
    if (listnode_add(&ca->channels, cc) == nullptr) {
        return -1;
    }
    cc->control_adj = ca;
    cc->primary = primary;
    return 0;
}

int gmpls_control_adj_del_control_channel(struct gmpls_control_adj *ca,
                                          struct gmpls_control_channel *cc) {
    if (ca == nullptr || cc == nullptr) {
        return -1;
    }
    // The back pointer is cleared only when it names this adjacency, but the list node is deleted
    // either way.
    if (cc->control_adj == ca) {
        cc->control_adj = nullptr;
    }
    listnode_delete(&ca->channels, cc);
    return 0;
}

// Links are matched by index when both indexes are nonzero, and by name otherwise. For example, a
// held link with index 5 and a query with index 0 are compared by name.
struct te_link *gmpls_control_adj_lookup_telink(struct gmpls_control_adj *ca, struct te_link *te) {
    if (ca == nullptr || te == nullptr) {
        return nullptr;
    }
    for (listnode *n = ca->te_links.head; n != nullptr; n = n->next) {
        auto *held = static_cast<te_link *>(n->data);
        if (held == nullptr) {
            continue;
        }
        if (held->index != 0 && te->index != 0) {
            if (held->index == te->index) {
                return held;
            }
        } else if (std::strncmp(held->name, te->name, GMPLS_NAME_SIZE) == 0) {
            return held;
        }
    }
    return nullptr;
}

int gmpls_control_adj_add_telink(struct gmpls_control_adj *ca, struct te_link *te) {
    if (ca == nullptr || te == nullptr) {
        return -1;
    }
    if (te_link *held = gmpls_control_adj_lookup_telink(ca, te)) {
        // A different link that matches by index or name makes the add fail with -1.
        return held == te ? 0 : -1;
    }
    // One adjacency at a time: the list it left must not keep it.
    if (te->control_adj != nullptr) {
        gmpls_control_adj_del_telink(te->control_adj, te);
    }
    if (listnode_add(&ca->te_links, te) == nullptr) {
        return -1;
    }
    te->control_adj = ca;
    return 0;
}

// A link that is neither listed here nor pointing here returns 0 untouched. Otherwise it is
// detached, and its state and ca_word are reset to 0.
int gmpls_control_adj_del_telink(struct gmpls_control_adj *ca, struct te_link *te) {
    if (ca == nullptr || te == nullptr) {
        return -1;
    }
    // A link of another adjacency keeps its adjacency, state and word.
    if (te->control_adj != ca && listnode_lookup(&ca->te_links, te) == nullptr) {
        return 0;
    }
    te->control_adj = nullptr;
    te->state = 0;
    te->ca_word = 0;
    listnode_delete(&ca->te_links, te);
    return 0;
}

// Delete hook of the TE link list, the counterpart of gmpls_control_channel_null_control_adj.
void gmpls_control_adj_te_remove(void *te) {
    if (te != nullptr) {
        static_cast<te_link *>(te)->control_adj = nullptr;
    }
}

// Only usable channels count, in list order. The first with primary == 1 wins at once; failing
// that, the one already active keeps the role; failing that, the first usable one wins; with none,
// active becomes 0. For example, usable channels with indexes 3 and 7 and active 7 keep 7, but if
// 7 stops being usable, 3 is chosen.
uint32_t gmpls_control_adj_select_control_channel(struct gmpls_control_adj *ca) {
    if (ca == nullptr) {
        return 0;
    }
    gmpls_control_channel *first = nullptr;
    gmpls_control_channel *current = nullptr;
    gmpls_control_channel *chosen = nullptr;
    for (listnode *n = ca->channels.head; n != nullptr; n = n->next) {
        auto *cc = static_cast<gmpls_control_channel *>(n->data);
        if (cc == nullptr || !usable(cc)) {
            continue;
        }
        if (cc->primary == 1) {
            chosen = cc;
            break;
        }
        if (first == nullptr) {
            first = cc;
        }
        if (current == nullptr && cc->index == ca->active) {
            current = cc;
        }
    }
    if (chosen == nullptr) {
        chosen = current != nullptr ? current : first;
    }
    ca->active = chosen != nullptr ? chosen->index : 0;
    return ca->active;
}

// Resolves active through the container's index tree. An active of 0 finds nothing, because
// unindexed channels are kept out of the tree.
struct gmpls_control_channel *gmpls_control_adj_active_control_channel(
    struct gmpls_control_adj *ca) {
    if (ca == nullptr || ca->gmpls_if == nullptr) {
        return nullptr;
    }
    return gmpls_control_channel_lookup_by_index(ca->gmpls_if, ca->active);
}

}  // extern "C"
