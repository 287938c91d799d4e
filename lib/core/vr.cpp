/*
 * Keeps the library's virtual routers and their VRFs. A router sits in vr_vec at the index of its
 * number, and a second table, vr_deleted_vec, is searched by name through
 * kva_vr_deleted_lookup_by_name. VRFs are found in their router's vrf_vec by id, in vrf_fib_vec by
 * FIB number, and on the router's doubly linked vrf_list by name. Every lookup here reads the
 * tables without growing them.
 */
#include "lib/core/vr.h"

#include <cstring>
#include <string_view>

#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"

namespace {

// The slot's content without growing the table (a lookup never allocates).
void *slot_at(const vector *v, uint32_t index) {
    // Unlike vector_lookup_index, which grows the array through vector_ensure, an index past the
    // end just yields NULL, e.g. id 200 in an 8-slot table.
    if (v == nullptr || index >= v->allocated) {
        return nullptr;
    }
    return v->slots[index];
}

bool same_name(const char *a, const char *b) {
    // Two NULL names match each other; a NULL never matches a real name.
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return std::strcmp(a, b) == 0;
}

kva_vr *lookup_name_in(vector *v, const char *name) {
    if (v == nullptr) {
        return nullptr;
    }
    // Linear scan over the live range; the first router with that name wins.
    for (uint32_t i = 0; i < v->active; i++) {
        auto *vr = static_cast<kva_vr *>(v->slots[i]);
        if (vr != nullptr && same_name(vr->name, name)) {
            return vr;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" {

int kva_vr_name_valid(const char *name) {
    if (name == nullptr) {
        return 0;
    }
    // Counting stops at KVA_VR_NAME_MAX + 1, so an over-long name reads as 65 and is refused
    // without scanning the rest of it.
    size_t len = strnlen(name, KVA_VR_NAME_MAX + 1);
    if (len == 0 || len > KVA_VR_NAME_MAX) {
        return 0;
    }
    std::string_view n(name, len);
    if (n == "." || n == "..") {
        return 0;
    }
    // c is unsigned, so bytes at 0x80 and above pass; only '/', control characters and DEL are
    // refused.
    for (unsigned char c : n) {
        if (c == '/' || c < 0x20 || c == 0x7f) {
            return 0;
        }
    }
    return 1;
}

void kva_vr_init(struct lib_globals *lg) {
    lg->vr_vec = vector_init(1);
    lg->vr_deleted_vec = vector_init(1);
    lg->vrf_fib_vec = vector_init(1);
}

struct kva_vr *kva_vr_new(void) {
    // From the first router on, tasks start in the privileged one.
    thread_task_vr_hook_set(kva_vr_get_privileged);
    return static_cast<kva_vr *>(mfh_calloc(MTYPE_VR, sizeof(kva_vr)));
}

void kva_vr_free(struct kva_vr *vr) {
    if (vr == nullptr) {
        return;
    }
    // Only the community string of the logical entity is owned; its other fields point at literals
    // set in kva_vr_logical_entity_create.
    pal_mem_free(MTYPE_VR, vr->name);
    if (vr->logical_entity != nullptr) {
        pal_mem_free(MTYPE_VR_COMMUNITY, vr->logical_entity->community);
        pal_mem_free(MTYPE_VR_ENTITY, vr->logical_entity);
    }
    if (vr->aux_list != nullptr) {
        list_delete(vr->aux_list);
    }
    if (vr->aux_task != nullptr) {
        thread_cancel(vr->aux_task);
    }
    // The record is not taken out of vr_vec or vr_deleted_vec here.
    pal_mem_free(MTYPE_VR, vr);
}

struct kva_vr *kva_vr_lookup_by_id(struct lib_globals *lg, uint32_t id) {
    if (lg == nullptr) {
        return nullptr;
    }
    return static_cast<kva_vr *>(slot_at(lg->vr_vec, id));
}

struct kva_vr *kva_vr_lookup_by_name(struct lib_globals *lg, const char *name) {
    if (lg == nullptr) {
        return nullptr;
    }
    return lookup_name_in(lg->vr_vec, name);
}

struct kva_vr *kva_vr_get_privileged(struct lib_globals *lg) {
    return kva_vr_lookup_by_id(lg, 0);
}

int kva_vrs_walk_and_exec(struct lib_globals *lg, kva_vr_walk_fn fn, void *arg) {
    if (lg == nullptr || fn == nullptr || lg->vr_vec == nullptr) {
        return -1;
    }
    // Empty slots are skipped; the first nonzero return stops the walk and is passed back, so 0
    // means every router was visited.
    for (uint32_t i = 0; i < lg->vr_vec->active; i++) {
        auto *vr = static_cast<kva_vr *>(lg->vr_vec->slots[i]);
        if (vr == nullptr) {
            continue;
        }
        if (int rc = fn(vr, arg)) {
            return rc;
        }
    }
    return 0;
}

struct kva_vr *kva_vr_deleted_lookup_by_name(struct lib_globals *lg, const char *name) {
    if (lg == nullptr) {
        return nullptr;
    }
    return lookup_name_in(lg->vr_deleted_vec, name);
}

int kva_vr_add_callback(struct lib_globals *lg, uint32_t slot, kva_vr_callback_fn fn) {
    // A slot past the table is refused with 0; a valid one replaces whatever callback it held.
    if (lg == nullptr || slot >= LIB_VR_CALLBACK_MAX) {
        return 0;
    }
    lg->vr_callbacks[slot] = fn;
    return 1;
}

int kva_vrf_add_callback(struct lib_globals *lg, uint32_t slot, kva_vrf_callback_fn fn) {
    if (lg == nullptr || slot >= LIB_VRF_CALLBACK_MAX) {
        return 0;
    }
    lg->vrf_callbacks[slot] = fn;
    return 1;
}

struct kva_vr_logical_entity *kva_vr_logical_entity_create(struct kva_vr *vr) {
    auto *le = static_cast<kva_vr_logical_entity *>(
        mfh_calloc(MTYPE_VR_ENTITY, sizeof(kva_vr_logical_entity)));
    le->vr_id = vr->id;
    le->descr = "Virtual Router";
    le->type = "MIB II";
    le->community = static_cast<char *>(mfh_calloc(MTYPE_VR_COMMUNITY, KVA_VR_COMMUNITY_SIZE));
    // Router 3 gets the community "vorten3", cut to KVA_VR_COMMUNITY_SIZE bytes.
    zsnprintf(le->community, KVA_VR_COMMUNITY_SIZE, "%s%u", KVA_VR_COMMUNITY_WORD, vr->id);
    le->taddress = "161";
    le->tdomain = "snmpUDPDomain";
    le->context_engine_id = "";
    le->context_name = "";
    return le;
}

struct kva_vrf *kva_vrf_new(void) {
    return static_cast<kva_vrf *>(mfh_calloc(MTYPE_VRF, sizeof(kva_vrf)));
}

void kva_vrf_free(struct kva_vrf *vrf) {
    if (vrf == nullptr) {
        return;
    }
    pal_mem_free(MTYPE_VRF_NAME, vrf->name);
    pal_mem_free(MTYPE_VRF, vrf);
}

struct kva_vrf *kva_vrf_lookup_by_name(struct kva_vr *vr, const char *name) {
    if (vr == nullptr) {
        return nullptr;
    }
    for (kva_vrf *vrf = vr->vrf_list; vrf != nullptr; vrf = vrf->next) {
        // A NULL name matches only a VRF whose name is NULL, and the reverse.
        if (name == nullptr || vrf->name == nullptr) {
            if (name == vrf->name) {
                return vrf;
            }
            continue;
        }
        // Only the first KVA_VRF_NAME_MAX characters count, so two names alike that far match; the
        // list runs newest first, so the most recently added such VRF wins.
        if (std::strncmp(vrf->name, name, KVA_VRF_NAME_MAX) == 0) {
            return vrf;
        }
    }
    return nullptr;
}

struct kva_vrf *kva_vrf_lookup_by_id(struct kva_vr *vr, uint32_t vrf_id) {
    if (vr == nullptr) {
        return nullptr;
    }
    return static_cast<kva_vrf *>(slot_at(vr->vrf_vec, vrf_id));
}

struct kva_vrf *kva_vrf_lookup_default(struct kva_vr *vr) {
    return kva_vrf_lookup_by_id(vr, 0);
}

struct kva_vrf *kva_vrf_lookup_by_fib_id(struct lib_globals *lg, uint8_t fib_id) {
    if (lg == nullptr) {
        return nullptr;
    }
    // fib_id is 8 bits, so at most slot 255 is read.
    return static_cast<kva_vrf *>(slot_at(lg->vrf_fib_vec, fib_id));
}

void kva_vrf_add_to_list(struct kva_vr *vr, struct kva_vrf *vrf) {
    // Prepends, so the list runs newest first.
    vrf->prev = nullptr;
    vrf->next = vr->vrf_list;
    if (vr->vrf_list != nullptr) {
        vr->vrf_list->prev = vrf;
    }
    vr->vrf_list = vrf;
}

void kva_vrf_delete_from_list(struct kva_vr *vr, struct kva_vrf *vrf) {
    // A VRF without a predecessor is unlinked from the head only if it is the head; with its links
    // cleared below, a second delete of the same VRF leaves the list unchanged.
    if (vrf->prev != nullptr) {
        vrf->prev->next = vrf->next;
    } else if (vr->vrf_list == vrf) {
        vr->vrf_list = vrf->next;
    }
    if (vrf->next != nullptr) {
        vrf->next->prev = vrf->prev;
    }
    vrf->prev = nullptr;
    vrf->next = nullptr;
}

}  // extern "C"
