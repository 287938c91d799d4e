/* Access-list configuration calls through which daemons and command
 * handlers change lists, the configuration text of the three families,
 * and the show printer of one list. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_API_H
#define KORVI_LIB_POLICY_ACCESS_LIST_API_H

#include <stdint.h>

#include "lib/cli/cli.h"
#include "lib/policy/access_list.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cfg_vect;

/* Configuration-writer slots. */
#define ACCESS_LIST_CONFIG_SLOT_IPV4 57
#define ACCESS_LIST_CONFIG_SLOT_IPV6 60
#define ACCESS_LIST_CONFIG_SLOT_ARP 193

/* Configuration calls: 0 or a policy result code. */
int access_list_standard_set(struct kva_vr *vr, const char *name, int type, const char *addr,
                             const char *wildcard);
int access_list_standard_unset(struct kva_vr *vr, const char *name, int type, const char *addr,
                               const char *wildcard);
int access_list_extended_set(struct kva_vr *vr, const char *name, int type, const char *src,
                             const char *src_wildcard, const char *dst, const char *dst_wildcard,
                             uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                             uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi);
int access_list_extended_unset(struct kva_vr *vr, const char *name, int type, const char *src,
                               const char *src_wildcard, const char *dst, const char *dst_wildcard,
                               uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                               uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi);
int mac_acl_extended_set(struct kva_vr *vr, const char *name, int type, const char *src_mac,
                         const char *src_mask, const char *dst_mac, const char *dst_mask,
                         int extended, int set, int acl_type, uint32_t ethertype);
int access_list_korvi_set(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                          const char *prefix);
int access_list_korvi_unset(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                            const char *prefix);
int access_list_korvi_exact_set(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                                const char *prefix);
int access_list_korvi_exact_unset(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                                  const char *prefix);

/* Configuration text. The selector is an ACL type or ACL_TYPE_ALL. */
int config_encode_access(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines, int selector);
int config_encode_access_max(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines);
int config_encode_access_ipv4(struct kva_vr *vr, struct cfg_vect *lines, int selector);
int config_encode_access_ipv6(struct kva_vr *vr, struct cfg_vect *lines);
int config_encode_access_arp(struct kva_vr *vr, struct cfg_vect *lines);
int config_write_access_ipv4(struct cli_ctx *ctx);
int config_write_access_ipv6(struct cli_ctx *ctx);
int config_write_access_arp(struct cli_ctx *ctx);
void config_encode_access_common(struct filter *filter, struct cfg_vect *lines);
void config_write_access_common(struct cli_ctx *ctx, struct filter *filter);

/* Show. Counters: one per printed entry, NULL for none. */
const char *get_filter_type_str(struct filter *filter);
int access_list_show_entries(struct cli_ctx *ctx, struct access_list *acl, uint16_t afi,
                             int selector, uint64_t *counters);

#ifdef __cplusplus
}
#endif

#endif
