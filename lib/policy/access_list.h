/* Access lists: one master per family in every virtual router. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_H
#define KORVI_LIB_POLICY_ACCESS_LIST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct access_list;
struct filter;

#define ACCESS_MASTER_HOOK_MAX 7

typedef int (*access_master_hook_fn)(struct kva_vr *vr, struct access_list *acl,
                                     struct filter *filter);

struct access_list_chain {
    struct access_list *head;
    struct access_list *tail;
};

struct access_master {
    uint16_t afi;
    struct access_list_chain num;
    struct access_list_chain str;
    access_master_hook_fn hooks[ACCESS_MASTER_HOOK_MAX];
    uint32_t max;
};

void access_list_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
