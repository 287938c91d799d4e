// Placeholder bodies.
#include "lib/policy/route_map_rule.h"
int route_map_match_set(struct kva_vr *, const char *, int, int32_t, const char *, const char *) {
    return 0;
}
int route_map_match_set_replace(struct kva_vr *, const char *, int, int32_t, const char *,
                                char **) {
    return 0;
}
int route_map_bitmap_match_set(struct kva_vr *, const char *, int, int32_t, const char *,
                               const char *) {
    return 0;
}
int route_map_match_unset(struct kva_vr *, const char *, int, int32_t, const char *, const char *) {
    return 0;
}
int route_map_match_unset_first(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
void route_map_match_delete(struct kva_vr *, struct route_map_match_type_list *,
                            struct route_map_rule *, struct route_map_rule_cmd *,
                            struct route_map_index *) {}
int route_map_set_set(struct kva_vr *, const char *, int, int32_t, const char *, const char *,
                      uint8_t) {
    return 0;
}
int route_map_set_unset(struct kva_vr *, const char *, int, int32_t, const char *, const char *) {
    return 0;
}
int route_map_set_set_nexthop(struct kva_vr *, const char *, int, int32_t, const char *, char **,
                              uint16_t, uint32_t, uint8_t) {
    return 0;
}
int route_map_set_set_def_nexthop(struct kva_vr *, const char *, int, int32_t, const char *,
                                  char **, uint16_t, uint32_t, uint8_t, uint16_t) {
    return 0;
}
int route_map_set_unset_nexthop(struct kva_vr *, const char *, int, int32_t, const char *,
                                char **) {
    return 0;
}
int route_map_set_unset_def_nexthop(struct kva_vr *, const char *, int, int32_t, const char *,
                                    char **) {
    return 0;
}
int route_map_set_set_interface(struct kva_vr *, const char *, int, int32_t, const char *, char **,
                                uint16_t, uint32_t, uint8_t) {
    return 0;
}
int route_map_set_unset_interface(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
