/* Prefix lists: three masters (IPv4, IPv6, outbound route filters) in every
 * virtual router. */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_H
#define KORVI_LIB_POLICY_PREFIX_LIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct prefix_list;

typedef void (*prefix_list_hook_fn)(void);

struct prefix_master {
    struct prefix_list *first;
    struct prefix_list *last;
    int32_t seqnum;
    struct prefix_list *recent;
    prefix_list_hook_fn add_hook;
    prefix_list_hook_fn delete_hook;
};

int prefix_list_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
