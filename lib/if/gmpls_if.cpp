#include "lib/if/gmpls_if.h"

#include <cstring>

#include "lib/core/hash.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/vr.h"
#include "pal/pal_memory.h"

namespace {

// The one place a router's container lives.
gmpls_if **home_of(kva_vr *vr) {
    return &vr->ifm.gmpls_if;
}

// Modules read the container through kva_vr.gmpls_if and, for the
// privileged router, lib_globals.gmpls_if_pvr: keep both in step.
void publish(kva_vr *vr) {
    vr->gmpls_if = *home_of(vr);
    lib_globals *lg = vr->lg;
    if (lg != nullptr && kva_vr_lookup_by_id(lg, 0) == vr) {
        lg->gmpls_if_pvr = *home_of(vr);
    }
}

// Object names: the sum of (position + 1) x character.
uint32_t name_key(void *data) {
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

int name_cmp(void *stored, void *data) {
    if (stored == nullptr || data == nullptr) {
        return stored == data ? 1 : 0;
    }
    return std::strncmp(static_cast<const char *>(stored), static_cast<const char *>(data),
                        GMPLS_NAME_SIZE) == 0
               ? 1
               : 0;
}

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

int gmpls_if_gindex_cmp(void *a, void *b) {
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    uint32_t ka = static_cast<interface *>(a)->gindex;
    uint32_t kb = static_cast<interface *>(b)->gindex;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

struct gmpls_if *gmpls_if_new(void) {
    auto *g = static_cast<gmpls_if *>(mfh_calloc(MTYPE_GMPLS_IF, sizeof(gmpls_if)));
    // The object trees get their orders from the object records' own
    // compare functions when those records are added.
    avl_create2(&g->dl_tree, 0, nullptr);
    avl_create2(&g->te_tree, 0, nullptr);
    avl_create2(&g->cc_tree, 0, nullptr);
    avl_create2(&g->ca_tree, 0, nullptr);
    avl_create2(&g->gindex_tree, 0, gmpls_if_gindex_cmp);
    g->dl_hash = hash_create_size(HASH_DEFAULT_SIZE, name_key, name_cmp);
    g->te_hash = hash_create_size(HASH_DEFAULT_SIZE, name_key, name_cmp);
    g->cc_hash = hash_create_size(HASH_DEFAULT_SIZE, name_key, name_cmp);
    g->ca_hash = hash_create_size(HASH_DEFAULT_SIZE, name_key, name_cmp);
    return g;
}

void gmpls_if_free(struct gmpls_if *g) {
    if (g == nullptr) {
        return;
    }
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
    while (avl_node *n = find_key(&g->gindex_tree, ifp->gindex)) {
        if (n->data == ifp) {
            return 0;
        }
        avl_delete_node(&g->gindex_tree, n);
    }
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
    if (n == nullptr || n->data != ifp) {
        n = find_data(&g->gindex_tree, ifp);
    }
    if (n != nullptr) {
        avl_delete_node(&g->gindex_tree, n);
    }
}

}  // extern "C"

extern "C" {

int gmpls_if_identifier_unused(struct gmpls_if *g, uint32_t id) {
    (void)g;
    (void)id;
    return 0;
}

uint32_t *gmpls_srlg_data_new(void) {
    return nullptr;
}
void gmpls_srlg_data_free(uint32_t *p) {
    (void)p;
}
struct vector *gmpls_srlg_new(uint32_t slots) {
    (void)slots;
    return nullptr;
}
void gmpls_srlg_free(struct vector *list) {
    (void)list;
}
uint32_t gmpls_srlg_delete_all(struct vector *list) {
    (void)list;
    return 0;
}
int gmpls_srlg_add(struct vector *list, uint32_t value) {
    (void)list;
    (void)value;
    return 0;
}
int gmpls_srlg_delete(struct vector *list, uint32_t value) {
    (void)list;
    (void)value;
    return 0;
}
int gmpls_srlg_cmp(struct vector *a, struct vector *b) {
    (void)a;
    (void)b;
    return 0;
}
struct vector *gmpls_srlg_copy(struct vector *dst, struct vector *src) {
    (void)src;
    return dst;
}
int gmpls_check_value_one(uint16_t v) {
    return v == 1 ? 0 : -1;
}
const char *gmpls_if_type_to_str(uint8_t v) {
    (void)v;
    return "";
}
const char *gmpls_protection_to_str(uint8_t v) {
    (void)v;
    return "";
}
const char *gmpls_switching_cap_to_str(uint8_t v) {
    (void)v;
    return "";
}
const char *gmpls_encoding_to_str(uint8_t v) {
    (void)v;
    return "";
}
const char *gmpls_tdm_indication_to_str(uint8_t v) {
    (void)v;
    return "";
}
const char *gmpls_status_to_str(uint8_t v) {
    (void)v;
    return "";
}
const char *gmpls_bc_model_to_str(uint8_t v) {
    (void)v;
    return "";
}

}  // extern "C"
