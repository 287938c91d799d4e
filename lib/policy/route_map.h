/* Route maps: one master in every virtual router. */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_H
#define KORVI_LIB_POLICY_ROUTE_MAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct vector;
struct route_map;

struct route_map_master {
    struct vector *match_cmds;
    struct vector *set_cmds;
    struct route_map *first;
    struct route_map *last;
    void (*add_hook)(struct kva_vr *vr, const char *name);
    void (*delete_hook)(struct kva_vr *vr, const char *name);
    void (*event_hook)(struct kva_vr *vr, int event, const char *name);
};

void route_map_init(struct kva_vr *vr);
void route_map_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
