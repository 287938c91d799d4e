/* Interfaces and the interface tables: the global master in the library
 * context, one table per virtual router and one per VRF. */
#ifndef KORVI_LIB_IF_IF_H
#define KORVI_LIB_IF_IF_H

#include <stdint.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;
struct kva_vrf;
struct list;
struct hash;
struct route_table;
struct gmpls_if;
struct interface;

#define IF_NAME_SIZE 21
#define IF_HOOK_MAX 10
#define IFC_HOOK_MAX 3

typedef int (*if_hook_fn)(struct interface *ifp);
typedef int (*ifc_hook_fn)(void *ifc);

struct interface {
    char name[IF_NAME_SIZE];
    int32_t ifindex;
    uint32_t flags;
    uint32_t status;
    uint32_t mtu;
    uint32_t duplex;
    uint16_t type;
    uint8_t hw_addr[20];
    uint32_t hw_addr_len;
    double bandwidth;
    /* The rest of the record belongs to the interface model. */
    struct kva_vr *vr;
    struct kva_vrf *vrf;
};

/* The global interface master (embedded in the library context). */
struct if_master {
    struct lib_globals *lg;
    struct route_table *ifindex_table;
    struct list *if_list;
    uint32_t last_change;
    struct hash *name_hash;
    if_hook_fn hooks[IF_HOOK_MAX];
    ifc_hook_fn ifc_hooks[IFC_HOOK_MAX];
};

/* One table per virtual router (embedded in kva_vr). */
struct if_vr_master {
    struct kva_vr *vr;
    struct route_table *ifindex_table;
    struct list *if_list;
    struct gmpls_if *gmpls_if;
};

/* One table per VRF (embedded in kva_vrf). */
struct if_vrf_master {
    struct kva_vrf *vrf;
    struct route_table *ifindex_table;
    struct route_table *table2;
    struct route_table *table3;
    struct gmpls_if *gmpls_if;
};

void if_master_init(struct if_master *ifm, struct lib_globals *lg);
void if_master_finish(struct if_master *ifm);
void if_vr_master_init(struct if_vr_master *ifm, struct kva_vr *vr);
void if_vr_master_finish(struct if_vr_master *ifm);
int if_vrf_master_init(struct if_vrf_master *vrfm, struct kva_vrf *vrf);
void if_vrf_master_finish(struct if_vrf_master *vrfm);
struct interface *ifg_get_by_name(struct if_master *ifm, const char *name);
int if_add_hook(struct if_master *ifm, int slot, if_hook_fn fn);
int if_set_ifindex(struct if_master *ifm, struct interface *ifp, int32_t ifindex);
int if_vr_bind(struct if_vr_master *vr_ifm, int32_t ifindex);
int if_vr_unbind(struct if_vr_master *vr_ifm, int32_t ifindex);

#ifdef __cplusplus
}
#endif

#endif
