/* Editing the match and set rules of one route-map entry. Every operation
 * names the entry by map name, type (RMAP_PERMIT, RMAP_DENY or RMAP_ANY)
 * and preference, and the rule command by its name; it finds the map
 * (POLICY_ERR_NO_MAP), the entry (POLICY_ERR_NO_INDEX) and the command in
 * the match or set table (POLICY_ERR_NO_RULE; a match command's name must
 * also fit a match list, RMAP_MATCH_NAME_SIZE - 1 characters) before it
 * changes anything,
 * and an adding operation compiles the argument (POLICY_ERR_BAD_ARGUMENT
 * when refused) before that too. Events go to the master's event hook.
 *
 * A word vector is an argument vector whose first word is the rule's
 * argument; NULL means no argument. */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_RULE_H
#define KORVI_LIB_POLICY_ROUTE_MAP_RULE_H

#include <stdint.h>

#include "lib/policy/route_map.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;

/* Match rules. route_map_match_set keeps an equal rule (0, no event) and
 * replaces the others; _replace replaces every rule of the command;
 * route_map_bitmap_match_set keeps an existing rule unchanged. */
int route_map_match_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                        const char *cmd_name, const char *arg);
int route_map_match_set_replace(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *cmd_name, char **words);
int route_map_bitmap_match_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *cmd_name, const char *arg);
/* 0; 1 when nothing was removed. Without a text every rule of the list
 * goes. */
int route_map_match_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                          const char *cmd_name, const char *arg);
int route_map_match_unset_first(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *cmd_name);
/* Removes one rule from its list; an emptied list leaves the entry's list
 * table, an emptied table the entry. Event 4. */
void route_map_match_delete(struct kva_vr *vr, struct route_map_match_type_list *list,
                            struct route_map_rule *rule, struct route_map_rule_cmd *cmd,
                            struct route_map_index *index);

/* Set rules. flags: RMAP_RULE_FLAG_HEAD, RMAP_RULE_FLAG_ADDITIVE,
 * RMAP_RULE_FLAG_NEXTHOP. */
int route_map_set_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                      const char *cmd_name, const char *arg, uint8_t flags);
/* 0; 1 when nothing was removed. Without a text the first rule of the
 * command goes. */
int route_map_set_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                        const char *cmd_name, const char *arg);
/* count and spare are not read; afi (1 IPv4, 2 IPv6) changes nothing. */
int route_map_set_set_nexthop(struct kva_vr *vr, const char *name, int type, int32_t pref,
                              const char *cmd_name, char **words, uint16_t count, uint32_t spare,
                              uint8_t flags);
int route_map_set_set_def_nexthop(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *cmd_name, char **words, uint16_t count,
                                  uint32_t spare, uint8_t flags, uint16_t afi);
/* Removes the first rule of the command when no words are given or its
 * text equals the first word: 0, or 1 when nothing was removed. */
int route_map_set_unset_nexthop(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *cmd_name, char **words);
int route_map_set_unset_def_nexthop(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *cmd_name, char **words);
/* Always adds a rule: the first word, or "null0" without words. */
int route_map_set_set_interface(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *cmd_name, char **words, uint16_t count, uint32_t spare,
                                uint8_t flags);
int route_map_set_unset_interface(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *cmd_name);

#ifdef __cplusplus
}
#endif

#endif
