/* The interface records that the library context and the virtual routers
 * embed: an interface with its connected addresses, the global interface
 * master and the tables of a virtual router and of a VRF. Records only: the
 * calls on them are in lib/if/ (if.h, if_addr.h, if_util.h, gmpls_if.h).
 * The layout of `struct interface` is shared by every module of the suite. */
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
struct connected_address;
struct data_link;
struct prefix;

/* Names: at most 20 significant characters and the terminator. */
#define IF_NAME_SIZE 21
#define IF_NAME_MAX 20
#define IF_HWADDR_MAX 20
#define IF_DESC_MAX 80
#define IF_HOOK_MAX 10
#define IFC_HOOK_MAX 3
#define IF_MODULE_WORDS 12
#define IF_BW_CLASSES 8
#define IF_BW_PRIORITIES 8

/* The ifindex of an interface that has none. */
#define IFINDEX_NONE (-16179)

/* Interface flags (the kernel's IFF values). */
#define IF_FLAG_UP 0x1
#define IF_FLAG_BROADCAST 0x2
#define IF_FLAG_LOOPBACK 0x8
#define IF_FLAG_POINTOPOINT 0x10
#define IF_FLAG_RUNNING 0x40
#define IF_FLAG_ALLMULTI 0x200
#define IF_FLAG_MULTICAST 0x1000

/* interface.status */
#define IF_STATUS_SEEN 0x02
#define IF_STATUS_IPV4_UNNUMBERED 0x20
#define IF_STATUS_IPV6_UNNUMBERED 0x40

/* interface.type */
#define IF_TYPE_LOOPBACK 1
#define IF_TYPE_ETHERNET 2
#define IF_TYPE_HDLC 3
#define IF_TYPE_PPP 4
#define IF_TYPE_ATM 5
#define IF_TYPE_FRAME_RELAY 6
#define IF_TYPE_NO_GINDEX 11 /* kept out of virtual router 0's gindex tree */
#define IF_TYPE_IPIP 101
#define IF_TYPE_GRE 102
#define IF_TYPE_IPV6_IN_IPV4 103
#define IF_TYPE_TUNNEL_OTHER 106

/* Slots of if_master.hooks. */
#define IF_HOOK_NEW 0
#define IF_HOOK_DELETE 1
#define IF_HOOK_VR_BIND 5
#define IF_HOOK_VR_UNBIND 6
#define IF_HOOK_VRF_BIND 7
#define IF_HOOK_VRF_UNBIND 8

typedef int (*if_hook_fn)(struct interface *ifp);
typedef int (*ifc_hook_fn)(struct connected_address *ifc);

struct interface {
    char name[IF_NAME_SIZE];
    int32_t ifindex;
    uint32_t flags;
    uint32_t status;
    uint32_t mtu;
    uint32_t duplex;
    uint16_t type;
    uint8_t hw_addr[IF_HWADDR_MAX];
    uint32_t hw_addr_len;
    double bandwidth;       /* bytes per second */
    uint32_t module_one[2]; /* 1 at creation; the owning modules' */
    uint8_t bandwidth_configured : 1;
    uint8_t : 7;
    char *description;
    struct connected_address *ifc_ipv4; /* ascending address order */
    struct connected_address *ifc_ipv6;
    void *owner_info;
    struct kva_vr *vr;
    struct kva_vrf *vrf;
    uint8_t active; /* the "active" lookups take exactly 1 */
    uint32_t module_words[IF_MODULE_WORDS];
    uint32_t cap_bits;
    float class_bw[IF_BW_CLASSES];
    float priority_bw[IF_BW_PRIORITIES];
    uint8_t data_link_count;
    uint32_t gindex;
    uint32_t te_prop1;
    uint32_t te_prop2;
    uint16_t te_prop3;
    float min_lsp_bw;
    struct data_link *data_link;
    uint8_t module_three; /* 3 at creation; the owning modules' */
    struct list *rmap_pending;
};

/* connected_address.conf */
#define IFC_CONF_SECONDARY 0x01
#define IFC_CONF_KERNEL_02 0x02
/* connected_address.state: set by the kernel interface on IPv4 addresses. */
#define IFC_STATE_KERNEL_SCAN 0x04

struct connected_address {
    struct connected_address *next;
    struct connected_address *prev;
    struct interface *ifp;
    uint8_t family;
    uint8_t state;
    uint8_t conf;
    /* A prefix_ipv4 or prefix_ipv6 of the record's family (read through
     * struct prefix only as far as that family goes). */
    struct prefix *address;
    struct prefix *destination; /* peer or broadcast, or NULL */
    char *label;
};

/* The three masters begin alike (owner, ifindex table): the calls that take
 * "any" master read only that part. */

/* The global interface master (embedded in the library context). */
struct if_master {
    struct lib_globals *lg;
    struct route_table *ifindex_table;
    struct list *if_list; /* creation order */
    uint32_t last_change; /* boot-relative seconds */
    struct hash *name_hash;
    if_hook_fn hooks[IF_HOOK_MAX];
    ifc_hook_fn ifc_hooks[IFC_HOOK_MAX];
};

/* One table per virtual router (embedded in kva_vr). */
struct if_vr_master {
    struct kva_vr *vr;
    struct route_table *ifindex_table;
    struct list *if_list;
    /* The router's GMPLS container, freed with the router: see
     * lib/if/gmpls_if.h for the one place that decides where it lives. */
    struct gmpls_if *gmpls_if;
};

/* One table per VRF (embedded in kva_vrf). */
struct if_vrf_master {
    struct kva_vrf *vrf;
    struct route_table *ifindex_table;
    struct route_table *table2;
    struct route_table *table3;
    struct gmpls_if *gmpls_if; /* not owned; set by the owning module */
};

#ifdef __cplusplus
}
#endif

#endif
