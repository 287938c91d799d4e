/*
 * Thin wrappers that turn each configuration call into one call of a shared worker. The numbered
 * IP, MAC and ethertype calls go to filter_set_common and the korvi prefix calls go to
 * filter_set_korvi. Set and unset differ only in the last flag: 1 adds and 0 removes. Standard and
 * extended differ in the extended flag and in whether a destination, protocol and ports are
 * passed. No call keeps state, and the worker's result is returned as is. The one exception is
 * mac_acl_extended_set, which rejects an ethertype above 65535 before any worker runs.
 */
#include "lib/policy/access_list_api.h"

#include "lib/policy/access_list_korvi.h"
#include "lib/policy/policy_result.h"

extern "C" {

int access_list_standard_set(struct kva_vr *vr, const char *name, int type, const char *addr,
                             const char *wildcard) {
    // A standard entry has only a source: no destination strings, protocol FILTER_PROTO_ANY (256),
    // every port operator and bound 0, and extended 0.
    return filter_set_common(vr, name, type, addr, wildcard, nullptr, nullptr, FILTER_PROTO_ANY, 0,
                             0, 0, 0, 0, 0, ACL_TYPE_IP, 0, 1);
}

int access_list_standard_unset(struct kva_vr *vr, const char *name, int type, const char *addr,
                               const char *wildcard) {
    return filter_set_common(vr, name, type, addr, wildcard, nullptr, nullptr, FILTER_PROTO_ANY, 0,
                             0, 0, 0, 0, 0, ACL_TYPE_IP, 0, 0);
}

int access_list_extended_set(struct kva_vr *vr, const char *name, int type, const char *src,
                             const char *src_wildcard, const char *dst, const char *dst_wildcard,
                             uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                             uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi) {
    // Same worker with extended 1, so destination, protocol and both port clauses are passed
    // through as given.
    return filter_set_common(vr, name, type, src, src_wildcard, dst, dst_wildcard, protocol, src_op,
                             src_lo, src_hi, dst_op, dst_lo, dst_hi, ACL_TYPE_IP, 1, 1);
}

int access_list_extended_unset(struct kva_vr *vr, const char *name, int type, const char *src,
                               const char *src_wildcard, const char *dst, const char *dst_wildcard,
                               uint32_t protocol, uint8_t src_op, uint16_t src_lo, uint16_t src_hi,
                               uint8_t dst_op, uint16_t dst_lo, uint16_t dst_hi) {
    return filter_set_common(vr, name, type, src, src_wildcard, dst, dst_wildcard, protocol, src_op,
                             src_lo, src_hi, dst_op, dst_lo, dst_hi, ACL_TYPE_IP, 1, 0);
}

int mac_acl_extended_set(struct kva_vr *vr, const char *name, int type, const char *src_mac,
                         const char *src_mask, const char *dst_mac, const char *dst_mask,
                         int extended, int set, int acl_type, uint32_t ethertype) {
    // The ethertype travels in the worker's 32-bit protocol argument, so its 16-bit range is
    // checked here. For example, 0x10000 returns POLICY_ERR_INVALID_VALUE and the worker is never
    // reached.
    if (ethertype > 65535u) {
        return POLICY_ERR_INVALID_VALUE;
    }
    return filter_set_common(vr, name, type, src_mac, src_mask, dst_mac, dst_mask, ethertype, 0, 0,
                             0, 0, 0, 0, acl_type, extended, set);
}

int access_list_korvi_set(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                          const char *prefix) {
    // The two flags after the prefix are exact (0 here, 1 in the exact variants) and set (1 adds,
    // 0 removes).
    return filter_set_korvi(vr, name, type, afi, prefix, 0, 1);
}

int access_list_korvi_unset(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                            const char *prefix) {
    return filter_set_korvi(vr, name, type, afi, prefix, 0, 0);
}

int access_list_korvi_exact_set(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                                const char *prefix) {
    return filter_set_korvi(vr, name, type, afi, prefix, 1, 1);
}

int access_list_korvi_exact_unset(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                                  const char *prefix) {
    return filter_set_korvi(vr, name, type, afi, prefix, 1, 0);
}

}  // extern "C"
