/* Platform address conversions between text and network-order addresses,
 * and lookups of the kernel's view of addresses (/proc/net/if_inet6 and the
 * default gateways of the routing table). */
#ifndef KORVI_PAL_INET_H
#define KORVI_PAL_INET_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every lookup that fails. */
#define PAL_INET_FAIL (-1931)

/* Buffer of pal_put_delim_in_ipv6: eight groups of four digits. */
#define PAL_INET6_DELIM_SIZE 40

/* Record filled by pal_inet6_ifindex_by_name (48 bytes). */
struct pal_inet6_ifrec {
    uint32_t ifindex;
    uint8_t reserved[44];
};

/* One default gateway (28 bytes). */
struct pal_default_gateway {
    union {
        struct in_addr v4;
        struct in6_addr v6;
    } gateway;         /* IPv4 in the first 4 bytes */
    uint32_t ifindex;  /* outgoing interface */
    uint32_t lifetime; /* 0xffff (IPv4), 0xfff0 (IPv6) or the route's expiry in seconds */
    uint32_t reserved; /* 0 */
};

/* IP-MIB address status values (RFC 4293) given by pal_inet6_addr_state_get. */
#define PAL_INET_ADDR_PREFERRED 1
#define PAL_INET_ADDR_DEPRECATED 2
#define PAL_INET_ADDR_UNKNOWN 5
#define PAL_INET_ADDR_TENTATIVE 6

/* The system's inet_ntop and inet_pton. */
const char *pal_inet_ntop(int family, const void *src, char *dst, size_t size);
int pal_inet_pton(int family, const char *src, void *dst);
/* Dotted-quad text of addr into buf (at least 16 bytes); 0. */
int pal_inet_ntoa(struct in_addr addr, char *buf);
/* The system's inet_aton: non-zero when parsed. */
int pal_inet_aton(const char *text, struct in_addr *addr);

/* 32 hexadecimal digits as eight colon-separated groups of four into out
 * (PAL_INET6_DELIM_SIZE bytes); stops early at the end of a shorter text. */
void pal_put_delim_in_ipv6(char *out, const char *hex);

/* Interface index of the device from /proc/net/if_inet6 into rec (cleared
 * first); 0 or PAL_INET_FAIL. */
int pal_inet6_ifindex_by_name(const char *name, struct pal_inet6_ifrec *rec);
/* Status of an IPv6 address (PAL_INET_ADDR_*); 0 or PAL_INET_FAIL. */
int pal_inet6_addr_state_get(const struct in6_addr *addr, int *state);
/* IPv4 addresses are always preferred: 1 stored; 0 or PAL_INET_FAIL. */
int pal_inet4_addr_state_get(const struct in_addr *addr, int *state);

/* Default gateways of the kernel's routing tables for family 2 or 10. On 0
 * the array (memory type 0) belongs to the caller; PAL_INET_FAIL leaves a
 * NULL array and a count of 0. */
int pal_default_gateway_list_get(int family, struct pal_default_gateway **array, int *count);

#ifdef __cplusplus
}
#endif

#endif
