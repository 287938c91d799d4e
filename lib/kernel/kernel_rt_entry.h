/* Route entries with nexthops, as the routing daemon keeps them, written
 * into the kernel. An IPv4 entry is one request: one gateway, or an
 * RTA_MULTIPATH list in which a recursive nexthop is expanded into the
 * gateways of the route that resolves it (each gateway once, at most 64,
 * no more entries than the virtual router's maximum paths). An IPv6 entry
 * is one request per nexthop. The nexthops' installed flags follow what the
 * kernel accepted.
 *
 * The records belong to the routing daemon, which fills them; this unit
 * reads them and writes only the installed flags (and, for an IPv6
 * blackhole entry that is selected, its nexthops' ifindex). A route node's
 * `info` holds the first of its entries, `next` links the others. */
#ifndef KORVI_LIB_KERNEL_KERNEL_RT_ENTRY_H
#define KORVI_LIB_KERNEL_KERNEL_RT_ENTRY_H

#include <netinet/in.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vrf;
struct prefix;
struct route_node;

/* raq_route_entry.type */
#define RAQ_ROUTE_TYPE_CONNECTED 2
/* raq_route_entry.flags and .flags2 */
#define RAQ_ROUTE_FLAG_BLACKHOLE 0x04
#define RAQ_ROUTE_FLAG_SELECTED 0x10
#define RAQ_ROUTE_FLAG2_BLACKHOLE 0x08

/* raq_nexthop.type: an interface, an IPv4 or an IPv6 gateway, alone or
 * with an interface by index or by name. */
#define RAQ_NEXTHOP_IFINDEX 1
#define RAQ_NEXTHOP_IFNAME 2
#define RAQ_NEXTHOP_IPV4 3
#define RAQ_NEXTHOP_IPV4_IFINDEX 4
#define RAQ_NEXTHOP_IPV4_IFNAME 5
#define RAQ_NEXTHOP_IPV6 6
#define RAQ_NEXTHOP_IPV6_IFINDEX 7
#define RAQ_NEXTHOP_IPV6_IFNAME 8
/* raq_nexthop.flags */
#define RAQ_NEXTHOP_FLAG_ACTIVE 0x01
#define RAQ_NEXTHOP_FLAG_INSTALLED 0x02
#define RAQ_NEXTHOP_FLAG_RECURSIVE 0x04

/* The gateways of recursive nexthops one IPv4 request takes at most. */
#define RAQ_MULTIPATH_GATEWAYS_MAX 64

union raq_addr {
    struct in_addr ipv4; /* in the first 4 bytes */
    struct in6_addr ipv6;
};

struct raq_nexthop {
    struct raq_nexthop *next;
    uint8_t type;
    uint8_t flags;
    uint8_t resolved_type; /* of the nexthop a recursive one resolved to */
    uint32_t resolved_ifindex;
    uint32_t ifindex;
    union raq_addr gateway;
    union raq_addr resolved_gateway;
    /* The node of the route that resolves the gateway: its entry with the
     * selected flag gives the gateways. */
    struct route_node *resolving_route;
};

/* The routing daemon's record of a virtual router (as far as the kernel
 * needs it) and of the entry's VRF, whose fib_id is the kernel's table and
 * namespace. */
struct raq_route_vrf {
    uint8_t max_paths;
    struct kva_vrf *vrf;
};

struct raq_route_entry {
    struct raq_route_entry *next; /* the route node's next entry */
    uint8_t type;
    uint8_t flags;
    uint8_t flags2;
    uint8_t nexthop_num; /* 1 forces a single-path request */
    struct raq_nexthop *nexthop;
    struct raq_route_vrf *vrf;
};

/* One request for the entry (RTM_NEWROUTE or RTM_DELROUTE, family 2 or 10,
 * netlink flags added to NLM_F_REQUEST) on the listen socket of the fib of
 * its VRF; an addition refused with ENOENT is made again with NLM_F_CREATE
 * and NLM_F_EXCL, and a fib other than 0 also gets what it took in the main
 * table of its namespace. An addition marks installed exactly the nexthops
 * the accepted request carries (all of a blackhole's; a recursive one when
 * it carries a gateway of its resolving route, even one an earlier nexthop
 * brought); a removal clears the flags of those it names.
 * Result: the next route sequence number (pal_get_seq_num) when the kernel
 * accepted, 0 when it answered EEXIST, its negative errno when it refused;
 * -1 when nothing was sent: a fib of 252 or above or without a socket, a
 * missing record, a prefix of another family, an addition without
 * nexthops that is not a blackhole. */
int netlink_route_multipath(int cmd, int flags, struct prefix *p, struct raq_route_entry *rib,
                            int family);
/* A connected entry is created only where none is (0 when one is there);
 * any other replaces what is there. */
int kernel_ipv4_route_add(struct prefix *p, struct raq_route_entry *rib);
int kernel_ipv4_route_delete(struct prefix *p, struct raq_route_entry *rib);
/* 0 or above, or -1 when refused. */
int kernel_ipv4_route_replace(struct prefix *p, struct raq_route_entry *old,
                              struct raq_route_entry *rib);

/* One netlink_route per nexthop: an addition sends the active ones (up to
 * the maximum paths), a removal the installed ones. The answer to the last
 * request, 0 when none was sent; -1 for a missing record and for an
 * addition without nexthops that is not a blackhole. */
int netlink_route_multipath_ipv6(int cmd, struct prefix *p, struct raq_route_entry *rib);
int pal_kernel_ipv6_add(struct prefix *p, struct raq_route_entry *rib);
/* Without nexthops, one removal of the destination. */
int pal_kernel_ipv6_del(struct prefix *p, struct raq_route_entry *rib);
/* Removes the old entry, adds the new one: the addition's result. */
int pal_kernel_ipv6_update(struct prefix *p, struct raq_route_entry *old,
                           struct raq_route_entry *rib);

#ifdef __cplusplus
}
#endif

#endif
