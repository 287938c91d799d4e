/* Writing routes into the kernel: one request, answered before the call
 * returns, on the listen socket of the fib concerned, which lives inside
 * the fib's namespace. */
#ifndef KORVI_LIB_KERNEL_KERNEL_ROUTE_H
#define KORVI_LIB_KERNEL_KERNEL_ROUTE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif
