/* Prefix-list configuration text: the IPv4 and IPv6 lists of a virtual
 * router as the management module writes them (the outbound-route-filter
 * lists are not written). Each line ends in a call of its own, and no
 * piece is long enough to be cut, so every line reads back as written. */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_CONF_H
#define KORVI_LIB_POLICY_PREFIX_LIST_CONF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cfg_vect;
struct cli_ctx;
struct kva_vr;

/* Configuration writer slots (modes) of the two families. */
#define PREFIX_LIST_CONFIG_SLOT_IPV4 56
#define PREFIX_LIST_CONFIG_SLOT_IPV6 61

/* The number of description and entry lines written (0 for an unknown
 * afi). */
int config_encode_prefix_afi(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines);
/* A family's text followed by "!" when it wrote a line; 0. */
int config_encode_prefix_ipv4(struct kva_vr *vr, struct cfg_vect *lines);
int config_encode_prefix_ipv6(struct kva_vr *vr, struct cfg_vect *lines);
/* The writers of modes 56 and 61: text only in the management module; 0. */
int config_write_prefix_ipv4(struct cli_ctx *ctx);
int config_write_prefix_ipv6(struct cli_ctx *ctx);

#ifdef __cplusplus
}
#endif

#endif
