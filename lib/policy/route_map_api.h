/* The route-map configuration calls: creating and removing entries and
 * maps, one set and one unset call per match or set clause, and what an
 * entry does after it matched (go on, go to a later entry, call another
 * map). The commands call them, and so may the routing daemons. Each
 * returns 0 or a policy result code (lib/policy/policy_result.h). Entries
 * are named by map name, type (RMAP_PERMIT or RMAP_DENY) and preference.
 *
 * What a call keeps is written to the configuration text in a form the
 * commands read back and remove, so it survives a restart from the saved
 * configuration: a set call refuses, before it looks at the map, an
 * argument the commands would not read back as it is given
 * (POLICY_ERR_BAD_ARGUMENT; POLICY_ERR_INVALID_VALUE for "match
 * interface"). Texts are the commands' words joined with single blanks,
 * keywords spelt as the commands spell them ("type-1", "local-AS"). */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_API_H
#define KORVI_LIB_POLICY_ROUTE_MAP_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;

/* Longest map name the commands take. */
#define RMAP_NAME_MAX 63

/* A "match interface" request that the management module keeps on a
 * global interface not yet in the virtual router (memory type
 * MTYPE_ROUTE_MAP_PENDING; the name MTYPE_ROUTE_MAP_NAME). One record per
 * map, type and preference. */
struct route_map_if_pending {
    char *name;
    int32_t pref;
    int32_t type;
};

/* Entries and maps. A name longer than RMAP_NAME_MAX gives
 * POLICY_ERR_STRING_LENGTH, as "route-map" does. */
int route_map_index_set(struct kva_vr *vr, const char *name, int type, int32_t pref);
int route_map_index_unset(struct kva_vr *vr, const char *name, int type, int32_t pref);
int route_map_unset(struct kva_vr *vr, const char *name);
/* POLICY_ERR_STRING_LENGTH when the text is longer than max, else 0. */
int route_map_strlen_chk(const char *text, int max);

/* After a permit entry matched: go on with the next entry
 * (route_map_index_on_match_next_set), or with the first entry whose
 * preference is at least goto_pref, which must lie above the entry's own
 * (POLICY_ERR_INVALID_VALUE otherwise); unset returns to stopping there.
 * "continue" is the same setting: without a preference (0) it goes on with
 * the next entry, with one it goes to it. */
int route_map_index_on_match_next_set(struct kva_vr *vr, const char *name, int type, int32_t pref);
int route_map_index_on_match_goto_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                      int32_t goto_pref);
int route_map_index_on_match_unset(struct kva_vr *vr, const char *name, int type, int32_t pref);
int route_map_index_continue_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                 int32_t goto_pref);
int route_map_index_continue_unset(struct kva_vr *vr, const char *name, int type, int32_t pref);
/* After a permit entry's set rules, apply the named map (it need not exist
 * yet: a missing map denies); its deny denies the route. */
int route_map_index_call_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                             const char *callee);
int route_map_index_call_unset(struct kva_vr *vr, const char *name, int type, int32_t pref);

/* "match interface": an interface of the virtual router is matched by
 * name; otherwise POLICY_ERR_INVALID_VALUE, and the management module keeps
 * the request on the global interface of that name. A name that is not one
 * word of the text gives POLICY_ERR_INVALID_VALUE and is not kept. */
int route_map_match_interface_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *ifname);
int route_map_match_interface_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *ifname);

/* Match clauses: set and unset with the clause's argument text (NULL:
 * none; an unset without text removes every rule of the clause). */
int route_map_match_metric_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *arg);
int route_map_match_metric_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                 const char *arg);
int route_map_match_ip_address_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   const char *arg);
int route_map_match_ip_address_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                     const char *arg);
int route_map_match_ip_address_prefix_list_set(struct kva_vr *vr, const char *name, int type,
                                               int32_t pref, const char *arg);
int route_map_match_ip_address_prefix_list_unset(struct kva_vr *vr, const char *name, int type,
                                                 int32_t pref, const char *arg);
int route_map_match_ip_peer_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *arg);
int route_map_match_ip_peer_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg);
int route_map_match_ipv6_peer_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg);
int route_map_match_ipv6_peer_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *arg);
int route_map_match_ip_nexthop_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   const char *arg);
int route_map_match_ip_nexthop_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                     const char *arg);
int route_map_match_ip_nexthop_prefix_list_set(struct kva_vr *vr, const char *name, int type,
                                               int32_t pref, const char *arg);
int route_map_match_ip_nexthop_prefix_list_unset(struct kva_vr *vr, const char *name, int type,
                                                 int32_t pref, const char *arg);
int route_map_match_mac_list_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                 const char *arg);
int route_map_match_mac_list_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   const char *arg);
int route_map_match_ipv6_address_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                     const char *arg);
int route_map_match_ipv6_address_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                       const char *arg);
int route_map_match_ipv6_address_prefix_list_set(struct kva_vr *vr, const char *name, int type,
                                                 int32_t pref, const char *arg);
int route_map_match_ipv6_address_prefix_list_unset(struct kva_vr *vr, const char *name, int type,
                                                   int32_t pref, const char *arg);
int route_map_match_ipv6_nexthop_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                     const char *arg);
int route_map_match_ipv6_nexthop_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                       const char *arg);
int route_map_match_ipv6_nexthop_prefix_list_set(struct kva_vr *vr, const char *name, int type,
                                                 int32_t pref, const char *arg);
int route_map_match_ipv6_nexthop_prefix_list_unset(struct kva_vr *vr, const char *name, int type,
                                                   int32_t pref, const char *arg);
int route_map_match_tag_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                            const char *arg);
int route_map_match_tag_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                              const char *arg);
int route_map_match_route_type_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   const char *arg);
int route_map_match_route_type_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                     const char *arg);
int route_map_match_as_path_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *arg);
int route_map_match_as_path_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg);
int route_map_match_origin_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *arg);
int route_map_match_origin_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                 const char *arg);
int route_map_match_community_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg);
int route_map_match_community_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *arg);
int route_map_match_ecommunity_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   const char *arg);
int route_map_match_ecommunity_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                     const char *arg);
/* The first "vlan" rule stays as it is while there is one. */
int route_map_match_vlan_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                             const char *arg);
int route_map_match_vlan_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *arg);

/* Set clauses with an argument text. */
int route_map_set_metric_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                             const char *arg);
int route_map_set_metric_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *arg);
int route_map_set_ip_peer_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                              const char *arg);
int route_map_set_ip_peer_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *arg);
int route_map_set_ipv6_peer_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *arg);
int route_map_set_ipv6_peer_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg);
int route_map_set_ipv6_nexthop_local_set(struct kva_vr *vr, const char *name, int type,
                                         int32_t pref, const char *arg);
int route_map_set_ipv6_nexthop_local_unset(struct kva_vr *vr, const char *name, int type,
                                           int32_t pref, const char *arg);
int route_map_set_vpnv4_nexthop_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *arg);
int route_map_set_vpnv4_nexthop_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                      const char *arg);
int route_map_set_tag_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                          const char *arg);
int route_map_set_tag_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                            const char *arg);
int route_map_set_metric_type_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg);
int route_map_set_metric_type_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *arg);
int route_map_set_level_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                            const char *arg);
int route_map_set_level_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                              const char *arg);
int route_map_set_as_path_prepend_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                      const char *arg);
int route_map_set_as_path_prepend_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                        const char *arg);
int route_map_set_as_path_prepend_last_as_set(struct kva_vr *vr, const char *name, int type,
                                              int32_t pref, const char *arg);
int route_map_set_as_path_prepend_last_as_unset(struct kva_vr *vr, const char *name, int type,
                                                int32_t pref, const char *arg);
int route_map_set_origin_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                             const char *arg);
int route_map_set_origin_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *arg);
int route_map_set_local_preference_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                       const char *arg);
int route_map_set_local_preference_unset(struct kva_vr *vr, const char *name, int type,
                                         int32_t pref, const char *arg);
int route_map_set_weight_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                             const char *arg);
int route_map_set_weight_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *arg);
int route_map_set_aggregator_as_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *arg);
int route_map_set_aggregator_as_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                      const char *arg);
int route_map_set_originator_id_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *arg);
int route_map_set_originator_id_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                      const char *arg);
int route_map_set_ext_community_rt_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                       const char *arg);
int route_map_set_ext_community_rt_unset(struct kva_vr *vr, const char *name, int type,
                                         int32_t pref, const char *arg);
int route_map_set_ext_community_soo_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                        const char *arg);
int route_map_set_ext_community_soo_unset(struct kva_vr *vr, const char *name, int type,
                                          int32_t pref, const char *arg);
int route_map_set_dampening_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *arg);
int route_map_set_dampening_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg);

/* Set clauses without an argument. */
int route_map_set_ip_nexthop_peer_address_set(struct kva_vr *vr, const char *name, int type,
                                              int32_t pref);
int route_map_set_ip_nexthop_peer_address_unset(struct kva_vr *vr, const char *name, int type,
                                                int32_t pref);
int route_map_set_as_path_tag_set(struct kva_vr *vr, const char *name, int type, int32_t pref);
int route_map_set_as_path_tag_unset(struct kva_vr *vr, const char *name, int type, int32_t pref);
int route_map_set_atomic_aggregate_set(struct kva_vr *vr, const char *name, int type, int32_t pref);
int route_map_set_atomic_aggregate_unset(struct kva_vr *vr, const char *name, int type,
                                         int32_t pref);

/* Next-hop and interface set clauses: words is the command's word vector
 * (NULL for none). A next-hop rule's text is the first count words joined
 * with blanks (the first word alone when count is 0): a list of next hops
 * is one rule, written "set ip next-hop A B ..." and read back so. The
 * "ip next-hop" and "ipv6 next-hop" lists take only addresses of their
 * family, none twice (else POLICY_ERR_BAD_ARGUMENT), as the commands do.
 * The default lists take the same. The flags must not hold
 * RMAP_RULE_FLAG_ADDITIVE, which no next-hop or interface command reads.
 * The unset removes the first rule of the clause when its text equals the
 * words given that way (or whatever its text without words), and gives 1
 * when it removed nothing; spare is not read. The default next-hop clauses
 * are not in the default command tables: POLICY_ERR_NO_RULE until a daemon
 * installs them. The interface clause takes the first word: "null0", or a
 * name that is not a leading part of "null0" or "tunnel-te" (written "set
 * interface NAME"). */
int route_map_set_ip_nexthop_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                 char **words, uint16_t count, uint32_t spare, uint8_t flags);
int route_map_set_ip_nexthop_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   char **words, uint16_t count, uint32_t spare);
int route_map_set_ip_default_nexthop_set(struct kva_vr *vr, const char *name, int type,
                                         int32_t pref, char **words, uint16_t count, uint32_t spare,
                                         uint8_t flags);
int route_map_set_ip_default_nexthop_unset(struct kva_vr *vr, const char *name, int type,
                                           int32_t pref, char **words, uint16_t count,
                                           uint32_t spare);
int route_map_set_ipv6_nexthop_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                   char **words, uint16_t count, uint8_t flags);
int route_map_set_ipv6_nexthop_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                     char **words, uint16_t count);
int route_map_set_ipv6_default_nexthop_set(struct kva_vr *vr, const char *name, int type,
                                           int32_t pref, char **words, uint16_t count,
                                           uint8_t flags);
int route_map_set_ipv6_default_nexthop_unset(struct kva_vr *vr, const char *name, int type,
                                             int32_t pref, char **words, uint16_t count);
/* Adds a rule every time (text "null0" without words); unset removes every
 * interface rule. */
int route_map_set_interface_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                char **words, uint16_t count, uint32_t spare, uint8_t flags);
int route_map_set_interface_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  char **words, uint16_t count, uint32_t spare);

/* "set comm-list NAME delete": the rule text is the list name followed by
 * " delete", put at the head of the set rules. */
int route_map_set_community_delete_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                       const char *list_name);
int route_map_set_community_delete_unset(struct kva_vr *vr, const char *name, int type,
                                         int32_t pref, const char *list_name);
/* "set community": a non-zero additive stores the rule with
 * RMAP_RULE_FLAG_ADDITIVE. */
int route_map_set_community_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *arg, int additive);
int route_map_set_community_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *arg);

#ifdef __cplusplus
}
#endif

#endif
