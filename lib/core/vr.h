/* Virtual routers and their VRFs: the records and their lookups. Functions
 * named `lookup` only find; the `get` functions, which create what is
 * missing with every member, and the deletions are in lib/ctx/vr_ctx.h. */
#ifndef KORVI_LIB_CORE_VR_H
#define KORVI_LIB_CORE_VR_H

#include <stdint.h>

#include "lib/core/if_types.h"
#include "lib/core/lib_types.h"
#include "lib/core/memory_types.h"
#include "lib/core/policy_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct list;
struct vector;
struct thread;
struct host;

/* Numbers a virtual router can have: the commands take 1 to 255, and the
 * table is indexed directly, so nothing larger is accepted from anywhere. */
#define KVA_VR_ID_MAX 255
/* Names become path components (configuration and log directories). */
#define KVA_VR_NAME_MAX 64
/* VRF names compare over this many characters. */
#define KVA_VRF_NAME_MAX 64

#define KVA_VRF_ID_UNSET 0xffff
#define KVA_FIB_ID_UNSET 0xff

/* kva_vr.flags */
#define KVA_VR_FLAG_CONFIG_REMOVE 0x01
#define KVA_VR_FLAG_SHOW_HIDDEN 0x04

/* The fixed word in front of the number in a named router's community. */
#define KVA_VR_COMMUNITY_WORD "vorten"
#define KVA_VR_COMMUNITY_SIZE 255

/* The ENTITY-MIB logical-entity row of a named virtual router. */
struct kva_vr_logical_entity {
    uint32_t vr_id;
    const char *descr;
    const char *type;
    char *community;
    const char *taddress;
    const char *tdomain;
    const char *context_engine_id;
    const char *context_name;
};

struct kva_vrf {
    struct kva_vrf *prev;
    struct kva_vrf *next;
    struct kva_vr *vr;
    uint32_t vrf_id;
    uint8_t fib_id;
    char *name;
    struct if_vrf_master ifm;
    void *proto;
};

typedef int (*kva_vr_community_cb_fn)(struct kva_vr *vr);

struct kva_vr {
    struct lib_globals *lg;
    char *name;
    uint32_t id;
    uint8_t flags;
    struct if_vr_master ifm;
    struct gmpls_if *gmpls_if;
    struct vector *vrf_vec;
    struct kva_vrf *vrf_list;
    struct host *host;
    struct access_master access_arp;
    struct access_master access_ipv4;
    struct access_master access_ipv6;
    struct prefix_master prefix_ipv4;
    struct prefix_master prefix_ipv6;
    struct prefix_master prefix_orf;
    struct route_map_master rmap_master;
    struct list *keychains;
    void *proto;
    struct thread *config_read_timer;
    struct kva_vrf *vrf_current;
    struct thread *aux_task;
    struct kva_vr_logical_entity *logical_entity;
    struct list *aux_list;
    char *snmp_community;
    kva_vr_community_cb_fn snmp_community_cb;
};

typedef int (*kva_vr_walk_fn)(struct kva_vr *vr, void *arg);

/* 1 when a name may name a virtual router: not empty, not "." or "..", no
 * '/', no control character, at most KVA_VR_NAME_MAX characters. */
int kva_vr_name_valid(const char *name);

void kva_vr_init(struct lib_globals *lg);
struct kva_vr *kva_vr_new(void);
void kva_vr_free(struct kva_vr *vr);
struct kva_vr *kva_vr_lookup_by_id(struct lib_globals *lg, uint32_t id);
struct kva_vr *kva_vr_lookup_by_name(struct lib_globals *lg, const char *name);
struct kva_vr *kva_vr_get_privileged(struct lib_globals *lg);
int kva_vrs_walk_and_exec(struct lib_globals *lg, kva_vr_walk_fn fn, void *arg);
struct kva_vr *kva_vr_deleted_lookup_by_name(struct lib_globals *lg, const char *name);
int kva_vr_add_callback(struct lib_globals *lg, uint32_t slot, kva_vr_callback_fn fn);
int kva_vrf_add_callback(struct lib_globals *lg, uint32_t slot, kva_vrf_callback_fn fn);
struct kva_vr_logical_entity *kva_vr_logical_entity_create(struct kva_vr *vr);

struct kva_vrf *kva_vrf_new(void);
void kva_vrf_free(struct kva_vrf *vrf);
struct kva_vrf *kva_vrf_lookup_by_name(struct kva_vr *vr, const char *name);
struct kva_vrf *kva_vrf_lookup_by_id(struct kva_vr *vr, uint32_t vrf_id);
struct kva_vrf *kva_vrf_lookup_default(struct kva_vr *vr);
struct kva_vrf *kva_vrf_lookup_by_fib_id(struct lib_globals *lg, uint8_t fib_id);
void kva_vrf_add_to_list(struct kva_vr *vr, struct kva_vrf *vrf);
void kva_vrf_delete_from_list(struct kva_vr *vr, struct kva_vrf *vrf);

#ifdef __cplusplus
}
#endif

#endif
