/* Address prefixes and address-and-mask prefixes: parsing, masks,
 * containment, copying and text. Addresses are in network byte order. */
#ifndef KORVI_LIB_CORE_PREFIX_H
#define KORVI_LIB_CORE_PREFIX_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "lib/fmt/prefix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Used only through pointers here, so the full type is not needed. */
union sockunion;

/* Allocation and families. */
struct prefix *prefix_new(void);
/* Each *_free must be paired with its own *_new so that the memory type matches. */
void prefix_free(struct prefix *p);
struct prefix_ipv4 *prefix_ipv4_new(void);
void prefix_ipv4_free(struct prefix_ipv4 *p);
struct prefix_ipv6 *prefix_ipv6_new(void);
void prefix_ipv6_free(struct prefix_ipv6 *p);
/* These map AFI_IP and AFI_IP6 to AF_INET and AF_INET6 and back; anything else gives 0. */
int afi2family(int afi);
int family2afi(int family);
const char *prefix_family_str(const struct prefix *p);

/* Parsing: 1 on success, 0 on error unless stated. */
int str2prefix_ipv4(const char *str, struct prefix_ipv4 *p);
int str2prefix_ipv6(const char *str, struct prefix_ipv6 *p);
int str2prefix(const char *str, struct prefix *p);
int strmask2ipstr(const char *addr_str, const char *mask_str, char *buf);
/* Returns 0 on success and -1 on failure, not the 1/0 of the other parsers. */
int ipv4_str_check(const char *str, struct in_addr *addr);
/* 32 hexadecimal digits into 16 bytes: 1, or 0 (address untouched) when the
 * text ends early or holds a character that is not a hexadecimal digit. */
int ipv6_hexstr_to_addr(const char *str, struct in6_addr *addr);
/* Behaves the same as ipv6_hexstr_to_addr. */
int ipv6_hexstr_to_addr2(const char *str, struct in6_addr *addr);
/* Returns 1 when every character is a decimal digit, and also for the empty string. */
int all_digit(const char *str);

/* Masks. */
void masklen2ip(int len, struct in_addr *mask);
void masklen2ip6(int len, struct in6_addr *mask);
/* Counts the leading one bits of a mask, up to the first byte that is not 0xff. */
uint8_t ip_masklen(struct in_addr mask);
uint8_t ip6_masklen(struct in6_addr mask);
void apply_mask_ipv4(struct prefix_ipv4 *p);
void apply_mask_ipv6(struct prefix_ipv6 *p);
void apply_mask(struct prefix *p);
void apply_classful_mask_ipv4(struct prefix_ipv4 *p);
void ipv4_broadcast_addr(struct in_addr addr, int len, struct in_addr *out);
/* Writes 16 bytes: the IPv4 broadcast address, then twelve 0xff bytes. */
void ipv4_last_addr16(struct in_addr addr, int len, uint8_t *out);

/* Comparison. */
int prefix_match(const struct prefix *n, const struct prefix *p);
int prefix_match_either(const struct prefix *a, const struct prefix *b);
int prefix_same(const struct prefix *a, const struct prefix *b);
int prefix_addr_same(const struct prefix *a, const struct prefix *b);
/* Returns 0 when equal and 1 otherwise; it is not a sort order. */
int prefix_cmp(const struct prefix *a, const struct prefix *b);
int prefix_addr_cmp(const struct prefix *a, const struct prefix *b);
/* out gets a's address cut to the bits a and b share, at most b's length. */
void prefix_common(const struct prefix *a, const struct prefix *b, struct prefix *out);
int prefix_am_same(const struct prefix_am *a, const struct prefix_am *b);
/* Takes both records by value. */
int prefix_am_match(struct prefix_am a, struct prefix_am b);
int prefix_am_is_any(const struct prefix_am *am);
int ipv6_addr_is_usable(const struct in6_addr *addr);

/* Conversion and text. */
void prefix_copy(struct prefix *dst, const struct prefix *src);
/* Both return a new prefix for the caller to free with prefix_free, or null for other families. */
struct prefix *sockunion2hostprefix(const union sockunion *su);
struct prefix *sockunion2prefix(const union sockunion *su, const union sockunion *mask);
/* Always returns 0 and writes "ADDR/LEN". */
int prefix2str(const struct prefix *p, char *buf, int size);
int prefix2str_buf(const struct prefix *p, char *buf, int size);
void prefix_am4_init(struct prefix_am *am);
void prefix_am6_init(struct prefix_am *am);
void prefix_am_copy(struct prefix_am *dst, const struct prefix_am *src);
void prefix2_prefix_am_copy(struct prefix_am *am, const struct prefix *p);
/* These return 1 for the prefix form and 2 for the mask form. On error, the IPv4 version gives
   PREFIX_AM_ERR_* codes and the IPv6 version gives 0. */
int str2prefix_am4(const char *str, const char *mask_str, struct prefix_am *am);
int str2prefix_am6(const char *str, const char *mask_str, struct prefix_am *am);
int str2prefix_am4_invert(const char *str, const char *mask_str, struct prefix_am *am);
int str2prefix_am6_invert(const char *str, const char *mask_str, struct prefix_am *am);
int prefix_am_check_mask(const struct prefix_am *am);
/* Returns 1 on success, otherwise an error code. */
int str2prefix_ipv4_mask(const char *str, const char *mask_str, struct prefix_ipv4 *out);
void prefix_am_invert(struct prefix_am *am);
/* Returns -1 for an unknown family, otherwise 0. */
int prefix2str_am(const struct prefix_am *am, char *buf, int size, char sep);
int prefix2str_am_invert(const struct prefix_am *am, char *buf, int size, char sep);

#ifdef __cplusplus
}
#endif

#endif
