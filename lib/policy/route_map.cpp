/*
 * Keeps one virtual router's route maps on vr->rmap_master. Maps form a doubly linked list, and
 * each map holds its entries sorted by preference. Each entry has match rules grouped by command
 * name in a vector and a linked list of set rules. Rule commands are registered per router in a
 * match table and a set table, which route_map_init fills from kDefaults. route_map_apply walks a
 * map's entries through route_map_apply_index, follows call maps to a bounded depth, and handles
 * continue and goto. Creating or deleting a map calls the master's add and delete hooks, and entry
 * changes raise events through the event hook.
 */
#include "lib/policy/route_map.h"

#include <cstring>

#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/policy_result.h"
#include "pal/pal_assert.h"

// The library's rule commands: names only. A daemon that evaluates maps
// installs its own records of these names.
struct route_map_rule_cmd route_map_interface_cmd = {"interface", nullptr, nullptr, nullptr,
                                                     nullptr};
struct route_map_rule_cmd route_map_metric_cmd = {"metric", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_ip_addr_cmd = {"ip address", nullptr, nullptr, nullptr,
                                                   nullptr};
struct route_map_rule_cmd route_map_ip_addr_plist_cmd = {"ip address prefix-list", nullptr, nullptr,
                                                         nullptr, nullptr};
struct route_map_rule_cmd route_map_ip_nexthop_cmd = {"ip next-hop", nullptr, nullptr, nullptr,
                                                      nullptr};
struct route_map_rule_cmd route_map_ip_peer_cmd = {"ip peer", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_ipv6_peer_cmd = {"ipv6 peer", nullptr, nullptr, nullptr,
                                                     nullptr};
struct route_map_rule_cmd route_map_ip_nexthop_plist_cmd = {"ip next-hop prefix-list", nullptr,
                                                            nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_ip_nexthop_peer_address_cmd = {
    "ip next-hop peer-address", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_ipv6_addr_cmd = {"ipv6 address", nullptr, nullptr, nullptr,
                                                     nullptr};
struct route_map_rule_cmd route_map_ipv6_addr_plist_cmd = {"ipv6 address prefix-list", nullptr,
                                                           nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_ipv6_nexthop_cmd = {"ipv6 next-hop", nullptr, nullptr, nullptr,
                                                        nullptr};
struct route_map_rule_cmd route_map_ipv6_nexthop_plist_cmd = {"ipv6 next-hop prefix-list", nullptr,
                                                              nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_ipv6_nexthop_local_cmd = {"ipv6 next-hop local", nullptr,
                                                              nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_vpnv4_nexthop_cmd = {"vpnv4 next-hop", nullptr, nullptr,
                                                         nullptr, nullptr};
struct route_map_rule_cmd route_map_tag_cmd = {"tag", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_route_type_cmd = {"route-type external", nullptr, nullptr,
                                                      nullptr, nullptr};
struct route_map_rule_cmd route_map_metric_type_cmd = {"metric-type", nullptr, nullptr, nullptr,
                                                       nullptr};
struct route_map_rule_cmd route_map_level_cmd = {"level", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_as_path_cmd = {"as-path", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_origin_cmd = {"origin", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_community_cmd = {"community", nullptr, nullptr, nullptr,
                                                     nullptr};
struct route_map_rule_cmd route_map_ecommunity_cmd = {"extcommunity", nullptr, nullptr, nullptr,
                                                      nullptr};
struct route_map_rule_cmd route_map_as_path_prepend_cmd = {"as-path prepend", nullptr, nullptr,
                                                           nullptr, nullptr};
struct route_map_rule_cmd route_map_as_path_prepend_last_as_cmd = {
    "as-path prepend last-as", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_as_path_tag_cmd = {"as-path tag", nullptr, nullptr, nullptr,
                                                       nullptr};
struct route_map_rule_cmd route_map_local_preference_cmd = {"local-preference", nullptr, nullptr,
                                                            nullptr, nullptr};
struct route_map_rule_cmd route_map_weight_cmd = {"weight", nullptr, nullptr, nullptr, nullptr};
struct route_map_rule_cmd route_map_atomic_aggregate_cmd = {"atomic-aggregate", nullptr, nullptr,
                                                            nullptr, nullptr};
struct route_map_rule_cmd route_map_aggregator_as_cmd = {"aggregator as", nullptr, nullptr, nullptr,
                                                         nullptr};
struct route_map_rule_cmd route_map_originator_id_cmd = {"originator-id", nullptr, nullptr, nullptr,
                                                         nullptr};
struct route_map_rule_cmd route_map_community_delete_cmd = {"comm-list", nullptr, nullptr, nullptr,
                                                            nullptr};
struct route_map_rule_cmd route_map_extcommunity_rt_cmd = {"extcommunity rt", nullptr, nullptr,
                                                           nullptr, nullptr};
struct route_map_rule_cmd route_map_extcommunity_soo_cmd = {"extcommunity soo", nullptr, nullptr,
                                                            nullptr, nullptr};
struct route_map_rule_cmd route_map_dampening_cmd = {"dampening", nullptr, nullptr, nullptr,
                                                     nullptr};

namespace {

// Takes a node out of a doubly linked list kept by its first and last node.
template <typename Node>
void unlink_node(Node *node, Node **head, Node **tail) {
    // The node must be in the list given by head and tail. The first and last node update head or
    // tail directly, and both links are cleared afterwards.
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        *head = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        *tail = node->prev;
    }
    node->next = node->prev = nullptr;
}

// Unit name that tags every pal_assert_unit check in this file.
constexpr const char *kUnit = "routemap";

// Kept for daemons that install them; no default table holds them.
[[maybe_unused]] route_map_rule_cmd ip_default_nexthop_cmd = {"ip default next-hop", nullptr,
                                                              nullptr, nullptr, nullptr};
[[maybe_unused]] route_map_rule_cmd ipv6_default_nexthop_cmd = {"ipv6 default next-hop", nullptr,
                                                                nullptr, nullptr, nullptr};

// Says which table a default command is installed in. The same record can sit in both tables, as
// metric, tag and interface do.
struct DefaultCmd {
    bool match;  // else set
    route_map_rule_cmd *cmd;
};

// The default tables in installation order: the slots follow from it.
const DefaultCmd kDefaults[] = {
    {true, &route_map_interface_cmd},
    {true, &route_map_metric_cmd},
    {false, &route_map_metric_cmd},
    {true, &route_map_ip_addr_cmd},
    {true, &route_map_ip_addr_plist_cmd},
    {true, &route_map_ip_nexthop_cmd},
    {true, &route_map_ip_peer_cmd},
    {true, &route_map_ipv6_peer_cmd},
    {true, &route_map_ip_nexthop_plist_cmd},
    {false, &route_map_ip_nexthop_cmd},
    {false, &route_map_ip_nexthop_peer_address_cmd},
    {true, &route_map_ipv6_addr_cmd},
    {true, &route_map_ipv6_addr_plist_cmd},
    {true, &route_map_ipv6_nexthop_cmd},
    {true, &route_map_ipv6_nexthop_plist_cmd},
    {false, &route_map_ipv6_nexthop_cmd},
    {false, &route_map_ipv6_nexthop_local_cmd},
    {false, &route_map_vpnv4_nexthop_cmd},
    {true, &route_map_tag_cmd},
    {true, &route_map_route_type_cmd},
    {false, &route_map_tag_cmd},
    {false, &route_map_metric_type_cmd},
    {false, &route_map_level_cmd},
    {true, &route_map_as_path_cmd},
    {true, &route_map_origin_cmd},
    {true, &route_map_community_cmd},
    {true, &route_map_ecommunity_cmd},
    {false, &route_map_as_path_prepend_cmd},
    {false, &route_map_as_path_prepend_last_as_cmd},
    {false, &route_map_as_path_tag_cmd},
    {false, &route_map_origin_cmd},
    {false, &route_map_local_preference_cmd},
    {false, &route_map_weight_cmd},
    {false, &route_map_atomic_aggregate_cmd},
    {false, &route_map_aggregator_as_cmd},
    {false, &route_map_originator_id_cmd},
    {false, &route_map_community_delete_cmd},
    {false, &route_map_community_cmd},
    {false, &route_map_ecommunity_cmd},
    {false, &route_map_extcommunity_rt_cmd},
    {false, &route_map_extcommunity_soo_cmd},
    {false, &route_map_dampening_cmd},
    {false, &route_map_interface_cmd},
};

// The master is embedded in the router, so this is never null for a valid vr. Callers must check
// vr themselves.
route_map_master *master_of(kva_vr *vr) {
    return &vr->rmap_master;
}

// A no-op when the router or its event hook is missing. Events carry only the map name.
void send_event(kva_vr *vr, int event, const char *name) {
    if (vr != nullptr && vr->rmap_master.event_hook != nullptr) {
        vr->rmap_master.event_hook(vr, event, name);
    }
}

// Linear scan of the active slots that returns the first command whose name equals name. Empty
// slots and unnamed commands are skipped.
route_map_rule_cmd *cmd_lookup(vector *table, const char *name) {
    if (table == nullptr || name == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < table->active; i++) {
        auto *cmd = static_cast<route_map_rule_cmd *>(table->slots[i]);
        if (cmd != nullptr && cmd->str != nullptr && std::strcmp(cmd->str, name) == 0) {
            return cmd;
        }
    }
    return nullptr;
}

// A command whose name is already installed replaces the old one in the same slot and returns 0.
// This keeps slot positions fixed. A new name is appended, and vector_set's result is returned.
int cmd_install(vector *&table, route_map_rule_cmd *cmd) {
    if (table == nullptr) {
        table = vector_init(1);
    }
    for (uint32_t i = 0; i < table->active; i++) {
        auto *old = static_cast<route_map_rule_cmd *>(table->slots[i]);
        if (old != nullptr && old->str != nullptr && cmd->str != nullptr &&
            std::strcmp(old->str, cmd->str) == 0) {
            vector_set_index(table, i, cmd);
            return 0;
        }
    }
    return static_cast<int>(vector_set(table, cmd));
}

// route_map_rule_delete unlinks the head each time, so the loop ends once the list is empty.
void rules_free(route_map_rule_list *list) {
    while (list->head != nullptr) {
        route_map_rule_delete(list, list->head);
    }
}

// Frees every rule, list and the list table of an entry and the entry
// itself; the caller has unlinked it.
void index_free(route_map_index *index) {
    // Each match list's rules are freed before the list records and the table. The records are
    // what hold the rules.
    if (index->match_list != nullptr) {
        vector *table = index->match_list;
        for (uint32_t i = 0; i < table->active; i++) {
            auto *ml = static_cast<route_map_match_type_list *>(table->slots[i]);
            if (ml != nullptr) {
                rules_free(&ml->rules);
            }
        }
        route_map_match_type_list_free(index);
    }
    rules_free(&index->set_list);
    pal_mem_free(MTYPE_ROUTE_MAP_NAME, index->call_map);
    pal_mem_free(MTYPE_ROUTE_MAP_INDEX, index);
}

void index_unlink(route_map_index *index) {
    unlink_node(index, &index->map->head, &index->map->tail);
}

void map_unlink(route_map_master *master, route_map *map) {
    unlink_node(map, &master->first, &master->last);
}

// Frees the entries and the map record; the caller has unlinked it and
// frees the name.
void map_free_entries(route_map *map) {
    // Each entry is unlinked before it is freed, so map->head moves on. No events are sent for
    // these entries.
    while (map->head != nullptr) {
        route_map_index *index = map->head;
        index_unlink(index);
        index_free(index);
    }
}

// Linear scan by exact name; null arguments find nothing.
route_map *master_lookup(route_map_master *master, const char *name) {
    if (master == nullptr || name == nullptr) {
        return nullptr;
    }
    for (route_map *map = master->first; map != nullptr; map = map->next) {
        if (std::strcmp(map->name, name) == 0) {
            return map;
        }
    }
    return nullptr;
}

int apply_map(route_map *map, const prefix *p, void *object, int depth);

// A permit entry matched and ran its set rules: its called map, if any,
// has the last word on a deny.
bool call_permits(route_map_index *index, const prefix *p, void *object, int depth) {
    // An entry with no call map permits. Past RMAP_CALL_DEPTH_MAX nested calls, or when the named
    // map does not exist (apply_map on null), the result is a deny.
    if (index->call_map == nullptr) {
        return true;
    }
    if (depth >= RMAP_CALL_DEPTH_MAX) {
        return false;
    }
    route_map *callee = master_lookup(index->map->master, index->call_map);
    return apply_map(callee, p, object, depth + 1) == RMAP_RESULT_PERMIT;
}

// Returns DENY for a null map. A deny from any entry ends the walk, and entries that return
// anything other than PERMIT are skipped. If no entry permits by the end of the list, the result
// is DENY.
int apply_map(route_map *map, const prefix *p, void *object, int depth) {
    if (map == nullptr) {
        return RMAP_RESULT_DENY;
    }
    bool permitted = false;
    route_map_index *index = map->head;
    while (index != nullptr) {
        int r = route_map_apply_index(index, p, object);
        if (r == RMAP_RESULT_DENY) {
            return RMAP_RESULT_DENY;
        }
        if (r != RMAP_RESULT_PERMIT) {
            index = index->next;
            continue;
        }
        if (!call_permits(index, p, object, depth)) {
            return RMAP_RESULT_DENY;
        }
        // A matched deny entry already returned DENY above. So this fires for a permit entry whose
        // after_match is STOP; any other after_match value continues the walk.
        if (index->type != RMAP_PERMIT || index->after_match == RMAP_AFTER_STOP) {
            return RMAP_RESULT_PERMIT;
        }
        permitted = true;
        // Always forward: a goto target at or below the entry itself would
        // loop, so it reads as the next entry.
        int32_t target = index->after_match == RMAP_AFTER_GOTO ? index->goto_pref : index->pref;
        route_map_index *next = index->next;
        // Entries are sorted by preference, so skipping those below target moves forward only. For
        // example, with entries 10, 20 and 30, entry 10 with goto 30 lands on 30, while goto 5
        // lands on 20.
        while (next != nullptr && next->pref < target) {
            next = next->next;
        }
        index = next;
    }
    return permitted ? RMAP_RESULT_PERMIT : RMAP_RESULT_DENY;
}

}  // namespace

void route_map_init(struct kva_vr *vr) {
    // Both tables are created before the defaults go in, so each default takes the next slot in
    // kDefaults order.
    pal_assert_unit(kUnit, vr != nullptr);
    route_map_master *master = master_of(vr);
    master->match_cmds = vector_init(1);
    master->set_cmds = vector_init(1);
    for (const DefaultCmd &d : kDefaults) {
        if (d.match) {
            route_map_install_match_default(vr, d.cmd);
        } else {
            route_map_install_set_default(vr, d.cmd);
        }
    }
}

void route_map_finish(struct kva_vr *vr) {
    if (vr == nullptr) {
        return;
    }
    route_map_master *master = master_of(vr);
    // The router goes: its maps go with it, without hooks or events, since
    // no daemon can look at them any more.
    while (master->first != nullptr) {
        route_map *map = master->first;
        map_unlink(master, map);
        map_free_entries(map);
        pal_mem_free(MTYPE_ROUTE_MAP_NAME, map->name);
        pal_mem_free(MTYPE_ROUTE_MAP, map);
    }
    // The tables are nulled after freeing, so a later install call on this router creates new
    // ones.
    if (master->match_cmds != nullptr) {
        vector_free(master->match_cmds);
        master->match_cmds = nullptr;
    }
    if (master->set_cmds != nullptr) {
        vector_free(master->set_cmds);
        master->set_cmds = nullptr;
    }
}

// Appends without a name check, unlike route_map_install_match. A duplicate name takes a second
// slot, and cmd_lookup finds only the first.
void route_map_install_match_default(struct kva_vr *vr, struct route_map_rule_cmd *cmd) {
    route_map_master *master = master_of(vr);
    if (master->match_cmds == nullptr) {
        master->match_cmds = vector_init(1);
    }
    vector_set(master->match_cmds, cmd);
}

void route_map_install_set_default(struct kva_vr *vr, struct route_map_rule_cmd *cmd) {
    route_map_master *master = master_of(vr);
    if (master->set_cmds == nullptr) {
        master->set_cmds = vector_init(1);
    }
    vector_set(master->set_cmds, cmd);
}

// Replaces an installed command of the same name in place, keeping its slot; route_map_install_set
// does the same for the set table.
int route_map_install_match(struct kva_vr *vr, struct route_map_rule_cmd *cmd) {
    pal_assert_unit(kUnit, vr != nullptr && cmd != nullptr);
    return cmd_install(master_of(vr)->match_cmds, cmd);
}

int route_map_install_set(struct kva_vr *vr, struct route_map_rule_cmd *cmd) {
    pal_assert_unit(kUnit, vr != nullptr && cmd != nullptr);
    return cmd_install(master_of(vr)->set_cmds, cmd);
}

struct route_map_rule_cmd *route_map_lookup_match(struct kva_vr *vr, const char *name) {
    return vr == nullptr ? nullptr : cmd_lookup(master_of(vr)->match_cmds, name);
}

struct route_map_rule_cmd *route_map_lookup_set(struct kva_vr *vr, const char *name) {
    return vr == nullptr ? nullptr : cmd_lookup(master_of(vr)->set_cmds, name);
}

struct route_map *route_map_lookup_by_name(struct kva_vr *vr, const char *name) {
    return vr == nullptr ? nullptr : master_lookup(master_of(vr), name);
}

// An existing map is returned whatever its name. A new map is created only when
// policy_name_writable accepts the name.
struct route_map *route_map_get(struct kva_vr *vr, const char *name) {
    if (vr == nullptr || name == nullptr) {
        return nullptr;
    }
    route_map_master *master = master_of(vr);
    if (route_map *map = master_lookup(master, name)) {
        return map;
    }
    if (!policy_name_writable(name)) {
        return nullptr;
    }
    // The record is zeroed, so next, head and tail start null and the map begins empty. It is
    // appended at the tail of the master's list.
    auto *map = static_cast<route_map *>(mfh_calloc(MTYPE_ROUTE_MAP, sizeof(route_map)));
    map->name = mfh_strdup(MTYPE_ROUTE_MAP_NAME, name);
    map->master = master;
    map->prev = master->last;
    if (master->last != nullptr) {
        master->last->next = map;
    } else {
        master->first = map;
    }
    master->last = map;
    // The add hook runs after the map is linked, and it receives the map's own copy of the name.
    if (master->add_hook != nullptr) {
        master->add_hook(vr, map->name);
    }
    return map;
}

// A null map counts as empty, so route_map_index_uninstall can test a map that was just looked up.
int route_map_empty(struct route_map *map) {
    return map == nullptr || map->head == nullptr;
}

// Entries are freed without entry events. The delete hook gets the name after the record is gone
// but before the name is freed, so the hook must not keep that pointer.
void route_map_delete(struct kva_vr *vr, struct route_map *map) {
    pal_assert_unit(kUnit, vr != nullptr && map != nullptr);
    route_map_master *master = master_of(vr);
    map_free_entries(map);
    map_unlink(master, map);
    char *name = map->name;
    pal_mem_free(MTYPE_ROUTE_MAP, map);
    if (master->delete_hook != nullptr) {
        master->delete_hook(vr, name);
    }
    pal_mem_free(MTYPE_ROUTE_MAP_NAME, name);
}

struct route_map_index *route_map_index_lookup(struct route_map *map, int type, int32_t pref) {
    if (map == nullptr) {
        return nullptr;
    }
    for (route_map_index *index = map->head; index != nullptr; index = index->next) {
        // RMAP_ANY matches an entry of either type. Otherwise the first entry with this preference
        // and type is returned.
        if (index->pref == pref && (type == RMAP_ANY || index->type == type)) {
            return index;
        }
    }
    return nullptr;
}

struct route_map_index *route_map_index_add(struct kva_vr *vr, struct route_map *map, int type,
                                            int32_t pref) {
    pal_assert_unit(kUnit, map != nullptr);
    auto *index =
        static_cast<route_map_index *>(mfh_calloc(MTYPE_ROUTE_MAP_INDEX, sizeof(route_map_index)));
    index->map = map;
    index->type = type;
    index->pref = pref;
    // The new entry goes before the first entry whose preference is not lower. For example, adding
    // 20 to 10, 20, 30 places it before the existing 20, and adding 40 makes it the tail.
    route_map_index *at = map->head;
    while (at != nullptr && at->pref < pref) {
        at = at->next;
    }
    if (at == nullptr) {
        index->prev = map->tail;
        if (map->tail != nullptr) {
            map->tail->next = index;
        } else {
            map->head = index;
        }
        map->tail = index;
    } else {
        index->next = at;
        index->prev = at->prev;
        if (at->prev != nullptr) {
            at->prev->next = index;
        } else {
            map->head = index;
        }
        at->prev = index;
    }
    // The event follows linking, so a handler already sees the new entry in the map.
    send_event(vr, RMAP_EVENT_INDEX_ADDED, map->name);
    return index;
}

// Changes only the type. Rules, preference and position stay as they are, and notify decides
// whether an event is sent.
void route_map_index_modify(struct kva_vr *vr, struct route_map_index *index, int type,
                            int notify) {
    pal_assert_unit(kUnit, index != nullptr);
    index->type = type;
    if (notify) {
        send_event(vr, RMAP_EVENT_INDEX_MODIFIED, index->map->name);
    }
}

struct route_map_index *route_map_index_get(struct kva_vr *vr, struct route_map *map, int type,
                                            int32_t pref) {
    if (map == nullptr) {
        return nullptr;
    }
    // The lookup uses RMAP_ANY, so each preference reaches one entry. A request with a different
    // type changes that entry's type and sends a modified event.
    if (route_map_index *index = route_map_index_lookup(map, RMAP_ANY, pref)) {
        if (index->type != type) {
            route_map_index_modify(vr, index, type, 1);
        }
        return index;
    }
    return route_map_index_add(vr, map, type, pref);
}

struct route_map_index *route_map_index_install(struct kva_vr *vr, const char *name, int type,
                                                int32_t pref) {
    // Returns null when the map cannot be found or created, for example when vr or the name is
    // null or the name is not writable.
    route_map *map = route_map_get(vr, name);
    return map == nullptr ? nullptr : route_map_index_get(vr, map, type, pref);
}

// The event is sent after unlinking but before freeing. The map stays even when this was its last
// entry.
void route_map_index_delete(struct kva_vr *vr, struct route_map_index *index, int notify) {
    pal_assert_unit(kUnit, index != nullptr);
    route_map *map = index->map;
    index_unlink(index);
    if (notify) {
        send_event(vr, RMAP_EVENT_INDEX_DELETED, map->name);
    }
    index_free(index);
}

// Deleting the map also frees its entries and calls the delete hook.
int route_map_uninstall(struct kva_vr *vr, const char *name) {
    route_map *map = route_map_lookup_by_name(vr, name);
    if (map == nullptr) {
        return POLICY_ERR_NOT_FOUND;
    }
    route_map_delete(vr, map);
    return POLICY_OK;
}

// A missing map gives a null lookup here, so the result is POLICY_ERR_NOT_FOUND as for a missing
// entry. Deleting the last entry also deletes the map.
int route_map_index_uninstall(struct kva_vr *vr, const char *name, int type, int32_t pref) {
    route_map *map = route_map_lookup_by_name(vr, name);
    route_map_index *index = route_map_index_lookup(map, type, pref);
    if (index == nullptr) {
        return POLICY_ERR_NOT_FOUND;
    }
    route_map_index_delete(vr, index, 1);
    if (route_map_empty(map)) {
        route_map_delete(vr, map);
    }
    return POLICY_OK;
}

struct route_map_match_type_list *route_map_match_type_list_lookup(struct route_map_index *index,
                                                                   const char *cmd_name) {
    if (index == nullptr || cmd_name == nullptr || index->match_list == nullptr) {
        return nullptr;
    }
    vector *table = index->match_list;
    for (uint32_t i = 0; i < table->active; i++) {
        auto *ml = static_cast<route_map_match_type_list *>(table->slots[i]);
        if (ml != nullptr && std::strcmp(ml->cmd_str, cmd_name) == 0) {
            return ml;
        }
    }
    return nullptr;
}

struct route_map_match_type_list *route_map_match_type_list_get(struct kva_vr *vr,
                                                                struct route_map_index *index,
                                                                const char *cmd_name) {
    pal_assert_unit(kUnit, vr != nullptr && index != nullptr && cmd_name != nullptr);
    if (route_map_match_type_list *ml = route_map_match_type_list_lookup(index, cmd_name)) {
        return ml;
    }
    // The table is created on first use, sized to the number of installed match commands and at
    // least 1.
    if (index->match_list == nullptr) {
        vector *cmds = master_of(vr)->match_cmds;
        uint32_t n = cmds == nullptr ? 0 : vector_count(cmds);
        index->match_list = vector_init(n == 0 ? 1 : n);
    }
    auto *ml = static_cast<route_map_match_type_list *>(
        mfh_calloc(MTYPE_ROUTE_MAP_MATCH_LIST, sizeof(route_map_match_type_list)));
    // At most RMAP_MATCH_NAME_SIZE - 1 characters are copied. The zeroed record keeps the name
    // terminated.
    std::strncpy(ml->cmd_str, cmd_name, RMAP_MATCH_NAME_SIZE - 1);
    // route_map_apply_index tests lists in slot order, so the slot chosen here decides when this
    // list is tested.
    vector_set(index->match_list, ml);
    return ml;
}

// Returns the list's slot in the entry's match table, or -1 when the entry has no table or no list
// of that name.
int route_map_match_type_slot_get(struct route_map_index *index, const char *cmd_name) {
    if (index == nullptr || cmd_name == nullptr || index->match_list == nullptr) {
        return -1;
    }
    vector *table = index->match_list;
    for (uint32_t i = 0; i < table->active; i++) {
        auto *ml = static_cast<route_map_match_type_list *>(table->slots[i]);
        if (ml != nullptr && std::strcmp(ml->cmd_str, cmd_name) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Frees only the list records and the table; their rules must already be freed, as index_free does
// first.
void route_map_match_type_list_free(struct route_map_index *index) {
    if (index == nullptr || index->match_list == nullptr) {
        return;
    }
    vector *table = index->match_list;
    for (uint32_t i = 0; i < table->active; i++) {
        pal_mem_free(MTYPE_ROUTE_MAP_MATCH_LIST, table->slots[i]);
    }
    vector_free(table);
    index->match_list = nullptr;
}

// Returns the command of the first set rule with that name, not the rule itself.
struct route_map_rule_cmd *route_map_set_rule_lookup(struct route_map_index *index,
                                                     const char *cmd_name) {
    if (index == nullptr || cmd_name == nullptr) {
        return nullptr;
    }
    for (route_map_rule *r = index->set_list.head; r != nullptr; r = r->next) {
        if (std::strcmp(r->cmd->str, cmd_name) == 0) {
            return r->cmd;
        }
    }
    return nullptr;
}

void route_map_rule_delete(struct route_map_rule_list *list, struct route_map_rule *rule) {
    pal_assert_unit(kUnit, list != nullptr && rule != nullptr);
    // The value is released through its command's func_free only when both exist. Only then are
    // the rule string and the rule freed.
    if (rule->cmd != nullptr && rule->cmd->func_free != nullptr && rule->value != nullptr) {
        rule->cmd->func_free(rule->value);
    }
    pal_mem_free(MTYPE_ROUTE_MAP_RULE_STR, rule->rule_str);
    unlink_node(rule, &list->head, &list->tail);
    pal_mem_free(MTYPE_ROUTE_MAP_RULE, rule);
}

// Two null strings are equal. One null string compares as 1, whichever side it is on.
int rulecmp(const char *a, const char *b) {
    if (a == nullptr && b == nullptr) {
        return 0;
    }
    if (a == nullptr || b == nullptr) {
        return 1;
    }
    return std::strcmp(a, b);
}

int route_map_apply_index(struct route_map_index *index, const struct prefix *p, void *object) {
    pal_assert_unit(kUnit, index != nullptr);
    if (vector *table = index->match_list) {
        // Every list must match, one rule of a list suffices. The value
        // carries over from list to list, so a list with nothing to ask
        // passes after a list that matched and fails before one.
        bool any = false;
        int remembered = RMAP_RESULT_NOMATCH;
        for (uint32_t i = 0; i < table->active; i++) {
            auto *ml = static_cast<route_map_match_type_list *>(table->slots[i]);
            if (ml == nullptr) {
                continue;
            }
            any = true;
            bool matched = false;
            for (route_map_rule *r = ml->rules.head; r != nullptr; r = r->next) {
                if (r->cmd == nullptr || r->cmd->func_apply == nullptr) {
                    continue;
                }
                // A rule result other than RMAP_MATCH or RMAP_NOMATCH is kept as the entry's
                // result. A later rule in the same list can still replace it.
                int a = r->cmd->func_apply(r->value, p, r, object);
                if (a == RMAP_MATCH) {
                    matched = true;
                    break;
                }
                remembered = a == RMAP_NOMATCH ? RMAP_RESULT_NOMATCH : a;
            }
            // For example, list A with rules NOMATCH then MATCH sets PERMIT. List B with a single
            // NOMATCH rule then resets the result, and the entry returns NOMATCH.
            if (matched) {
                remembered = RMAP_RESULT_PERMIT;
            } else if (remembered != RMAP_RESULT_PERMIT) {
                return remembered;
            }
        }
        // A table whose slots are all empty counts as no match. An entry with no table at all
        // skips this check and goes straight to its type.
        if (!any) {
            return RMAP_RESULT_NOMATCH;
        }
    }
    // A deny entry that matched returns DENY without running its set rules.
    if (index->type == RMAP_DENY) {
        return RMAP_RESULT_DENY;
    }
    // Set rules run in list order, and their results are ignored.
    for (route_map_rule *r = index->set_list.head; r != nullptr; r = r->next) {
        if (r->cmd != nullptr && r->cmd->func_apply != nullptr) {
            r->cmd->func_apply(r->value, p, r, object);
        }
    }
    return RMAP_RESULT_PERMIT;
}

int route_map_apply(struct route_map *map, const struct prefix *p, void *object) {
    // The walk starts at depth 0, and each call map followed adds one.
    return apply_map(map, p, object, 0);
}

// Each setter replaces the previous hook. Passing null disables it, since every caller checks for
// null.
void route_map_add_hook(struct kva_vr *vr, route_map_hook_fn fn) {
    master_of(vr)->add_hook = fn;
}

void route_map_delete_hook(struct kva_vr *vr, route_map_hook_fn fn) {
    master_of(vr)->delete_hook = fn;
}

void route_map_event_hook(struct kva_vr *vr, route_map_event_hook_fn fn) {
    master_of(vr)->event_hook = fn;
}

const char *route_map_type_str(int type) {
    switch (type) {
        case RMAP_PERMIT:
            return "permit";
        case RMAP_DENY:
            return "deny";
        default:
            // Any type other than permit or deny gives an empty string.
            return "";
    }
}

int route_map_code_map6(uint32_t code) {
    static constexpr int kMap[] = {1, 0, 0, 3, 3, 2};
    // Looks codes 0 to 5 up in kMap, and any larger code gives 3. For example, code 1 gives 0 and
    // code 9 gives 3.
    return code < 6 ? kMap[code] : 3;
}

int route_map_code_map3(uint32_t code) {
    static constexpr int kMap[] = {2, 1, 0};
    // Codes 0, 1 and 2 give 2, 1 and 0, and any larger code gives 3.
    return code < 3 ? kMap[code] : 3;
}
