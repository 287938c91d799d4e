// Stand-in until route maps land: no command tables.
#include "lib/policy/route_map.h"

void route_map_init(struct kva_vr *) {}

void route_map_finish(struct kva_vr *) {}
