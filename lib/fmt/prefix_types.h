/* The prefix records: what the formatter needs to print a prefix, and what
 * every layer above shares. The calls on them are in lib/core/prefix.h. */
#ifndef KORVI_LIB_FMT_PREFIX_TYPES_H
#define KORVI_LIB_FMT_PREFIX_TYPES_H

#include <netinet/in.h>
#include <stdint.h>

/* Address family identifiers of the policy calls. */
#define AFI_IP 1
#define AFI_IP6 2

#define IPV4_MAX_BITLEN 32
#define IPV6_MAX_BITLEN 128
#define IPV4_MAX_BYTELEN 4
#define IPV6_MAX_BYTELEN 16

/* Form flag of prefix_am. */
#define PREFIX_AM_FORM_PREFIX 0
#define PREFIX_AM_FORM_MASK 1

/* Results of the address-and-mask parsers. */
#define PREFIX_AM_ERR_HOST_BITS (-1946) /* address has bits outside the mask */
#define PREFIX_AM_ERR_MASK (-1947)      /* mask text does not parse */
#define PREFIX_AM_ERR_ADDR (-1948)      /* address text does not parse */

/* strmask2ipstr writes at most this many bytes (terminator included). */
#define PREFIX_MASKSTR_SIZE 19

/* Generic prefix (20 bytes). The narrower forms share its leading layout. */
struct prefix {
    uint8_t family;
    uint8_t prefixlen;
    union {
        uint8_t prefix;
        struct in_addr prefix4;
        struct in6_addr prefix6;
        struct {
            uint32_t id;
            uint32_t adv_router;
        } lp;
        uint8_t val[16];
    } u;
};

struct prefix_ipv4 {
    uint8_t family;
    uint8_t prefixlen;
    struct in_addr prefix;
};

struct prefix_ipv6 {
    uint8_t family;
    uint8_t prefixlen;
    struct in6_addr prefix;
};

/* Address and mask: the prefix form keeps a length, the mask form an
 * explicit, possibly non-contiguous mask (length 4 for IPv4, 128 for IPv6).
 * The IPv4 variant is the first 12 bytes, the IPv6 one all 36. */
struct prefix_am {
    uint8_t family;
    uint8_t prefixlen;
    uint8_t flag;
    union {
        struct {
            struct in_addr addr;
            struct in_addr mask;
        } ipv4;
        struct {
            struct in6_addr addr;
            struct in6_addr mask;
        } ipv6;
    } u;
};

#endif
