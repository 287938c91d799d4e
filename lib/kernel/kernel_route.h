/* Writing single objects into the kernel: a route, an interface address,
 * the connected route of an address, policy rules and static neighbour
 * entries. Each is one request answered before the call returns; it goes
 * out on the listen socket of the fib concerned, which lives inside the
 * fib's namespace, so the kernel applies it there. Policy rules go out on
 * fib 0's command socket. */
#ifndef KORVI_LIB_KERNEL_KERNEL_ROUTE_H
#define KORVI_LIB_KERNEL_KERNEL_ROUTE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct interface;
struct connected_address;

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
 * than 0 also gets it in the main table of its namespace. With full_result
 * the answer to the first request (0, the kernel's negative errno, -1),
 * else -1 when that was negative and 0 otherwise. -1 for a fib of 252 or
 * above or without a listen socket. */
int netlink_route(int cmd, int family, const void *dest, int length, const void *gate, int ifindex,
                  uint8_t flags, uint8_t flags2, int fib, uint32_t metric, int kind,
                  int full_result);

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
