/* The policy masters that every virtual router embeds: access lists (one
 * master per family), prefix lists (IPv4, IPv6, outbound route filters) and
 * route maps. Records only: the calls on them are in lib/policy/. */
#ifndef KORVI_LIB_CORE_POLICY_TYPES_H
#define KORVI_LIB_CORE_POLICY_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct access_list;
struct filter;

#define ACCESS_MASTER_HOOK_MAX 7

/* Slots of an access master's hook table. Slot 6 has the signature of
 * access_list_deleted_hook_fn and is stored in the same table. */
#define ACCESS_HOOK_FILTER_ADDED 0
#define ACCESS_HOOK_FILTER_ADD_CHECK 1
#define ACCESS_HOOK_FILTER_DELETING 2
#define ACCESS_HOOK_FILTER_DELETED 3
#define ACCESS_HOOK_SPARE1 4
#define ACCESS_HOOK_SPARE2 5
#define ACCESS_HOOK_LIST_DELETED 6

typedef int (*access_master_hook_fn)(struct kva_vr *vr, struct access_list *acl,
                                     struct filter *filter);
typedef int (*access_list_deleted_hook_fn)(struct kva_vr *vr, struct access_list *acl,
                                           uint16_t afi);

struct access_list_chain {
    struct access_list *head;
    struct access_list *tail;
};

/* One per family (ARP, IPv4, IPv6) in every virtual router. Numbered
 * lists in ascending numeric order, named ones in strcmp order. Only the
 * IPv4 master's max is read: it bounds every list of the router. */
struct access_master {
    uint16_t afi;
    struct access_list_chain num;
    struct access_list_chain str;
    access_master_hook_fn hooks[ACCESS_MASTER_HOOK_MAX];
    uint32_t max;
};

struct prefix_list;

typedef void (*prefix_list_hook_fn)(void);

struct prefix_master {
    struct prefix_list *first;
    struct prefix_list *last;
    int32_t seqnum;
    struct prefix_list *recent;
    prefix_list_hook_fn add_hook;
    prefix_list_hook_fn delete_hook;
};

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

#ifdef __cplusplus
}
#endif

#endif
