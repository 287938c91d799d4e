/* The interface records that the library context and the virtual routers
 * embed: an interface, the global interface master and the tables of a
 * virtual router and of a VRF. Records only: the calls on them are in
 * lib/if/if.h. */
#ifndef KORVI_LIB_CORE_IF_TYPES_H
#define KORVI_LIB_CORE_IF_TYPES_H

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif

#endif
