/* Access-list configuration calls through which daemons and command
 * handlers change lists. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_API_H
#define KORVI_LIB_POLICY_ACCESS_LIST_API_H

#include <stdint.h>

#include "lib/policy/access_list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Configuration calls: 0 or a policy result code. */
int access_list_standard_set(struct kva_vr *vr, const char *name, int type, const char *addr,
                             const char *wildcard);
/* Takes the same arguments as access_list_standard_set. It differs only in asking the shared
   worker to remove rather than add. */
int access_list_standard_unset(struct kva_vr *vr, const char *name, int type, const char *addr,
                               const char *wildcard);
/* Extended entries add a destination and its wildcard, a protocol (FILTER_PROTO_ANY, 256, for any)
   and a FILTER_OP_* operator with low and high port bounds for each side. */
int access_list_extended_set(struct kva_vr *vr, const char *name, int type, const char *src,
                             const char *src_wildcard, const char *dst, const char *dst_wildcard,
                             uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                             uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi);
int access_list_extended_unset(struct kva_vr *vr, const char *name, int type, const char *src,
                               const char *src_wildcard, const char *dst, const char *dst_wildcard,
                               uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                               uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi);
/* One call serves both set and unset through set, and both MAC and ethertype entries through
   acl_type. An ethertype above 65535 is rejected with POLICY_ERR_INVALID_VALUE. */
int mac_acl_extended_set(struct kva_vr *vr, const char *name, int type, const char *src_mac,
                         const char *src_mask, const char *dst_mac, const char *dst_mask,
                         int extended, int set, int acl_type, uint32_t ethertype);
int access_list_korvi_set(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                          const char *prefix);
int access_list_korvi_unset(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                            const char *prefix);
/* The exact-match forms pass exact 1 to the korvi worker; otherwise they take the same arguments
   as the plain korvi calls. */
int access_list_korvi_exact_set(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                                const char *prefix);
int access_list_korvi_exact_unset(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                                  const char *prefix);

#ifdef __cplusplus
}
#endif

#endif
