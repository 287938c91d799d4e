/* Korvi access-list entries: prefix entries (a permit or deny for one
 * prefix, optionally exact) and korvi-extended packet rules with
 * addresses, ports and options, for IPv4 and IPv6, and the workers that
 * add and remove them. The commands are in access_list_korvi_cli.h, the
 * text in access_list_conf.h. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_KORVI_H
#define KORVI_LIB_POLICY_ACCESS_LIST_KORVI_H

#include <stdint.h>

#include "lib/policy/access_list.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

int filter_korvi_ext_add(struct lib_globals *lg, uint32_t vr_id, uint16_t afi, const char *name,
                         int type, const struct filter_korvi_ext_rule *rule);
int filter_korvi_ext_del(struct lib_globals *lg, uint32_t vr_id, uint16_t afi, const char *name,
                         int type, const struct filter_korvi_ext_rule *rule);
int filter_set_korvi(struct kva_vr *vr, const char *name, int type, uint16_t afi,
                     const char *prefix_str, int exact, int set);

#ifdef __cplusplus
}
#endif

#endif
