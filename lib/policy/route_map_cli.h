/* Route-map commands: "route-map" enters the route-map mode (63) for one
 * entry, "no route-map" removes maps and entries, and the match and set
 * commands of that mode change the entry through the configuration calls;
 * and the per-family installers that put them into a daemon's command
 * tree: the management module installs the mode-63 commands for the
 * daemons of PM_RMAP, any other daemon for itself. Hidden forms read back
 * what the configuration calls keep and no visible form takes: next-hop
 * lists, interface rules by name, default next-hop lists, the last-as
 * prepend, and the clauses whose rule commands only daemons install
 * ("match mac-list", "match vlan", "set ip peer", "set ipv6 peer"). */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_CLI_H
#define KORVI_LIB_POLICY_ROUTE_MAP_CLI_H

#include <stdint.h>

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct lib_globals;

/* The entry that a session in the route-map mode edits, as the session's
 * object pair names it: its map name and preference, and the type it had
 * when the session entered it. Nothing here points into the map, so a
 * line of another session may delete the map or the entry meanwhile.
 * Returns 0 when the pair names no route-map entry (the session did not
 * enter the mode through "route-map"). */
int route_map_cli_entry(const struct cli_ctx *ctx, const char **name, int *type, int32_t *pref);

/* Installers, one per routing family, and all of them in the order
 * default, ipv4, ipv6, vpnv4, ospf, isis, bgp, rip. */
void route_map_init_default(struct lib_globals *lg);
void route_map_init_ipv4(struct lib_globals *lg);
void route_map_init_ipv6(struct lib_globals *lg);
void route_map_init_vpnv4(struct lib_globals *lg);
void route_map_init_ospf(struct lib_globals *lg);
void route_map_init_bgp(struct lib_globals *lg);
void route_map_init_isis(struct lib_globals *lg);
void route_map_init_rip(struct lib_globals *lg);
void route_map_cli_init(struct lib_globals *lg);

/* Map and entry commands (mode 5). */
extern struct cli_element route_map_cmd;
extern struct cli_element no_route_map_cmd;

/* Match commands. */
extern struct cli_element match_interface_cmd;
extern struct cli_element no_match_interface_cmd;
extern struct cli_element match_metric_cmd;
extern struct cli_element no_match_metric_cmd;
extern struct cli_element match_ip_addr_cmd;
extern struct cli_element no_match_ip_addr_cmd;
extern struct cli_element match_ip_addr_plist_cmd;
extern struct cli_element no_match_ip_addr_plist_cmd;
extern struct cli_element match_ip_peer_cmd;
extern struct cli_element no_match_ip_peer_cmd;
extern struct cli_element match_ipv6_peer_cmd;
extern struct cli_element no_match_ipv6_peer_cmd;
extern struct cli_element match_ip_nexthop_cmd;
extern struct cli_element no_match_ip_nexthop_cmd;
extern struct cli_element match_ip_nexthop_plist_cmd;
extern struct cli_element no_match_ip_nexthop_plist_cmd;
extern struct cli_element match_ipv6_addr_cmd;
extern struct cli_element no_match_ipv6_addr_cmd;
extern struct cli_element match_ipv6_addr_plist_cmd;
extern struct cli_element no_match_ipv6_addr_plist_cmd;
extern struct cli_element match_ipv6_nexthop_cmd;
extern struct cli_element no_match_ipv6_nexthop_cmd;
extern struct cli_element match_ipv6_nexthop_plist_cmd;
extern struct cli_element no_match_ipv6_nexthop_plist_cmd;
extern struct cli_element match_tag_cmd;
extern struct cli_element no_match_tag_cmd;
extern struct cli_element match_route_type_cmd;
extern struct cli_element no_match_route_type_cmd;
extern struct cli_element match_aspath_cmd;
extern struct cli_element no_match_aspath_cmd;
extern struct cli_element match_origin_cmd;
extern struct cli_element no_match_origin_cmd;
extern struct cli_element match_community_cmd;
extern struct cli_element no_match_community_cmd;
extern struct cli_element match_ecommunity_cmd;
extern struct cli_element no_match_ecommunity_cmd;

/* Set commands. */
extern struct cli_element set_metric_cmd;
extern struct cli_element no_set_metric_cmd;
extern struct cli_element set_interface_cmd;
extern struct cli_element no_set_interface_cmd;
extern struct cli_element set_ip_nexthop_list_cmd;
extern struct cli_element no_set_ip_nexthop_list_cmd;
extern struct cli_element set_ip_nexthop_peer_address_cmd;
extern struct cli_element no_set_ip_nexthop_peer_address_cmd;
extern struct cli_element set_ipv6_nexthop_cmd;
extern struct cli_element set_ipv6_nexthop_global_cmd;
extern struct cli_element no_set_ipv6_nexthop_cmd;
extern struct cli_element no_set_ipv6_nexthop_global_cmd;
extern struct cli_element set_ipv6_nexthop_local_cmd;
extern struct cli_element no_set_ipv6_nexthop_local_cmd;
extern struct cli_element set_vpnv4_nexthop_cmd;
extern struct cli_element no_set_vpnv4_nexthop_cmd;
extern struct cli_element set_tag_cmd;
extern struct cli_element no_set_tag_cmd;
extern struct cli_element set_metric_type_ospf_cmd;
extern struct cli_element no_set_metric_type_ospf_cmd;
extern struct cli_element set_metric_type_old_ospf_cmd;
extern struct cli_element no_set_metric_type_old_ospf_cmd;
extern struct cli_element set_metric_type_isis_cmd;
extern struct cli_element no_set_metric_type_isis_cmd;
extern struct cli_element set_level_cmd;
extern struct cli_element no_set_level_cmd;
extern struct cli_element set_as_path_prepend_cmd;
extern struct cli_element no_set_as_path_prepend_cmd;
extern struct cli_element set_as_path_tag_cmd;
extern struct cli_element no_set_as_path_tag_cmd;
extern struct cli_element set_origin_cmd;
extern struct cli_element no_set_origin_cmd;
extern struct cli_element set_local_preference_cmd;
extern struct cli_element no_set_local_preference_cmd;
extern struct cli_element set_weight_cmd;
extern struct cli_element no_set_weight_cmd;
extern struct cli_element set_atomic_aggregate_cmd;
extern struct cli_element no_set_atomic_aggregate_cmd;
extern struct cli_element set_aggregator_as_cmd;
extern struct cli_element no_set_aggregator_as_cmd;
extern struct cli_element set_originator_id_cmd;
extern struct cli_element no_set_originator_id_cmd;
extern struct cli_element set_community_delete_cmd;
extern struct cli_element no_set_community_delete_cmd;
extern struct cli_element set_community_cmd;
extern struct cli_element set_community_add_cmd;
extern struct cli_element set_community_none_cmd;
extern struct cli_element no_set_community_cmd;
extern struct cli_element no_set_community_add_cmd;
extern struct cli_element no_set_community_none_cmd;
extern struct cli_element set_community_additive_cmd;
extern struct cli_element no_set_community_additive_cmd;
extern struct cli_element set_extcommunity_rt_cmd;
extern struct cli_element no_set_extcommunity_rt_cmd;
extern struct cli_element set_extcommunity_soo_cmd;
extern struct cli_element no_set_extcommunity_soo_cmd;
extern struct cli_element set_dampening_cmd;
extern struct cli_element set_dampening2_cmd;
extern struct cli_element no_set_dampening_cmd;
extern struct cli_element no_set_dampening2_cmd;

/* What a permit entry does after it matched: go on with the next or a
 * later entry, or apply another map. */
extern struct cli_element rmap_on_match_next_cmd;
extern struct cli_element rmap_on_match_goto_cmd;
extern struct cli_element no_rmap_on_match_cmd;
extern struct cli_element rmap_continue_cmd;
extern struct cli_element no_rmap_continue_cmd;
extern struct cli_element rmap_call_cmd;
extern struct cli_element no_rmap_call_cmd;

#ifdef __cplusplus
}
#endif

#endif
