/* Prefix lists: three masters (IPv4, IPv6, outbound route filters) in every
 * virtual router. */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_H
#define KORVI_LIB_POLICY_PREFIX_LIST_H

#include <stdint.h>

#include "lib/core/policy_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;

int prefix_list_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
