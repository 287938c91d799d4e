/* Small helpers on one interface: flag and type predicates, capability
 * bits, the loopback and management-address finders, the EUI-64 test, the
 * bandwidth text in both directions, and the interface description
 * commands (defined here, installed by the module that wants them in its
 * interface mode; the interface is the context's `index`). */
#ifndef KORVI_LIB_IF_IF_UTIL_H
#define KORVI_LIB_IF_IF_UTIL_H

#include <netinet/in.h>
#include <stdint.h>

#include "lib/core/if_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cli_element;

/* if_bandwidth_float2str needs this much room. */
#define IF_BANDWIDTH_STR_SIZE 19

/* Predicates: non-zero for true (the flag tests return the masked bit). */
uint32_t if_is_up(const struct interface *ifp);
uint32_t if_is_broadcast(const struct interface *ifp);
uint32_t if_is_loopback(const struct interface *ifp);
uint32_t if_is_pointopoint(const struct interface *ifp);
uint32_t if_is_allmulti(const struct interface *ifp);
uint32_t if_is_multicast(const struct interface *ifp);
int if_is_running(const struct interface *ifp);
int if_is_ipv4_unnumbered(const struct interface *ifp);
int if_is_ipv6_unnumbered(const struct interface *ifp);
int if_has_ifindex(const struct interface *ifp);
int if_is_tunnel(const struct interface *ifp);
int if_type_is_7(const struct interface *ifp);
int if_type_is_14(const struct interface *ifp);

uint16_t if_get_type(const struct interface *ifp);
const char *if_kernel_name(const struct interface *ifp);

/* 0 when `none` shares a bit with cap_bits, `any` (non-zero) shares none,
 * or `all` (non-zero) is not all set; else 1. */
int if_check_cap_bits(const struct interface *ifp, uint32_t none, uint32_t any, uint32_t all);
struct interface *if_lookup_loopback(struct if_vr_master *vr_ifm);
/* The lowest IPv4 address of "mgmt0" unless it is 0.0.0.0, else NULL. */
struct in_addr *if_mgmt0_ipv4_address(struct if_master *ifm);
/* 1 when the IPv6 address's interface identifier is the EUI-64 form of the
 * interface's hardware address (byte 8 exactly 2, the MAC beginning 00). */
int if_match_eui64_hw_addr(const struct interface *ifp, const uint8_t *addr);

/* "10M", "1.5g", "100" (bits per second) into bytes per second; 0, or -1
 * when the text is not acceptable. The text is modified. */
int if_bandwidth_str2float(char *text, float *out);
/* Bytes per second as bits per second with a g, m or k suffix ("1.5g");
 * buf holds at least IF_BANDWIDTH_STR_SIZE bytes. Returns buf. */
char *if_bandwidth_float2str(char *buf, double bw);

/* "description LINE" and "no description". */
extern struct cli_element if_description_cli;
extern struct cli_element no_if_description_cli;

#ifdef __cplusplus
}
#endif

#endif
