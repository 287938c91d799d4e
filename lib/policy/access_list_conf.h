/* Access-list configuration text: the lines of the three families, which
 * only the management module writes, and the body text of one entry of
 * each kind (after the line head that names the list and the type), which
 * the show printer prints too. Every line reads back through the commands
 * as the entry it was written from. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_CONF_H
#define KORVI_LIB_POLICY_ACCESS_LIST_CONF_H

#include <stdint.h>

#include "lib/policy/access_list.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cfg_vect;
struct cli_ctx;

/* Configuration-writer slots. */
#define ACCESS_LIST_CONFIG_SLOT_IPV4 57
#define ACCESS_LIST_CONFIG_SLOT_IPV6 60
#define ACCESS_LIST_CONFIG_SLOT_ARP 193

/* The lines of a family; the selector is an ACL type or ACL_TYPE_ALL. */
int config_encode_access(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines, int selector);
int config_encode_access_max(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines);
int config_encode_access_ipv4(struct kva_vr *vr, struct cfg_vect *lines, int selector);
int config_encode_access_ipv6(struct kva_vr *vr, struct cfg_vect *lines);
int config_encode_access_arp(struct kva_vr *vr, struct cfg_vect *lines);
/* The writers of modes 57, 60 and 193. */
int config_write_access_ipv4(struct cli_ctx *ctx);
int config_write_access_ipv6(struct cli_ctx *ctx);
int config_write_access_arp(struct cli_ctx *ctx);

/* Body text of one entry; the write forms send it to the context's
 * output. */
void config_encode_access_common(struct filter *filter, struct cfg_vect *lines);
void config_write_access_common(struct cli_ctx *ctx, struct filter *filter);
void config_encode_access_korvi(struct filter *filter, struct cfg_vect *lines);
void config_encode_access_korvi_ext(struct filter *filter, struct cfg_vect *lines);
void config_write_access_korvi(struct cli_ctx *ctx, struct filter *filter);
void config_write_access_korvi_ext(struct cli_ctx *ctx, struct filter *filter);

#ifdef __cplusplus
}
#endif

#endif
