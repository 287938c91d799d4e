/* Route maps: named sequences of entries, each with a preference, a permit
 * or deny type, match rules and set rules, kept by the route-map master of
 * every virtual router together with the tables of rule commands that rules
 * may name. A routing daemon applies a map to a route (a prefix and an
 * object of its own) to decide whether the route passes and to change its
 * attributes. The library's rule commands carry names only; a daemon that
 * evaluates maps installs records of the same names with its own functions
 * (route_map_install_match, route_map_install_set). */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_H
#define KORVI_LIB_POLICY_ROUTE_MAP_H

#include <stdint.h>

#include "lib/core/policy_types.h"
#include "lib/fmt/prefix_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct vector;

/* Entry types; RMAP_ANY only as a lookup key. */
#define RMAP_PERMIT 0
#define RMAP_DENY 1
#define RMAP_ANY 2

/* Results of a rule command's apply function. Any other value is a code of
 * the command's own. */
#define RMAP_MATCH 0
#define RMAP_NOMATCH 1

/* Results of route_map_apply_index; route_map_apply gives only the first
 * two. */
#define RMAP_RESULT_PERMIT 0
#define RMAP_RESULT_DENY 1
#define RMAP_RESULT_NOMATCH 2

/* Events passed to the event hook. */
#define RMAP_EVENT_SET_ADDED 0
#define RMAP_EVENT_SET_DELETED 1
#define RMAP_EVENT_SET_REPLACED 2
#define RMAP_EVENT_MATCH_ADDED 3
#define RMAP_EVENT_MATCH_DELETED 4
#define RMAP_EVENT_MATCH_REPLACED 5
#define RMAP_EVENT_INDEX_ADDED 6
#define RMAP_EVENT_INDEX_DELETED 7
#define RMAP_EVENT_INDEX_MODIFIED 8

/* Rule flags. */
#define RMAP_RULE_FLAG_HEAD 0x01     /* put at the head of the set rules */
#define RMAP_RULE_FLAG_ADDITIVE 0x02 /* written as " additive" */
#define RMAP_RULE_FLAG_NEXTHOP 0x04  /* from the next-hop commands; not read */

/* A match list's command name: at most 63 characters and the terminator. */
#define RMAP_MATCH_NAME_SIZE 64

/* Preferences the configuration calls accept. */
#define RMAP_PREF_MIN 1
#define RMAP_PREF_MAX 65535

/* What application does after a permit entry matched and ran its set
 * rules (and its called map permitted): stop with permit, go on with the
 * next entry, or go on with the first entry whose preference is at least
 * the entry's goto preference. When no later entry decides, the map
 * permits. */
#define RMAP_AFTER_STOP 0
#define RMAP_AFTER_NEXT 1
#define RMAP_AFTER_GOTO 2

/* Nesting of called maps that application follows; a call deeper than
 * this (a map that calls itself, a loop of calls) denies. */
#define RMAP_CALL_DEPTH_MAX 10

struct route_map;
struct route_map_rule;

typedef int (*route_map_apply_fn)(void *compiled, const struct prefix *p,
                                  struct route_map_rule *rule, void *object);
typedef void *(*route_map_compile_fn)(const char *arg);
typedef void (*route_map_free_fn)(void *compiled);

/* A rule command (static records). compile returns the compiled value,
 * NULL to refuse the argument. */
struct route_map_rule_cmd {
    const char *str;
    route_map_apply_fn func_apply;
    route_map_compile_fn func_compile;
    route_map_free_fn func_free;
    const char *display; /* NULL: none */
};

struct route_map_rule {
    struct route_map_rule_cmd *cmd;
    char *rule_str; /* NULL: no argument */
    void *value;    /* compiled value; NULL without a compile function */
    struct route_map_rule *next;
    struct route_map_rule *prev;
    uint8_t flags;
};

struct route_map_rule_list {
    struct route_map_rule *head;
    struct route_map_rule *tail;
};

/* The match rules of one match command within an entry. */
struct route_map_match_type_list {
    struct route_map_rule_list rules;
    char cmd_str[RMAP_MATCH_NAME_SIZE];
};

/* One entry of a map. */
struct route_map_index {
    struct route_map *map;
    int32_t pref;
    int32_t type;
    /* route_map_match_type_list by slot; NULL while the entry has no
     * match rule. Every list must match (and); within a list one rule
     * suffices (or). */
    struct vector *match_list;
    struct route_map_rule_list set_list;
    struct route_map_index *next; /* ascending preference */
    struct route_map_index *prev;
    int32_t after_match; /* RMAP_AFTER_STOP, RMAP_AFTER_NEXT, RMAP_AFTER_GOTO */
    int32_t goto_pref;   /* RMAP_AFTER_GOTO's target preference */
    char *call_map;      /* map called after the set rules, or NULL */
};

struct route_map {
    char *name;
    struct route_map_index *head;
    struct route_map_index *tail;
    struct route_map *next; /* creation order */
    struct route_map *prev;
    struct route_map_master *master;
};

/* The library's rule commands. */
extern struct route_map_rule_cmd route_map_interface_cmd;
extern struct route_map_rule_cmd route_map_metric_cmd;
extern struct route_map_rule_cmd route_map_ip_addr_cmd;
extern struct route_map_rule_cmd route_map_ip_addr_plist_cmd;
extern struct route_map_rule_cmd route_map_ip_nexthop_cmd;
extern struct route_map_rule_cmd route_map_ip_peer_cmd;
extern struct route_map_rule_cmd route_map_ipv6_peer_cmd;
extern struct route_map_rule_cmd route_map_ip_nexthop_plist_cmd;
extern struct route_map_rule_cmd route_map_ip_nexthop_peer_address_cmd;
extern struct route_map_rule_cmd route_map_ipv6_addr_cmd;
extern struct route_map_rule_cmd route_map_ipv6_addr_plist_cmd;
extern struct route_map_rule_cmd route_map_ipv6_nexthop_cmd;
extern struct route_map_rule_cmd route_map_ipv6_nexthop_plist_cmd;
extern struct route_map_rule_cmd route_map_ipv6_nexthop_local_cmd;
extern struct route_map_rule_cmd route_map_vpnv4_nexthop_cmd;
extern struct route_map_rule_cmd route_map_tag_cmd;
extern struct route_map_rule_cmd route_map_route_type_cmd;
extern struct route_map_rule_cmd route_map_metric_type_cmd;
extern struct route_map_rule_cmd route_map_level_cmd;
extern struct route_map_rule_cmd route_map_as_path_cmd;
extern struct route_map_rule_cmd route_map_origin_cmd;
extern struct route_map_rule_cmd route_map_community_cmd;
extern struct route_map_rule_cmd route_map_ecommunity_cmd;
extern struct route_map_rule_cmd route_map_as_path_prepend_cmd;
extern struct route_map_rule_cmd route_map_as_path_prepend_last_as_cmd;
extern struct route_map_rule_cmd route_map_as_path_tag_cmd;
extern struct route_map_rule_cmd route_map_local_preference_cmd;
extern struct route_map_rule_cmd route_map_weight_cmd;
extern struct route_map_rule_cmd route_map_atomic_aggregate_cmd;
extern struct route_map_rule_cmd route_map_aggregator_as_cmd;
extern struct route_map_rule_cmd route_map_originator_id_cmd;
extern struct route_map_rule_cmd route_map_community_delete_cmd;
extern struct route_map_rule_cmd route_map_extcommunity_rt_cmd;
extern struct route_map_rule_cmd route_map_extcommunity_soo_cmd;
extern struct route_map_rule_cmd route_map_dampening_cmd;

/* Set-up and teardown of a virtual router's master: init builds both
 * command tables with the default commands; finish frees every map and
 * both tables (without hooks or events). */
void route_map_init(struct kva_vr *vr);
void route_map_finish(struct kva_vr *vr);

/* Command tables. The default installers take the first empty slot; the
 * others take the slot of the command of the same name (result 0) or the
 * first empty one (result: that slot). */
void route_map_install_match_default(struct kva_vr *vr, struct route_map_rule_cmd *cmd);
void route_map_install_set_default(struct kva_vr *vr, struct route_map_rule_cmd *cmd);
int route_map_install_match(struct kva_vr *vr, struct route_map_rule_cmd *cmd);
int route_map_install_set(struct kva_vr *vr, struct route_map_rule_cmd *cmd);
struct route_map_rule_cmd *route_map_lookup_match(struct kva_vr *vr, const char *name);
struct route_map_rule_cmd *route_map_lookup_set(struct kva_vr *vr, const char *name);

/* Maps. */
struct route_map *route_map_lookup_by_name(struct kva_vr *vr, const char *name);
struct route_map *route_map_get(struct kva_vr *vr, const char *name);
int route_map_empty(struct route_map *map);
void route_map_delete(struct kva_vr *vr, struct route_map *map);

/* Entries. */
struct route_map_index *route_map_index_lookup(struct route_map *map, int type, int32_t pref);
struct route_map_index *route_map_index_add(struct kva_vr *vr, struct route_map *map, int type,
                                            int32_t pref);
void route_map_index_modify(struct kva_vr *vr, struct route_map_index *index, int type, int notify);
struct route_map_index *route_map_index_get(struct kva_vr *vr, struct route_map *map, int type,
                                            int32_t pref);
struct route_map_index *route_map_index_install(struct kva_vr *vr, const char *name, int type,
                                                int32_t pref);
void route_map_index_delete(struct kva_vr *vr, struct route_map_index *index, int notify);
/* 0; POLICY_ERR_NOT_FOUND. */
int route_map_uninstall(struct kva_vr *vr, const char *name);
int route_map_index_uninstall(struct kva_vr *vr, const char *name, int type, int32_t pref);

/* Match lists and set rules of an entry. */
struct route_map_match_type_list *route_map_match_type_list_lookup(struct route_map_index *index,
                                                                   const char *cmd_name);
struct route_map_match_type_list *route_map_match_type_list_get(struct kva_vr *vr,
                                                                struct route_map_index *index,
                                                                const char *cmd_name);
int route_map_match_type_slot_get(struct route_map_index *index, const char *cmd_name);
void route_map_match_type_list_free(struct route_map_index *index);
struct route_map_rule_cmd *route_map_set_rule_lookup(struct route_map_index *index,
                                                     const char *cmd_name);
/* Frees the compiled value (through the command), the text and the rule,
 * and unlinks it from the list. */
void route_map_rule_delete(struct route_map_rule_list *list, struct route_map_rule *rule);
int rulecmp(const char *a, const char *b);

/* Application: route_map_apply_index gives RMAP_RESULT_PERMIT,
 * RMAP_RESULT_DENY, RMAP_RESULT_NOMATCH or a code of a rule command;
 * route_map_apply gives RMAP_RESULT_PERMIT or RMAP_RESULT_DENY (also for a
 * NULL map). */
int route_map_apply_index(struct route_map_index *index, const struct prefix *p, void *object);
int route_map_apply(struct route_map *map, const struct prefix *p, void *object);

/* Hooks, NULL by default. */
typedef void (*route_map_hook_fn)(struct kva_vr *vr, const char *name);
typedef void (*route_map_event_hook_fn)(struct kva_vr *vr, int event, const char *name);
void route_map_add_hook(struct kva_vr *vr, route_map_hook_fn fn);
void route_map_delete_hook(struct kva_vr *vr, route_map_hook_fn fn);
void route_map_event_hook(struct kva_vr *vr, route_map_event_hook_fn fn);

/* The word of an entry type that show and the text print: "permit",
 * "deny", else "". */
const char *route_map_type_str(int type);

/* Small code tables: map6 takes 0 to 5 to 1, 0, 0, 3, 3, 2 and anything
 * larger to 3; map3 takes 0 to 2 to 2, 1, 0 and anything larger to 3. */
int route_map_code_map6(uint32_t code);
int route_map_code_map3(uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
