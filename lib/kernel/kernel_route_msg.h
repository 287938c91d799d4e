/* The pieces of a route request that netlink_route and the route entries
 * (kernel_rt_entry) build alike: the suite's protocol, the header and
 * rtmsg, the blackhole test, the fib's socket and the copy into the main
 * table of a fib's namespace.
 * C++ only: nothing here is part of the library's C interface. */
#ifndef KORVI_LIB_KERNEL_KERNEL_ROUTE_MSG_H
#define KORVI_LIB_KERNEL_KERNEL_ROUTE_MSG_H

#ifdef __cplusplus

#include <stdint.h>

#include "lib/kernel/kernel_route.h"
#include "lib/kernel/netlink.h"

namespace kernel_route_msg {

// The suite's own route protocol (KERN_RTPROT_OWN of the events).
inline constexpr uint8_t kOwnProtocol = 11;

inline bool blackhole(uint8_t flags, uint8_t flags2) {
    return (flags & KERN_RT_FLAG_BLACKHOLE) != 0 || (flags2 & KERN_RT_FLAG2_BLACKHOLE) != 0;
}

// Address bytes of a family: 4 for IPv4, else 16.
inline int addr_len(int family) {
    return family == AF_INET ? 4 : 16;
}

// Starts a route request in a zeroed buffer: header (NLM_F_REQUEST and the
// given flags) and rtmsg (family, destination length, table = fib: fib 0
// names no table, so the kernel takes the main one).
nlmsghdr *request(uint8_t *buf, int cmd, uint16_t flags, int family, int dst_len, int fib);

// The listen socket of a fib (inside its namespace), or NULL.
netlink_sock *fib_socket(int fib);

// A request to fib N (other than 0) is sent once more to the main table of
// the fib's namespace; its answer is not examined. Fib 0's table is the
// main table already: nothing is sent.
void copy_to_main(nlmsghdr *n, netlink_sock *nl, int fib);

}  // namespace kernel_route_msg

#endif

#endif
