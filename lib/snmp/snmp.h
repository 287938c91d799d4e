/* SNMP support: the subtree list and the per-virtual-router community. */
#ifndef KORVI_LIB_SNMP_SNMP_H
#define KORVI_LIB_SNMP_SNMP_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;

#define MTYPE_SMUX_SUBTREE 28

int snmp_make_tree(struct lib_globals *lg);
void snmp_community_init(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
