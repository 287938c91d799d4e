/* Writing single objects into the kernel: a route, an interface address,
 * the connected route of an address, policy rules and static neighbour
 * entries. Each is one request answered before the call returns; it goes
 * out on the listen socket of the fib concerned, which lives inside the
 * fib's namespace, so the kernel applies it there. Policy rules go out on
 * fib 0's command socket. */
#ifndef KORVI_LIB_KERNEL_KERNEL_ROUTE_H
#define KORVI_LIB_KERNEL_KERNEL_ROUTE_H

#include <netinet/in.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct interface;
struct connected_address;
struct prefix;

/* Route flags that make a blackhole: bit 0x04 of the first, 0x08 of the
 * second. */
#define KERN_RT_FLAG_BLACKHOLE 0x04
#define KERN_RT_FLAG2_BLACKHOLE 0x08

/* Kinds of netlink_route: the suite's own route (0, 1), a local (2) or a
 * broadcast route (3) of the kernel. */
#define KERN_RT_KIND_OWN 0
#define KERN_RT_KIND_CONNECTED 1
#define KERN_RT_KIND_LOCAL 2
#define KERN_RT_KIND_BROADCAST 3

/* One route: RTM_NEWROUTE or RTM_DELROUTE of family 2 or 10 to dest/length
 * (raw address bytes, or NULL for none) via gate (NULL: none) out of
 * ifindex (0: none) with the metric (0: none), in fib's table; a fib other
 * than 0 also gets it in the main table of its namespace. A blackhole goes
 * without the gateway, an IPv4 one without the interface too, an IPv6 one
 * out of "lo". With full_result the answer to the first request (0, the
 * kernel's negative errno, -1), else -1 when that was negative and 0
 * otherwise. -1 for a fib of 252 or above or without a listen socket. */
int netlink_route(int cmd, int family, const void *dest, int length, const void *gate, int ifindex,
                  uint8_t flags, uint8_t flags2, int fib, uint32_t metric, int kind,
                  int full_result);

/* The nexthop of kernel_route_add and its siblings, the caller's record:
 * route flags (KERN_RT_FLAG_BLACKHOLE), output interface (0: none) and
 * gateway (IPv4 in the first 4 bytes, or IPv6). */
struct kernel_nexthop {
    uint8_t flags;
    int32_t ifindex;
    uint8_t gateway[16];
};

/* One route of the suite to the prefix (of the family) through the
 * nexthop, in fib's table: netlink_route's full result. The _nonzero_gw
 * forms leave out a gateway whose 16 bytes are all zero. -1 when an
 * argument is missing or the prefix is not of the family. */
int kernel_route_add(struct prefix *p, struct kernel_nexthop *nh, int family, int fib);
int kernel_route_delete(struct prefix *p, struct kernel_nexthop *nh, int family, int fib);
int kernel_route_add_nonzero_gw(struct prefix *p, struct kernel_nexthop *nh, int family, int fib);
int kernel_route_delete_nonzero_gw(struct prefix *p, struct kernel_nexthop *nh, int family,
                                   int fib);
/* Removes the IPv6 route to the prefix via the gateway (NULL: any) out of
 * ifindex: 0, or -1 when the kernel refused or nothing could be sent. */
int kernel_ipv6_route_delete_by_gateway(struct prefix *p, struct in6_addr *gate, int ifindex,
                                        uint8_t flags, int fib);

/* Removes the connected route of an address (its masked prefix out of the
 * interface) in the fib of the interface's VRF (0 without one):
 * netlink_route's full result. */
int kernel_if_route_delete(struct interface *ifp, struct connected_address *ifc);
int kernel_if_route_delete_ipv4(struct interface *ifp, struct connected_address *ifc);
int kernel_if_route_delete_ipv6(struct interface *ifp, struct connected_address *ifc);

/* Policy rules for a fib (RTM_NEWRULE or RTM_DELRULE), on fib 0's command
 * socket: the fib in attribute 16, and the name in attribute 18 or the
 * interface's kernel name in FRA_IFNAME when given. These attributes are
 * those of the device kernel (stock Linux reads 16 and 18 as the firewall
 * mask and padding). The kernel's answer; -1 when fib 0 has no command
 * socket or the name does not fit the request. */
int netlink_rule_update_by_name(int cmd, int family, int fib, int unused1, int unused2,
                                const char *name);
int netlink_rule_update_by_if(int cmd, int family, int fib, int unused, struct interface *ifp);

/* Static neighbour entries on the listen socket of the fib of the
 * interface's VRF. A MAC address is three 16-bit numbers in host order
 * (bytes 1-2, 3-4, 5-6). -1, with nothing sent, when an argument is
 * missing, the interface has no VRF or its fib no listen socket. */
#define KERN_NUD_PERMANENT 0x80
/* A permanent ARP entry; one that exists is replaced. The kernel's answer. */
int kernel_ipv4_nbr_add(struct in_addr *addr, uint16_t *mac, struct interface *ifp);
/* The kernel's answer. */
int kernel_ipv4_nbr_delete(struct in_addr *addr, struct interface *ifp);
/* 0, or -1 when refused. */
int kernel_ipv6_nbr_delete(struct in6_addr *addr, struct interface *ifp);
/* An IPv6 neighbour entry in the NUD state: 0, or -1 when refused. */
int pal_set_ipv6_nbr_state(struct in6_addr *addr, uint16_t *mac, struct interface *ifp,
                           uint16_t state);
int pal_set_ipv6_nbr_static(struct in6_addr *addr, uint16_t *mac, struct interface *ifp);

/* One address of an interface: RTM_NEWADDR or RTM_DELADDR of family 2 or
 * 10, on the listen socket of the fib of the interface's VRF. An addition
 * carries the peer (point-to-point) or broadcast address of an IPv4
 * address, the flags of its conf bits 0x01 and 0x02 and its label. A
 * point-to-point interface unnumbered in the address's family sends the
 * host length (32 or 128). 0 or the kernel's negative errno; -1 when an
 * argument is missing, the address is not of the family, the interface
 * has no VRF or its fib no listen socket (nothing is sent). */
int netlink_address(int cmd, int family, struct interface *ifp, struct connected_address *ifc);
int kernel_address_add_ipv4(struct interface *ifp, struct connected_address *ifc);
int kernel_address_delete_ipv4(struct interface *ifp, struct connected_address *ifc);
int kernel_address_add_ipv6(struct interface *ifp, struct connected_address *ifc);
int kernel_address_delete_ipv6(struct interface *ifp, struct connected_address *ifc);

#ifdef __cplusplus
}
#endif

#endif
