// Placeholder bodies.
#include "lib/policy/route_map.h"
struct route_map_rule_cmd route_map_interface_cmd = {};
struct route_map_rule_cmd route_map_metric_cmd = {};
struct route_map_rule_cmd route_map_ip_addr_cmd = {};
struct route_map_rule_cmd route_map_ip_addr_plist_cmd = {};
struct route_map_rule_cmd route_map_ip_nexthop_cmd = {};
struct route_map_rule_cmd route_map_ip_peer_cmd = {};
struct route_map_rule_cmd route_map_ipv6_peer_cmd = {};
struct route_map_rule_cmd route_map_ip_nexthop_plist_cmd = {};
struct route_map_rule_cmd route_map_ip_nexthop_peer_address_cmd = {};
struct route_map_rule_cmd route_map_ipv6_addr_cmd = {};
struct route_map_rule_cmd route_map_ipv6_addr_plist_cmd = {};
struct route_map_rule_cmd route_map_ipv6_nexthop_cmd = {};
struct route_map_rule_cmd route_map_ipv6_nexthop_plist_cmd = {};
struct route_map_rule_cmd route_map_ipv6_nexthop_local_cmd = {};
struct route_map_rule_cmd route_map_vpnv4_nexthop_cmd = {};
struct route_map_rule_cmd route_map_tag_cmd = {};
struct route_map_rule_cmd route_map_route_type_cmd = {};
struct route_map_rule_cmd route_map_metric_type_cmd = {};
struct route_map_rule_cmd route_map_level_cmd = {};
struct route_map_rule_cmd route_map_as_path_cmd = {};
struct route_map_rule_cmd route_map_origin_cmd = {};
struct route_map_rule_cmd route_map_community_cmd = {};
struct route_map_rule_cmd route_map_ecommunity_cmd = {};
struct route_map_rule_cmd route_map_as_path_prepend_cmd = {};
struct route_map_rule_cmd route_map_as_path_prepend_last_as_cmd = {};
struct route_map_rule_cmd route_map_as_path_tag_cmd = {};
struct route_map_rule_cmd route_map_local_preference_cmd = {};
struct route_map_rule_cmd route_map_weight_cmd = {};
struct route_map_rule_cmd route_map_atomic_aggregate_cmd = {};
struct route_map_rule_cmd route_map_aggregator_as_cmd = {};
struct route_map_rule_cmd route_map_originator_id_cmd = {};
struct route_map_rule_cmd route_map_community_delete_cmd = {};
struct route_map_rule_cmd route_map_extcommunity_rt_cmd = {};
struct route_map_rule_cmd route_map_extcommunity_soo_cmd = {};
struct route_map_rule_cmd route_map_dampening_cmd = {};
void route_map_init(struct kva_vr *) {}
void route_map_finish(struct kva_vr *) {}
void route_map_install_match_default(struct kva_vr *, struct route_map_rule_cmd *) {}
void route_map_install_set_default(struct kva_vr *, struct route_map_rule_cmd *) {}
int route_map_install_match(struct kva_vr *, struct route_map_rule_cmd *) {
    return 0;
}
int route_map_install_set(struct kva_vr *, struct route_map_rule_cmd *) {
    return 0;
}
struct route_map_rule_cmd *route_map_lookup_match(struct kva_vr *, const char *) {
    return nullptr;
}
struct route_map_rule_cmd *route_map_lookup_set(struct kva_vr *, const char *) {
    return nullptr;
}
struct route_map *route_map_lookup_by_name(struct kva_vr *, const char *) {
    return nullptr;
}
struct route_map *route_map_get(struct kva_vr *, const char *) {
    return nullptr;
}
int route_map_empty(struct route_map *) {
    return 0;
}
void route_map_delete(struct kva_vr *, struct route_map *) {}
struct route_map_index *route_map_index_lookup(struct route_map *, int, int32_t) {
    return nullptr;
}
struct route_map_index *route_map_index_add(struct kva_vr *, struct route_map *, int, int32_t) {
    return nullptr;
}
void route_map_index_modify(struct kva_vr *, struct route_map_index *, int, int) {}
struct route_map_index *route_map_index_get(struct kva_vr *, struct route_map *, int, int32_t) {
    return nullptr;
}
struct route_map_index *route_map_index_install(struct kva_vr *, const char *, int, int32_t) {
    return nullptr;
}
void route_map_index_delete(struct kva_vr *, struct route_map_index *, int) {}
int route_map_uninstall(struct kva_vr *, const char *) {
    return 0;
}
int route_map_index_uninstall(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
struct route_map_match_type_list *route_map_match_type_list_lookup(struct route_map_index *,
                                                                   const char *) {
    return nullptr;
}
struct route_map_match_type_list *route_map_match_type_list_get(struct kva_vr *,
                                                                struct route_map_index *,
                                                                const char *) {
    return nullptr;
}
int route_map_match_type_slot_get(struct route_map_index *, const char *) {
    return 0;
}
void route_map_match_type_list_free(struct route_map_index *) {}
struct route_map_rule_cmd *route_map_set_rule_lookup(struct route_map_index *, const char *) {
    return nullptr;
}
void route_map_rule_delete(struct route_map_rule_list *, struct route_map_rule *) {}
int rulecmp(const char *, const char *) {
    return 0;
}
int route_map_apply_index(struct route_map_index *, const struct prefix *, void *) {
    return 0;
}
int route_map_apply(struct route_map *, const struct prefix *, void *) {
    return 0;
}
void route_map_add_hook(struct kva_vr *, route_map_hook_fn) {}
void route_map_delete_hook(struct kva_vr *, route_map_hook_fn) {}
void route_map_event_hook(struct kva_vr *, route_map_event_hook_fn) {}
int route_map_code_map6(uint32_t) {
    return 0;
}
int route_map_code_map3(uint32_t) {
    return 0;
}
