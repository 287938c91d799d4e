/* Access lists: one master per family in every virtual router. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_H
#define KORVI_LIB_POLICY_ACCESS_LIST_H

#include <stdint.h>

#include "lib/core/policy_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;

void access_list_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
