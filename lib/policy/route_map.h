/* Route maps: one master in every virtual router. */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_H
#define KORVI_LIB_POLICY_ROUTE_MAP_H

#include <stdint.h>

#include "lib/core/policy_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;

void route_map_init(struct kva_vr *vr);
void route_map_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
