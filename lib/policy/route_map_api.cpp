// Placeholder bodies.
#include "lib/policy/route_map_api.h"
int route_map_index_set(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_index_unset(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_unset(struct kva_vr *, const char *) {
    return 0;
}
int route_map_strlen_chk(const char *, int) {
    return 0;
}
int route_map_index_on_match_next_set(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_index_on_match_goto_set(struct kva_vr *, const char *, int, int32_t, int32_t) {
    return 0;
}
int route_map_index_on_match_unset(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_index_continue_set(struct kva_vr *, const char *, int, int32_t, int32_t) {
    return 0;
}
int route_map_index_continue_unset(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_index_call_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_index_call_unset(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_match_interface_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_interface_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_metric_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_metric_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ip_address_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ip_address_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ip_address_prefix_list_set(struct kva_vr *, const char *, int, int32_t,
                                               const char *) {
    return 0;
}
int route_map_match_ip_address_prefix_list_unset(struct kva_vr *, const char *, int, int32_t,
                                                 const char *) {
    return 0;
}
int route_map_match_ip_peer_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ip_peer_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ipv6_peer_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ipv6_peer_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ip_nexthop_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ip_nexthop_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ip_nexthop_prefix_list_set(struct kva_vr *, const char *, int, int32_t,
                                               const char *) {
    return 0;
}
int route_map_match_ip_nexthop_prefix_list_unset(struct kva_vr *, const char *, int, int32_t,
                                                 const char *) {
    return 0;
}
int route_map_match_mac_list_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_mac_list_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ipv6_address_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ipv6_address_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ipv6_address_prefix_list_set(struct kva_vr *, const char *, int, int32_t,
                                                 const char *) {
    return 0;
}
int route_map_match_ipv6_address_prefix_list_unset(struct kva_vr *, const char *, int, int32_t,
                                                   const char *) {
    return 0;
}
int route_map_match_ipv6_nexthop_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ipv6_nexthop_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ipv6_nexthop_prefix_list_set(struct kva_vr *, const char *, int, int32_t,
                                                 const char *) {
    return 0;
}
int route_map_match_ipv6_nexthop_prefix_list_unset(struct kva_vr *, const char *, int, int32_t,
                                                   const char *) {
    return 0;
}
int route_map_match_tag_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_tag_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_route_type_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_route_type_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_as_path_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_as_path_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_origin_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_origin_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_community_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_community_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ecommunity_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_ecommunity_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_match_vlan_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_metric_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_metric_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ip_peer_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ip_peer_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ipv6_peer_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ipv6_peer_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ipv6_nexthop_local_set(struct kva_vr *, const char *, int, int32_t,
                                         const char *) {
    return 0;
}
int route_map_set_ipv6_nexthop_local_unset(struct kva_vr *, const char *, int, int32_t,
                                           const char *) {
    return 0;
}
int route_map_set_vpnv4_nexthop_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_vpnv4_nexthop_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_tag_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_tag_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_metric_type_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_metric_type_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_level_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_level_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_as_path_prepend_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_as_path_prepend_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_as_path_prepend_last_as_set(struct kva_vr *, const char *, int, int32_t,
                                              const char *) {
    return 0;
}
int route_map_set_as_path_prepend_last_as_unset(struct kva_vr *, const char *, int, int32_t,
                                                const char *) {
    return 0;
}
int route_map_set_origin_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_origin_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_local_preference_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_local_preference_unset(struct kva_vr *, const char *, int, int32_t,
                                         const char *) {
    return 0;
}
int route_map_set_weight_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_weight_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_aggregator_as_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_aggregator_as_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_originator_id_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_originator_id_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ext_community_rt_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ext_community_rt_unset(struct kva_vr *, const char *, int, int32_t,
                                         const char *) {
    return 0;
}
int route_map_set_ext_community_soo_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ext_community_soo_unset(struct kva_vr *, const char *, int, int32_t,
                                          const char *) {
    return 0;
}
int route_map_set_dampening_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_dampening_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_ip_nexthop_peer_address_set(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_set_ip_nexthop_peer_address_unset(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_set_as_path_tag_set(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_set_as_path_tag_unset(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_set_atomic_aggregate_set(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_set_atomic_aggregate_unset(struct kva_vr *, const char *, int, int32_t) {
    return 0;
}
int route_map_set_ip_nexthop_set(struct kva_vr *, const char *, int, int32_t, char **, uint16_t,
                                 uint32_t, uint8_t) {
    return 0;
}
int route_map_set_ip_nexthop_unset(struct kva_vr *, const char *, int, int32_t, char **, uint16_t,
                                   uint32_t) {
    return 0;
}
int route_map_set_ip_default_nexthop_set(struct kva_vr *, const char *, int, int32_t, char **,
                                         uint16_t, uint32_t, uint8_t) {
    return 0;
}
int route_map_set_ip_default_nexthop_unset(struct kva_vr *, const char *, int, int32_t, char **,
                                           uint16_t, uint32_t) {
    return 0;
}
int route_map_set_ipv6_nexthop_set(struct kva_vr *, const char *, int, int32_t, char **, uint16_t,
                                   uint8_t) {
    return 0;
}
int route_map_set_ipv6_nexthop_unset(struct kva_vr *, const char *, int, int32_t, char **,
                                     uint16_t) {
    return 0;
}
int route_map_set_ipv6_default_nexthop_set(struct kva_vr *, const char *, int, int32_t, char **,
                                           uint16_t, uint8_t) {
    return 0;
}
int route_map_set_ipv6_default_nexthop_unset(struct kva_vr *, const char *, int, int32_t, char **,
                                             uint16_t) {
    return 0;
}
int route_map_set_interface_set(struct kva_vr *, const char *, int, int32_t, char **, uint16_t,
                                uint32_t, uint8_t) {
    return 0;
}
int route_map_set_interface_unset(struct kva_vr *, const char *, int, int32_t, char **, uint16_t,
                                  uint32_t) {
    return 0;
}
int route_map_set_community_delete_set(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
int route_map_set_community_delete_unset(struct kva_vr *, const char *, int, int32_t,
                                         const char *) {
    return 0;
}
int route_map_set_community_set(struct kva_vr *, const char *, int, int32_t, const char *, int) {
    return 0;
}
int route_map_set_community_unset(struct kva_vr *, const char *, int, int32_t, const char *) {
    return 0;
}
