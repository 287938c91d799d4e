/*
 * Keeps each virtual router's GMPLS container: five AVL trees (data links, TE links, control
 * channels and control adjacencies by index, and interfaces by gindex) and four name hashes.
 * gmpls_if_new builds the container, and gmpls_if_free tears it down together with every object it
 * still holds. gmpls_if_get makes a router's container on first use; both it and gmpls_if_lookup
 * copy the pointer into the router's and the library's mirror fields, and gmpls_if_vr_release
 * clears those mirrors and frees the container. The gindex tree is searched by key but removed
 * from by identity, because several interfaces can share a gindex. The rest of the file holds SRLG
 * value lists kept as vectors of separately allocated values, a scan that checks an identifier is
 * not already used, and fixed display texts for the GMPLS enumerations.
 */
#include "lib/if/gmpls_if.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/core/hash.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/if/gmpls_cc.h"
#include "lib/if/te_link.h"
#include "pal/pal_memory.h"

namespace {

// The one place a router's container lives.
gmpls_if **home_of(kva_vr *vr) {
    return &vr->ifm.gmpls_if;
}

// Modules read the container through kva_vr.gmpls_if and, for the
// privileged router, lib_globals.gmpls_if_pvr: keep both in step.
void publish(kva_vr *vr) {
    // The mirror is overwritten even when the container is NULL, so a released container does not
    // stay visible through it.
    vr->gmpls_if = *home_of(vr);
    lib_globals *lg = vr->lg;
    // Only the router found under id 0 feeds gmpls_if_pvr; any other router leaves that field
    // alone.
    if (lg != nullptr && kva_vr_lookup_by_id(lg, 0) == vr) {
        lg->gmpls_if_pvr = *home_of(vr);
    }
}

}  // namespace

extern "C" {

// Each character is weighted by its 1-based position, so "ab" gives 1*97 + 2*98 = 293 and "ba"
// gives 1*98 + 2*97 = 292. Characters past the 20th add nothing, so names that share their first
// 20 characters land in the same bucket.
uint32_t gmpls_if_name_key(void *data) {
    if (data == nullptr) {
        return 0;
    }
    const auto *s = static_cast<const unsigned char *>(data);
    uint32_t key = 0;
    for (uint32_t i = 0; i < GMPLS_NAME_MAX && s[i] != '\0'; i++) {
        key += (i + 1) * s[i];
    }
    return key;
}

// Returns 1 for a match, which is the hash's convention and not strcmp's. Two NULLs match, and a
// single NULL matches nothing. At most 21 bytes are compared, which covers a full name and its
// terminator.
int gmpls_if_name_cmp(void *stored, void *data) {
    if (stored == nullptr || data == nullptr) {
        return stored == data ? 1 : 0;
    }
    return std::strncmp(static_cast<const char *>(stored), static_cast<const char *>(data),
                        GMPLS_NAME_SIZE) == 0
               ? 1
               : 0;
}

}  // extern "C"

namespace {

// Drops the tree's nodes and passes no function for their data; it runs only after free_objects
// has already freed the objects the nodes point at.
void tree_free(avl_tree *t) {
    avl_tree_cleanup(t, nullptr);
    avl_finish2(t);
}

void hash_drop(hash *h) {
    if (h != nullptr) {
        hash_clean(h, nullptr);
        hash_free(h);
    }
}

// Every object of one kind, found in its tree or its hash, each once.
template <typename T>
void free_objects(avl_tree *t, hash *h, void (*free_fn)(T *)) {
    // An object may be reachable by index, by name or by both, since index 0 means not indexed.
    // Gathering from both places and then removing duplicate pointers frees each object once.
    std::vector<T *> all;
    for (avl_node *n = avl_getnext(t, nullptr); n != nullptr; n = avl_getnext(t, n)) {
        all.push_back(static_cast<T *>(n->data));
    }
    if (h != nullptr) {
        hash_iterate(
            h,
            [](hash_bucket *b, void *arg) {
                static_cast<std::vector<T *> *>(arg)->push_back(static_cast<T *>(b->data));
            },
            &all);
    }
    // Sorting puts equal pointers next to each other, which std::unique needs in order to drop the
    // repeats.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (T *obj : all) {
        free_fn(obj);
    }
}

// A node of the gindex tree whose key equals gindex (any one of them).
avl_node *find_key(avl_tree *t, uint32_t gindex) {
    avl_node *n = t->root;
    while (n != nullptr) {
        auto *ifp = static_cast<interface *>(n->data);
        uint32_t k = ifp != nullptr ? ifp->gindex : 0;
        if (ifp != nullptr && k == gindex) {
            return n;
        }
        // A NULL datum is less than every interface.
        n = (ifp == nullptr || gindex > k) ? n->right : n->left;
    }
    return nullptr;
}

// A linear walk that compares pointers, used when ifp's gindex no longer leads to its node; it
// visits every node in the worst case.
avl_node *find_data(avl_tree *t, const interface *ifp) {
    for (avl_node *n = avl_getnext(t, nullptr); n != nullptr; n = avl_getnext(t, n)) {
        if (n->data == ifp) {
            return n;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Orders by unsigned gindex, so 0x80000000 sorts after 1. NULL sorts before any interface and
// equals only NULL. Two interfaces with the same gindex compare equal.
int gmpls_if_gindex_cmp(void *a, void *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    uint32_t ka = static_cast<interface *>(a)->gindex;
    uint32_t kb = static_cast<interface *>(b)->gindex;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// The allocation is zeroed, so hooks, vr and vrf stay NULL until gmpls_if_set_hook or gmpls_if_get
// fills them.
struct gmpls_if *gmpls_if_new(void) {
    auto *g = static_cast<gmpls_if *>(mfh_calloc(MTYPE_GMPLS_IF, sizeof(gmpls_if)));
    avl_create2(&g->dl_tree, 0, data_link_index_cmp);
    avl_create2(&g->te_tree, 0, te_link_index_cmp);
    avl_create2(&g->cc_tree, 0, gmpls_control_channel_index_cmp);
    avl_create2(&g->ca_tree, 0, gmpls_control_adj_index_cmp);
    avl_create2(&g->gindex_tree, 0, gmpls_if_gindex_cmp);
    g->dl_hash = hash_create_size(HASH_DEFAULT_SIZE, gmpls_if_name_key, gmpls_if_name_cmp);
    g->te_hash = hash_create_size(HASH_DEFAULT_SIZE, gmpls_if_name_key, gmpls_if_name_cmp);
    g->cc_hash = hash_create_size(HASH_DEFAULT_SIZE, gmpls_if_name_key, gmpls_if_name_cmp);
    g->ca_hash = hash_create_size(HASH_DEFAULT_SIZE, gmpls_if_name_key, gmpls_if_name_cmp);
    return g;
}

void gmpls_if_free(struct gmpls_if *g) {
    if (g == nullptr) {
        return;
    }
    // What the container still holds goes with it. Each kind goes before
    // the kinds it points at: a freed adjacency releases its channels and TE
    // links, a freed TE link its member data links, so nothing freed later
    // reaches back into freed memory.
    free_objects<gmpls_control_adj>(&g->ca_tree, g->ca_hash, gmpls_control_adj_free);
    free_objects<gmpls_control_channel>(&g->cc_tree, g->cc_hash, gmpls_control_channel_free);
    free_objects<te_link>(&g->te_tree, g->te_hash, te_link_free);
    free_objects<data_link>(&g->dl_tree, g->dl_hash, data_link_free);
    tree_free(&g->dl_tree);
    tree_free(&g->te_tree);
    tree_free(&g->cc_tree);
    tree_free(&g->ca_tree);
    tree_free(&g->gindex_tree);
    hash_drop(g->dl_hash);
    hash_drop(g->te_hash);
    hash_drop(g->cc_hash);
    hash_drop(g->ca_hash);
    pal_mem_free(MTYPE_GMPLS_IF, g);
}

// Refreshes the mirrors before returning, so even a plain lookup leaves kva_vr.gmpls_if matching
// the container, including when the container is NULL.
struct gmpls_if *gmpls_if_lookup(struct lib_globals *lg, uint32_t vr_id) {
    kva_vr *vr = kva_vr_lookup_by_id(lg, vr_id);
    if (vr == nullptr) {
        return nullptr;
    }
    publish(vr);
    return *home_of(vr);
}

struct gmpls_if *gmpls_if_get(struct lib_globals *lg, uint32_t vr_id) {
    kva_vr *vr = kva_vr_lookup_by_id(lg, vr_id);
    if (vr == nullptr) {
        return nullptr;
    }
    // vr and vrf are rewritten on every call, so a changed default VRF is picked up the next time
    // the container is fetched.
    gmpls_if **home = home_of(vr);
    if (*home == nullptr) {
        *home = gmpls_if_new();
    }
    (*home)->vr = vr;
    (*home)->vrf = kva_vrf_lookup_default(vr);
    publish(vr);
    return *home;
}

void gmpls_if_vr_release(struct kva_vr *vr, struct if_vr_master *ifm) {
    gmpls_if *g = ifm->gmpls_if;
    if (g == nullptr) {
        return;
    }
    // The master's pointer is cleared before the free. Each mirror is cleared only when it still
    // names this container, so a mirror that already points elsewhere is kept.
    ifm->gmpls_if = nullptr;
    if (vr != nullptr) {
        if (vr->gmpls_if == g) {
            vr->gmpls_if = nullptr;
        }
        if (vr->lg != nullptr && vr->lg->gmpls_if_pvr == g) {
            vr->lg->gmpls_if_pvr = nullptr;
        }
    }
    gmpls_if_free(g);
}

int gmpls_if_set_hook(struct gmpls_if *g, uint32_t slot, gmpls_if_hook_fn fn) {
    if (g == nullptr || slot >= GMPLS_IF_HOOK_MAX) {
        return 0;
    }
    g->hooks[slot] = fn;
    return 1;
}

struct interface *if_lookup_by_gindex(struct gmpls_if *g, uint32_t gindex) {
    if (g == nullptr) {
        return nullptr;
    }
    avl_node *n = find_key(&g->gindex_tree, gindex);
    return n != nullptr ? static_cast<interface *>(n->data) : nullptr;
}

int if_add_by_gindex(struct gmpls_if *g, struct interface *ifp) {
    if (g == nullptr || ifp == nullptr) {
        return -1;
    }
    // Loops because the tree may hold several nodes with this gindex. Each node found that belongs
    // to another interface is deleted and the search repeats, until none is found or ifp itself
    // turns up. For example, with A at gindex 5, adding B with gindex 5 deletes A's node and then
    // inserts B.
    while (avl_node *n = find_key(&g->gindex_tree, ifp->gindex)) {
        if (n->data == ifp) {
            return 0;
        }
        avl_delete_node(&g->gindex_tree, n);
    }
    // avl_insert returning 0 means success; any other result becomes -1.
    return avl_insert(&g->gindex_tree, ifp) == 0 ? 0 : -1;
}

void if_del_by_gindex(struct gmpls_if *g, struct interface *ifp) {
    if (g == nullptr || ifp == nullptr) {
        return;
    }
    // Every new interface has gindex 0: the key alone names whichever
    // interface holds it now, so only the node holding ifp itself goes. A
    // gindex changed since the insertion leaves ifp off its key's place:
    // look for it across the tree then.
    avl_node *n = find_key(&g->gindex_tree, ifp->gindex);
    // Falls back to the full walk when the key search finds nothing, or finds a different
    // interface holding the same gindex.
    if (n == nullptr || n->data != ifp) {
        n = find_data(&g->gindex_tree, ifp);
    }
    if (n != nullptr) {
        avl_delete_node(&g->gindex_tree, n);
    }
}

}  // extern "C"

extern "C" {

namespace {

// Type 1 identifiers hold an IPv4 address in network order.
bool id_matches(uint8_t type, uint32_t stored, uint32_t id) {
    return (type == GMPLS_ID_IPV4 ? ntohl(stored) : stored) == id;
}

}  // namespace

// A linear scan of three trees. Control channel identifiers are compared as stored, while TE link
// local identifiers and data link identifiers go through id_matches. An id of zero is never
// reported as unused.
int gmpls_if_identifier_unused(struct gmpls_if *g, uint32_t id) {
    if (g == nullptr || id == 0) {
        return 0;
    }
    for (avl_node *n = avl_getnext(&g->cc_tree, nullptr); n != nullptr;
         n = avl_getnext(&g->cc_tree, n)) {
        if (static_cast<gmpls_control_channel *>(n->data)->identifier == id) {
            return 0;
        }
    }
    for (avl_node *n = avl_getnext(&g->te_tree, nullptr); n != nullptr;
         n = avl_getnext(&g->te_tree, n)) {
        auto *te = static_cast<te_link *>(n->data);
        if (id_matches(te->local_id.type, te->local_id.value, id)) {
            return 0;
        }
    }
    for (avl_node *n = avl_getnext(&g->dl_tree, nullptr); n != nullptr;
         n = avl_getnext(&g->dl_tree, n)) {
        auto *dl = static_cast<data_link *>(n->data);
        if (id_matches(dl->id_type, dl->identifier, id)) {
            return 0;
        }
    }
    return 1;
}

/* ---- SRLG lists ---- */

uint32_t *gmpls_srlg_data_new(void) {
    // One zeroed value per allocation; the list owns it, and it is released through
    // gmpls_srlg_data_free.
    return static_cast<uint32_t *>(mfh_calloc(MTYPE_GMPLS_SRLG, sizeof(uint32_t)));
}

void gmpls_srlg_data_free(uint32_t *p) {
    if (p != nullptr) {
        pal_mem_free(MTYPE_GMPLS_SRLG, p);
    }
}

struct vector *gmpls_srlg_new(uint32_t slots) {
    return vector_init(slots);
}

uint32_t gmpls_srlg_delete_all(struct vector *list) {
    if (list == nullptr) {
        return 0;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < list->active; i++) {
        if (auto *p = static_cast<uint32_t *>(list->slots[i])) {
            gmpls_srlg_data_free(p);
            list->slots[i] = nullptr;
            count++;
        }
    }
    // active is reset to 0 after the values are freed, but the vector itself is not freed here.
    list->active = 0;
    return count;
}

void gmpls_srlg_free(struct vector *list) {
    if (list != nullptr) {
        gmpls_srlg_delete_all(list);
        vector_free(list);
    }
}

// A linear duplicate check over the slots below active; when the value is found it returns 0 and
// allocates nothing.
int gmpls_srlg_add(struct vector *list, uint32_t value) {
    if (list == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < list->active; i++) {
        auto *p = static_cast<uint32_t *>(list->slots[i]);
        if (p != nullptr && *p == value) {
            return 0;
        }
    }
    uint32_t *p = gmpls_srlg_data_new();
    *p = value;
    vector_set(list, p);
    return 1;
}

int gmpls_srlg_delete(struct vector *list, uint32_t value) {
    if (list == nullptr) {
        return 0;
    }
    for (uint32_t i = 0; i < list->active; i++) {
        auto *p = static_cast<uint32_t *>(list->slots[i]);
        if (p != nullptr && *p == value) {
            gmpls_srlg_data_free(p);
            // Only the first matching slot is freed and emptied.
            vector_unset(list, i);
            return 1;
        }
    }
    return 0;
}

// Not an ordering: 0 means equal and 1 means different. Counts decide first, and NULL counts as
// empty. With equal counts, slots are paired by position up to the shorter active length, and a
// pair matters only when both slots are filled. So {5, 7} against {5, 9} gives 1, and {5, 7}
// against {5, 7} gives 0.
int gmpls_srlg_cmp(struct vector *a, struct vector *b) {
    uint32_t na = a != nullptr ? vector_count(a) : 0;
    uint32_t nb = b != nullptr ? vector_count(b) : 0;
    if (na != nb) {
        return 1;
    }
    if (na == 0) {
        return 0;
    }
    uint32_t end = std::min(a->active, b->active);
    for (uint32_t i = 0; i < end; i++) {
        auto *pa = static_cast<uint32_t *>(a->slots[i]);
        auto *pb = static_cast<uint32_t *>(b->slots[i]);
        if (pa != nullptr && pb != nullptr && *pa != *pb) {
            return 1;
        }
    }
    return 0;
}

struct vector *gmpls_srlg_copy(struct vector *dst, struct vector *src) {
    if (src == nullptr) {
        return dst;
    }
    uint32_t nd = dst != nullptr ? vector_count(dst) : 0;
    // Only the counts are checked: when they are equal, dst is returned as it is, whatever values
    // it holds.
    if (nd == vector_count(src)) {
        return dst;
    }
    // The caller takes the new list in dst's place: dst goes, empty or not.
    gmpls_srlg_free(dst);
    // The copy is sized like src and keeps each value at its original slot position, leaving empty
    // slots empty.
    struct vector *copy = vector_init(src->allocated);
    for (uint32_t i = 0; i < src->active; i++) {
        if (auto *p = static_cast<uint32_t *>(src->slots[i])) {
            uint32_t *v = gmpls_srlg_data_new();
            *v = *p;
            vector_set_index(copy, i, v);
        }
    }
    return copy;
}

int gmpls_check_value_one(uint16_t v) {
    return v == 1 ? 0 : -1;
}

/* ---- enumeration texts ---- */

const char *gmpls_if_type_to_str(uint8_t v) {
    // Values outside 0 to 3 read "N/A".
    switch (v) {
        case 0:
            return "Unknow";
        case 1:
            return "Data-Control";
        case 2:
            return "Data";
        case 3:
            return "Control";
        default:
            return "N/A";
    }
}

// Each value listed is a single bit; a combination of bits matches no case and reads "Unknown".
const char *gmpls_protection_to_str(uint8_t v) {
    switch (v) {
        case 1:
            return "Extra Traffic";
        case 2:
            return "Unprotected";
        case 4:
            return "Shared";
        case 8:
            return "Dedicated 1:1";
        case 16:
            return "Dedicated 1+1";
        case 32:
            return "Enhanced";
        default:
            return "Unknown";
    }
}

const char *gmpls_switching_cap_to_str(uint8_t v) {
    switch (v) {
        case 1:
            return "Packet-Switch Capable-1 (PSC-1)";
        case 2:
            return "Packet-Switch Capable-2 (PSC-2)";
        case 3:
            return "Packet-Switch Capable-3 (PSC-3)";
        case 4:
            return "Packet-Switch Capable-4 (PSC-4)";
        case 40:
            return "PBB-TE Capable";
        case 51:
            return "Layer-2 Switch Capable (L2SC)";
        case 100:
            return "Time-Division-Multiplex Capable (TDM)";
        case 150:
            return "Lambda-Switch Capable (LSC)";
        case 200:
            return "Fiber-Switch Capable (FSC)";
        default:
            return "Unknown";
    }
}

const char *gmpls_encoding_to_str(uint8_t v) {
    switch (v) {
        case 1:
            return "Packet";
        case 2:
            return "Ethernet";
        case 3:
            return "ANSI/ETSI PDH";
        case 5:
            return "SDH ITU-T G.707 / SONET ANSI T1.105";
        case 7:
            return "Digital Wrapper";
        case 8:
            return "Lambda (photonic)";
        case 9:
            return "Fiber";
        case 11:
            return "FiberChannel";
        default:
            return "Unknown";
    }
}

const char *gmpls_tdm_indication_to_str(uint8_t v) {
    switch (v) {
        case 0:
            return "Standard";
        case 1:
            return "Arbitrary";
        default:
            return "Unknown";
    }
}

// Only 1 reads as up; every other value, 0 included, reads as down.
const char *gmpls_status_to_str(uint8_t v) {
    return v == 1 ? "Status UP" : "Status DOWN";
}

// Every value above 1 takes the default text; all three texts are 15 characters long.
const char *gmpls_bc_model_to_str(uint8_t v) {
    switch (v) {
        case 0:
            return "Max Alloc Model";
        case 1:
            return "Russian Doll   ";
        default:
            return "MAx Alloc Resv ";
    }
}

}  // extern "C"
