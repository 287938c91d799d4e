/* The kernel's news for the daemon that owns it: link, address, route and
 * neighbour messages, from the events of the listen sockets and from the
 * dumps, handed on through the 17 slots of kern_cb_table, which the daemon
 * fills. The kernel layer changes no table of the library itself; it only
 * marks interfaces seen in the link dump and addresses the address dump
 * did not need to read again.
 *
 * A prefix passed to a slot is built on the stack for the call; addresses
 * are raw bytes in network order. A slot left NULL is skipped. */
#ifndef KORVI_LIB_KERNEL_KERNEL_EVENT_H
#define KORVI_LIB_KERNEL_KERNEL_EVENT_H

#include <stdint.h>

#include "lib/kernel/netlink.h"

#ifdef __cplusplus
extern "C" {
#endif

struct interface;
struct prefix;
struct pal_nbr_output;

/* Bits of netlink_poll_flags: the addresses to read again. */
#define NETLINK_POLL_IPV4 0x01
#define NETLINK_POLL_IPV6 0x02

/* Route flags of a dumped route of our own protocol. */
#define KERN_ROUTE_FLAG_OWN 2
/* The suite's own route protocol. */
#define KERN_RTPROT_OWN 11

/* Interface type codes of pal_if_type (those of the interface record). */
#define PAL_IF_TYPE_OTHER 0

/* Slots 0 and 6: (RTM_NEWADDR or RTM_DELADDR, interface, prefix, peer or
 * broadcast address or NULL). */
typedef int (*kern_cb_addr_fn)(int type, struct interface *ifp, struct prefix *p, uint8_t *dest);
/* Slots 1 and 7: (1, prefix, output ifindex or 0, gateway or NULL, flags,
 * metric or 0, fib). */
typedef int (*kern_cb_route_add_fn)(int one, struct prefix *p, uint32_t ifindex, uint8_t *gate,
                                    uint32_t flags, uint32_t metric, uint32_t fib);
/* Slots 2 and 8: (1, prefix, output ifindex, gateway or NULL, fib). */
typedef int (*kern_cb_route_del_fn)(int one, struct prefix *p, uint32_t ifindex, uint8_t *gate,
                                    uint32_t fib);
/* Slot 4: (address or NULL, link-layer address or NULL, interface,
 * 1 when the entry was permanent). */
typedef int (*kern_cb_nbr4_del_fn)(uint8_t *addr, uint8_t *lladdr, struct interface *ifp,
                                   int permanent);
/* Slot 10: (address as a /64, interface, link-layer address or NULL,
 * 1 when the entry was permanent). */
typedef int (*kern_cb_nbr6_del_fn)(struct prefix *p, struct interface *ifp, uint8_t *lladdr,
                                   int permanent);
/* Slot 12: (sender, message, fib); 0 lets the address be parsed at once. */
typedef int (*kern_cb_addr_gate_fn)(struct sockaddr_nl *snl, struct nlmsghdr *h, uint32_t fib);
/* Slot 13: (0, name, ifindex, type, hardware address length, hardware
 * address (20 bytes), MTU or 0, 1). */
typedef int (*kern_cb_link_add_fn)(int zero, char *name, int32_t ifindex, uint16_t type,
                                   uint32_t hw_len, uint8_t *hw_addr, uint32_t mtu, int one);
/* Slot 14: (name). */
typedef int (*kern_cb_link_del_fn)(char *name);
/* Slots 15 and 16: (the interface's owner_info); 0 ignores the message. */
typedef int (*kern_cb_link_filter_fn)(void *owner_info);
/* Slots 3, 5, 9 and 11 are not used. */
typedef int (*kern_cb_unused_fn)(void);

struct kern_cb_table {
    kern_cb_addr_fn ipv4_addr;              /* 0 */
    kern_cb_route_add_fn ipv4_route_add;    /* 1 */
    kern_cb_route_del_fn ipv4_route_del;    /* 2 */
    kern_cb_unused_fn unused3;              /* 3 */
    kern_cb_nbr4_del_fn ipv4_nbr_del;       /* 4 */
    kern_cb_unused_fn unused5;              /* 5 */
    kern_cb_addr_fn ipv6_addr;              /* 6 */
    kern_cb_route_add_fn ipv6_route_add;    /* 7 */
    kern_cb_route_del_fn ipv6_route_del;    /* 8 */
    kern_cb_unused_fn unused9;              /* 9 */
    kern_cb_nbr6_del_fn ipv6_nbr_del;       /* 10 */
    kern_cb_unused_fn unused11;             /* 11 */
    kern_cb_addr_gate_fn addr_gate;         /* 12 */
    kern_cb_link_add_fn link_add;           /* 13 */
    kern_cb_link_del_fn link_del;           /* 14 */
    kern_cb_link_filter_fn link_add_filter; /* 15 */
    kern_cb_link_filter_fn link_del_filter; /* 16 */
};

/* The table in use; it starts at an empty one. */
extern struct kern_cb_table *kern_cb;
extern uint32_t netlink_poll_flags;

/* The dispatcher of every listen socket; arg points at the fib number
 * (NULL: the poll socket, fib 254). Events of fib N's namespace are fib
 * N's, whatever kernel table they name. */
int netlink_information_fetch(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);
int netlink_new_link(struct sockaddr_nl *snl, struct nlmsghdr *h, uint32_t fib);
int netlink_del_link(struct sockaddr_nl *snl, struct nlmsghdr *h, uint32_t fib);
int netlink_link_update(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);
int netlink_newdel_addr(struct sockaddr_nl *snl, struct nlmsghdr *h, uint32_t fib);
int netlink_addr_update(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);
int netlink_update_ipv4_address_set(void);
int netlink_update_ipv6_address_set(void);
/* Route messages by their table (main and local are fib 0). */
int netlink_new_route(struct sockaddr_nl *snl, struct nlmsghdr *h);
int netlink_del_route(struct sockaddr_nl *snl, struct nlmsghdr *h);
/* The route dump's filter. Leftovers of the suite (its routes in a table no
 * VRF owns) are collected and removed by netlink_route_read after the dump. */
int netlink_routing_table(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);
int netlink_vrf_route_reinstall(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);
int netlink_new_neigh(struct sockaddr_nl *snl, struct nlmsghdr *h);
int netlink_del_neigh(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);
/* arg is the pal_nbr_output the entries are printed to. */
int netlink_neigh_table(struct sockaddr_nl *snl, struct nlmsghdr *h, void *arg);

/* Dumps. */
int netlink_update_interface_all(void);
int pal_kernel_if_scan(void);
int pal_kernel_if_update_all(void);
int netlink_route_read(void);
int pal_kernel_route_scan(void *unused);
int pal_kernel_scan_all(void);
int netlink_neigh_read(struct pal_nbr_output *out);
int netlink_neigh_delete(void);
int kernel_ipv6_nbr_show(struct pal_nbr_output *out);
int kernel_ipv6_nbr_flush(void);

/* netlink_parse_info without counting the callbacks it runs. */
int netlink_parse_info_ext(netlink_filter_fn filter, struct netlink_sock *nl, void *arg);
/* Copies a hardware-address attribute (at most 20 bytes) into the
 * interface: 1 when the bytes changed, else 0. */
int netlink_link_hwaddr_update(struct interface *ifp, struct rtattr *rta);
/* The interface type code of an ARPHRD code. */
uint16_t pal_if_type(uint16_t arphrd);

#ifdef __cplusplus
}
#endif

#endif
