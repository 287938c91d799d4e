/* The kernel's IP, IPv6 and neighbour parameters under /proc/sys/net: two
 * generic value accessors, the neighbour-parameter setters (one file per
 * address family, or both, inside a fib's namespace), and fixed-path
 * getters and setters for TTL, fragment time, hop limit, MTU and neighbour
 * timers.
 *
 * Files are only opened, never created or truncated, and never through a
 * symbolic link; an interface name builds a path only when it could be a
 * kernel device's (kernel_ifname_valid). Each value goes out in one write:
 * a value the kernel refuses is a failure like a file that cannot be
 * opened, and the kernel then keeps its old value. */
#ifndef KORVI_LIB_KERNEL_KERNEL_PROC_H
#define KORVI_LIB_KERNEL_KERNEL_PROC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of the generic accessors and the fixed-path getters. */
#define PAL_PROC_FAIL (-1931)

/* Family selectors of the neighbour setters: IPv4, IPv6, or (any other
 * value) both, IPv4 first. */
#define PAL_PROC_FAMILY_IPV4 2
#define PAL_PROC_FAMILY_IPV6 10

/* Kinds of pal_nbr_solicit_set. */
#define PAL_NBR_SOLICIT_UCAST 0
#define PAL_NBR_SOLICIT_MCAST 1

#define PAL_PROC_IPV4_NEIGH "/proc/sys/net/ipv4/neigh"
#define PAL_PROC_IPV6_NEIGH "/proc/sys/net/ipv6/neigh"
#define PAL_PROC_IPV6_CONF "/proc/sys/net/ipv6/conf/"
#define PAL_PROC_IPV4_DEFAULT_TTL "/proc/sys/net/ipv4/ip_default_ttl"
#define PAL_PROC_IPV4_FRAG_TIME "/proc/sys/net/ipv4/ipfrag_time"
#define PAL_PROC_IPV6_DEFAULT_HOP_LIMIT "/proc/sys/net/ipv6/conf/default/hop_limit"
#define PAL_PROC_IPV4_GC_THRESH3 "/proc/sys/net/ipv4/neigh/default/gc_thresh3"

/* The decimal number at the start of the file's first line (at most 1024
 * bytes are read); 0, or PAL_PROC_FAIL when the file cannot be read or
 * is empty. */
int proc_get_file_value(const char *path, int64_t *value);
/* Writes the value in decimal without a newline; 0, or PAL_PROC_FAIL when
 * the file cannot be opened or the kernel refuses the value. */
int proc_set_file_value(const char *path, uint64_t value);
/* proc_set_file_value with the value taken as unsigned 32 bits. */
int pal_proc_value_set(const char *path, int value);

/* Neighbour parameters: "%d\n" into <family base>/<interface>/<parameter>
 * (or <family base>/default/<parameter>) for the family selector, inside
 * fib N's namespace. 0; -1 when the name is missing or not a device
 * name, the fib cannot be entered, or a file cannot be opened or takes
 * no value (with both families a failed IPv4 file leaves the IPv6 one
 * untouched). */
int pal_nbr_solicit_set(const char *ifname, int family, int fib, int kind, int value);
int pal_nbr_delay_first_probe_set(const char *ifname, int family, int fib, int value);
int pal_nbr_reachable_time_set(const char *ifname, int family, int fib, int value);
int pal_nbr_reachable_time_ms_set(const char *ifname, int family, int fib, int value);
int pal_nbr_retrans_time_set(const char *ifname, int family, int fib, int value);
int pal_nbr_retrans_time_ms_set(const char *ifname, int family, int fib, int value);
int pal_nbr_gc_stale_time_set(const char *ifname, int family, int fib, int value);
int pal_nbr_default_reachable_time_set(int family, int fib, int value);
int pal_nbr_default_reachable_time_ms_set(int family, int fib, int value);
int pal_nbr_default_retrans_time_ms_set(int family, int fib, int value);
int pal_nbr_default_retrans_time_ms_set2(int family, int fib, int value);
int pal_nbr_default_gc_stale_time_set(int family, int fib, int value);

/* The interface's IPv6 reachable time in milliseconds: base_reachable_time
 * (whole seconds) and base_reachable_time_ms, both views of one kernel
 * value, written in that order so that the milliseconds stay. 0 or -1. */
int pal_ipv6_nbr_reachable_time_set(const char *ifname, int unused, int msec);
/* The low 8 bits of the value as the interface's IPv6 hop limit; 0 or -1. */
int pal_ipv6_if_hop_limit_set(const char *ifname, int unused, int hop_limit);
/* The interface's IPv6 MTU; 0 or -1. */
int pal_ipv6_if_mtu_set(const char *ifname, int mtu);

/* Fixed paths: setters return what proc_set_file_value returns, getters 0
 * or PAL_PROC_FAIL. */
int pal_ipv4_default_ttl_set(uint64_t value);
int pal_ipv4_default_ttl_get(int64_t *value);
int pal_ipv4_frag_time_get(int64_t *value);
int pal_ipv6_default_hop_limit_set(uint64_t value);
int pal_ipv6_default_hop_limit_get(int64_t *value);
int pal_ipv4_nbr_gc_thresh3_get(int64_t *value);
/* The interface's IPv4 retrans_time times 1000. */
int pal_ipv4_nbr_retrans_time_get(const char *ifname, int64_t *value);
/* The interface's IPv6 retrans_time and base_reachable_time (low 32
 * bits). */
int pal_ipv6_nbr_retrans_time_get(const char *ifname, int *value);
int pal_ipv6_nbr_reachable_time_get(const char *ifname, int *value);

/* Opens and closes a datagram socket (AF_INET, else AF_INET6); prints
 * "Open socket failed" with the system error when neither opens. 0. */
int pal_proc_vr_set(int unused);

#ifdef __cplusplus
}
#endif

#endif
