/* SNMP support: the subtree list and the per-virtual-router community. */
#ifndef KORVI_LIB_SNMP_SNMP_H
#define KORVI_LIB_SNMP_SNMP_H

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;

int snmp_make_tree(struct lib_globals *lg);
void snmp_community_init(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
