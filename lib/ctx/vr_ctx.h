/* The life of virtual routers and VRFs: the `get` functions create what is
 * missing (a virtual router with its default VRF, host record, interface
 * table, policy masters, key chains and SNMP community), the deletions free
 * every member. The records and the lookups are in lib/core/vr.h. */
#ifndef KORVI_LIB_CTX_VR_CTX_H
#define KORVI_LIB_CTX_VR_CTX_H

#include <stdint.h>

#include "lib/core/vr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr *kva_vr_get(struct lib_globals *lg);
struct kva_vr *kva_vr_get_by_id(struct lib_globals *lg, uint32_t id);
struct kva_vr *kva_vr_get_by_name(struct lib_globals *lg, const char *name);
struct kva_vr *kva_vr_update_by_name(struct lib_globals *lg, const char *name, uint32_t id);
void kva_vr_delete(struct kva_vr *vr, int full);
void kva_vr_delete_all(struct lib_globals *lg);
void kva_vr_finish(struct lib_globals *lg);
int kva_vr_config_file_remove(struct kva_vr *vr);
struct kva_vr *kva_vr_deleted_get_by_id(struct lib_globals *lg, uint32_t id);
struct kva_vr *kva_vr_deleted_get_by_name(struct lib_globals *lg, const char *name);
struct kva_vrf *kva_vrf_get_by_name(struct kva_vr *vr, const char *name);
void kva_vrf_delete(struct kva_vrf *vrf);

/* The numbers a daemon gives its VRFs. */
#define KVA_VRF_ID_MAX 0xfffe
#define KVA_FIB_ID_MAX 251

/* Gives the VRF its number in its router's vrf_vec (number 0 makes it the
 * router's default VRF: interfaces bound to the router from then on join
 * it) and its fib in the context's vrf_fib_vec, where kva_vrf_lookup_by_id,
 * kva_vrf_lookup_default and kva_vrf_lookup_by_fib_id find it. The unset
 * values (KVA_VRF_ID_UNSET, KVA_FIB_ID_UNSET) take it out of the table.
 * 0, or LIB_ERR_FAILURE (nothing changed) for a VRF without router, a number
 * above the maximum, or a number another VRF holds. */
int kva_vrf_set_id(struct kva_vrf *vrf, uint32_t vrf_id);
int kva_vrf_set_fib_id(struct kva_vrf *vrf, uint8_t fib_id);

#ifdef __cplusplus
}
#endif

#endif
