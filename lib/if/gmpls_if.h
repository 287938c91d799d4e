/* The per-virtual-router GMPLS container and its interface index (gindex)
 * tree.
 *
 * Where a container lives is decided here, once: in the router's interface
 * master (`kva_vr.ifm.gmpls_if`), for virtual router 0 as for every other.
 * `kva_vr.gmpls_if` and, for virtual router 0, `lib_globals.gmpls_if_pvr`
 * mirror that pointer for modules that read the fields; gmpls_if_get and
 * gmpls_if_lookup refresh the mirrors, and the container is freed with its
 * router (if_vr_master_finish), which clears them. */
#ifndef KORVI_LIB_IF_GMPLS_IF_H
#define KORVI_LIB_IF_GMPLS_IF_H

#include <stdint.h>

#include "lib/core/memory_types.h"

#include "lib/core/avl.h"
#include "lib/core/if_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;
struct kva_vrf;
struct hash;

#define GMPLS_IF_HOOK_MAX 12
/* Object names: at most 20 characters and the terminator. */
#define GMPLS_NAME_SIZE 21
#define GMPLS_NAME_MAX 20
/* The hook run for a new control channel. */
#define GMPLS_IF_HOOK_CC_NEW 6

typedef int (*gmpls_if_hook_fn)(void *object, uint32_t arg);

struct gmpls_if {
    struct avl_tree dl_tree;     /* data links by index */
    struct avl_tree te_tree;     /* TE links by index */
    struct avl_tree cc_tree;     /* control channels by index */
    struct avl_tree ca_tree;     /* control adjacencies by index */
    struct avl_tree gindex_tree; /* interfaces by gindex */
    struct kva_vr *vr;
    struct kva_vrf *vrf;  /* the router's default VRF */
    struct hash *dl_hash; /* the four objects by name */
    struct hash *te_hash;
    struct hash *cc_hash;
    struct hash *ca_hash;
    gmpls_if_hook_fn hooks[GMPLS_IF_HOOK_MAX];
};

/* A zeroed container with its trees and hashes; gmpls_if_free frees it
 * with every data link, TE link, control channel and adjacency it still
 * holds (by index or by name). */
struct gmpls_if *gmpls_if_new(void);
void gmpls_if_free(struct gmpls_if *gmpls_if);
/* The container of the router with that id, made on first use; its vr and
 * vrf refreshed. NULL when no router has the id. */
struct gmpls_if *gmpls_if_get(struct lib_globals *lg, uint32_t vr_id);
/* The same without making one: NULL when the router or container is absent. */
struct gmpls_if *gmpls_if_lookup(struct lib_globals *lg, uint32_t vr_id);
/* Frees the router's container and clears the mirrors (the interface
 * master's finish calls it). */
void gmpls_if_vr_release(struct kva_vr *vr, struct if_vr_master *ifm);
/* 1 when slot < 12, else 0. */
int gmpls_if_set_hook(struct gmpls_if *gmpls_if, uint32_t slot, gmpls_if_hook_fn fn);

/* Interfaces by gindex (unsigned; a NULL operand is less). */
int gmpls_if_gindex_cmp(void *a, void *b);
struct interface *if_lookup_by_gindex(struct gmpls_if *gmpls_if, uint32_t gindex);
/* Another interface holding ifp's gindex is removed first; 0, or -1 when the
 * insertion fails. The same interface already there: 0, nothing done. */
int if_add_by_gindex(struct gmpls_if *gmpls_if, struct interface *ifp);
/* Removes the node that holds ifp itself, wherever it stands; another
 * interface with the same gindex stays. */
void if_del_by_gindex(struct gmpls_if *gmpls_if, struct interface *ifp);

/* The key and equality of the four name hashes: the sum of (position + 1)
 * x character over at most 20 characters; names equal by strcmp. */
uint32_t gmpls_if_name_key(void *data);
int gmpls_if_name_cmp(void *stored, void *data);

/* 0 when id is 0, the container NULL, or a control channel, TE link (local
 * identifier) or data link already uses id; else 1. IPv4 identifiers are
 * compared in host order. */
int gmpls_if_identifier_unused(struct gmpls_if *gmpls_if, uint32_t id);

/* SRLG lists: vectors of pointers to 32-bit values, each value allocated
 * alone. */
struct vector;
uint32_t *gmpls_srlg_data_new(void);
void gmpls_srlg_data_free(uint32_t *p);
struct vector *gmpls_srlg_new(uint32_t slots);
void gmpls_srlg_free(struct vector *list);
/* Frees every value and returns how many there were. */
uint32_t gmpls_srlg_delete_all(struct vector *list);
/* 0 when present; else 1 and a copy stored in the first free slot. */
int gmpls_srlg_add(struct vector *list, uint32_t value);
/* 1 and the first slot holding value freed; 0 when absent. */
int gmpls_srlg_delete(struct vector *list, uint32_t value);
/* 1 when the counts differ or a slot filled in both differs; else 0. */
int gmpls_srlg_cmp(struct vector *a, struct vector *b);
/* dst unchanged when the counts are equal; else dst freed and a fresh copy
 * of src returned. */
struct vector *gmpls_srlg_copy(struct vector *dst, struct vector *src);

/* 0 when v is 1, else -1. */
int gmpls_check_value_one(uint16_t v);

/* Fixed texts of the GMPLS enumerations. */
const char *gmpls_if_type_to_str(uint8_t v);
const char *gmpls_protection_to_str(uint8_t v);
const char *gmpls_switching_cap_to_str(uint8_t v);
const char *gmpls_encoding_to_str(uint8_t v);
const char *gmpls_tdm_indication_to_str(uint8_t v);
const char *gmpls_status_to_str(uint8_t v);
const char *gmpls_bc_model_to_str(uint8_t v);

#ifdef __cplusplus
}
#endif

#endif
