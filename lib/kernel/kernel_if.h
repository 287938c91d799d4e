/* The interface side of the kernel layer: flags, MTU, hardware address,
 * index, duplex and speed of an interface through ioctls, its addresses
 * through the address programming of kernel_route.h, IPv4 and IPv6
 * forwarding through /proc, and the VLAN offload switches through the
 * ethtool program.
 *
 * Operations on an interface run inside the namespace of the fib of the
 * interface's VRF and are back in fib 0 when they return, failures
 * included; when that fib cannot be entered nothing is done and the
 * operation fails. Only names the kernel would give a device reach an
 * ioctl, a /proc path or a program's arguments. */
#ifndef KORVI_LIB_KERNEL_KERNEL_IF_H
#define KORVI_LIB_KERNEL_KERNEL_IF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ifreq;
struct interface;
struct connected_address;

/* Result of the lookups and of a hardware address that could not be set. */
#define PAL_KERNEL_IF_FAIL (-1931)
/* The program of the VLAN offload switches, run directly (no shell). */
#define PAL_ETHTOOL_PATH "/sbin/ethtool"

#define PAL_PROC_NET_SNMP "/proc/net/snmp"
#define PAL_PROC_IPV4_FORWARD "/proc/sys/net/ipv4/ip_forward"
#define PAL_PROC_IPV6_FORWARD "/proc/sys/net/ipv6/conf/all/forwarding"
#define PAL_PROC_IPV6_FORWARD_IF "/proc/sys/net/ipv6/conf/%s/forwarding"

/* Duplex modes of pal_kernel_if_duplex_set: half, full, autonegotiation. */
#define PAL_IF_DUPLEX_HALF 0
#define PAL_IF_DUPLEX_FULL 1
#define PAL_IF_DUPLEX_AUTO 2

/* 1 when the name could be a kernel device's: 1 to 15 characters, not "."
 * or "..", without '/', ':' or blanks; else 0. */
int kernel_ifname_valid(const char *name);

/* Copies the interface's kernel name into the request; 0, or -1 (request
 * untouched) when it is no device name. */
int ifreq_set_name(struct ifreq *ifr, struct interface *ifp);
/* One ioctl on a fresh AF_INET datagram socket in the current namespace:
 * 0, or -1 with errno (after the error line "socket" when no socket
 * opens). */
int if_ioctl(unsigned long request, struct ifreq *ifr);

/* The ioctls of an interface, inside its fib. 0, or -1 with errno; the
 * record changes only on success. A name that is no device name fails
 * with ENODEV. */
int pal_kernel_if_flags_get(struct interface *ifp);
int pal_kernel_if_flags_refresh(struct interface *ifp);
/* Sends the stored flags plus (or minus) the given ones; the stored flags
 * stay as they are. */
int pal_kernel_if_flags_set(struct interface *ifp, uint32_t flags);
int pal_kernel_if_flags_unset(struct interface *ifp, uint32_t flags);
int pal_kernel_if_mtu_get(struct interface *ifp);
int pal_kernel_if_mtu_set(struct interface *ifp, int mtu);
/* The ifindex (also stored), or -1. */
int pal_kernel_if_get_index(struct interface *ifp);
/* Six bytes of hardware address; the length is 6, or 0 when all are zero
 * or the ioctl fails. 0. */
int pal_kernel_if_hwaddr_get(struct interface *ifp);
/* Sets a 6-byte Ethernet address. A kernel that refuses it while the link
 * is up gets it with the link down, and the link is brought up again
 * whatever the outcome. 0, or PAL_KERNEL_IF_FAIL (also for a length other
 * than 6, nothing changed). */
int pal_kernel_if_hwaddr_set(void *unused, struct interface *ifp, const uint8_t *addr, int len);
/* ETHTOOL_GSET: the duplex into the interface and *duplex; 0 or -1. */
int pal_kernel_if_duplex_get(struct interface *ifp, int *duplex);
/* ETHTOOL_GSET, then ETHTOOL_SSET with the duplex (autonegotiation for
 * PAL_IF_DUPLEX_AUTO); 0 or -1. */
int pal_kernel_if_duplex_set(struct interface *ifp, int mode);
/* The bandwidth of an Ethernet interface from its speed (10, 100, 1000 or
 * 10000 Mbit/s; any other gives 0), logged; a configured bandwidth is left
 * alone, other types get 0. 0, or -1 when the speed cannot be read. */
int pal_kernel_if_bandwidth_update(struct interface *ifp);
int pal_kernel_if_bandwidth_get(struct interface *ifp);
int pal_kernel_if_const_128(void);

/* Addresses through kernel_route.h, with the results the owning daemon
 * expects. The first: 0 or the kernel's negative errno; the "2" forms and
 * the deletions -1 for any failure. */
int pal_kernel_if_ipv4_address_add(struct interface *ifp, struct connected_address *ifc);
int pal_kernel_if_ipv4_address_add2(struct interface *ifp, struct connected_address *ifc);
int pal_kernel_if_ipv4_address_delete(struct interface *ifp, struct connected_address *ifc);
int pal_kernel_if_ipv4_address_delete2(struct interface *ifp, struct connected_address *ifc);
/* Removes the addresses of the list from its last to the given first one,
 * but those in 127.0.0.0/8; 0. */
int pal_kernel_if_ipv4_address_delete_all(struct interface *ifp, struct connected_address *first);
/* Replaces an address and keeps the kernel's order of the others: removes
 * every IPv4 address of the interface and the old one, adds the new one,
 * then each address of the interface's list again in list order. 0, or the
 * first failure of an addition (an address already there is none). */
int pal_kernel_if_ipv4_address_update(struct interface *ifp, struct connected_address *old_ifc,
                                      struct connected_address *new_ifc);
/* 0, also when the kernel answers EAGAIN, EEXIST or EOPNOTSUPP; else the
 * kernel's negative errno (or -1). */
int pal_kernel_if_ipv6_address_add(struct interface *ifp, struct connected_address *ifc);
int pal_kernel_if_ipv6_address_delete(struct interface *ifp, struct connected_address *ifc);
/* Removes the address from its interface and adds it again; then, when
 * IPv6 forwarding is on, switches the interface's forwarding off and on,
 * all inside the interface's fib. 0, or the first failure. */
int pal_kernel_ipv6_address_refresh(struct connected_address *ifc);

/* Runs "ethtool -K <name> rxvlan|txvlan off|on" four times (receive off,
 * transmit off, receive on, transmit on) by its absolute path, with no
 * descriptor of ours but the standard output and its error output
 * discarded: the exit status of the last run, or -1 when the name is no
 * device name (or begins with '-') or a run could not be had. */
int pal_if_vlan_offload_reset(const char *ifname);

/* IPv4 forwarding as /proc/net/snmp reports it: *on is 1 or 0. 0; -1 when
 * the file cannot be read; PAL_KERNEL_IF_FAIL (*on 0) without its second
 * line. */
int pal_kernel_ipv4_forwarding_get(int *on);
/* Switches forwarding inside the fib: 0, or -1 when the fib cannot be
 * entered or the kernel's file not written. */
int pal_kernel_ipv4_forwarding_set(int on, int fib);
/* The first character of the IPv6 "all" forwarding file as a number; 0 or
 * -1. */
int pal_kernel_ipv6_forwarding_get(int *on);
int pal_kernel_ipv6_forwarding_set(int on, int fib);
/* One interface's IPv6 forwarding in the current namespace ('1' or '0',
 * no newline); 0 or -1. */
int pal_kernel_ipv6_forwarding_set_if(const char *ifname, int on);

#ifdef __cplusplus
}
#endif

#endif
