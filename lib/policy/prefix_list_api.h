/* The prefix-list configuration calls: what the commands, and the routing
 * daemons directly, use to add and remove entries, whole lists,
 * descriptions and the sequence-number setting. Each returns 0 or a
 * policy result code (lib/policy/policy_result.h); afi is 1 (IPv4) or 2
 * (IPv6), and a number of 0 means not given. */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_API_H
#define KORVI_LIB_POLICY_PREFIX_LIST_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;

/* type: 1 deny, 2 permit. A prefix text that is a leading part of "any"
 * stands for every prefix of the family. */
int prefix_list_entry_set(struct kva_vr *vr, uint16_t afi, const char *name, uint32_t seq, int type,
                          const char *prefix_str, uint32_t ge, uint32_t le, uint32_t eq);
int prefix_list_entry_unset(struct kva_vr *vr, uint16_t afi, const char *name, uint32_t seq,
                            int type, const char *prefix_str, uint32_t ge, uint32_t le,
                            uint32_t eq);
int prefix_list_unset(struct kva_vr *vr, uint16_t afi, const char *name);
int prefix_list_sequence_number_set(struct kva_vr *vr, uint16_t afi);
int prefix_list_sequence_number_unset(struct kva_vr *vr, uint16_t afi);
int prefix_list_description_set(struct kva_vr *vr, uint16_t afi, const char *name,
                                const char *text);
int prefix_list_description_unset(struct kva_vr *vr, uint16_t afi, const char *name);

#ifdef __cplusplus
}
#endif

#endif
