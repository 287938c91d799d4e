/*
 * Adds, replaces and removes the match and set rules of one route-map entry of a virtual router.
 * Each call that takes a map name first resolves, through find, the map by name, the entry by type
 * and preference, and the rule command by name, and it returns the first failing POLICY_ERR code.
 * Adding calls then compile the argument with the command's compile hook before they touch any
 * list. Match rules live in per-command match type lists held in the entry's match vector, while
 * set rules live in one set list; route_map_match_delete frees a match list once it empties, and
 * frees the vector once no list is left. After each change the map's name goes to the router's
 * event hook, if one is installed, with an event saying whether a rule was added, replaced or
 * deleted.
 */
#include "lib/policy/route_map_rule.h"

#include <cstring>

#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_result.h"
#include "pal/pal_assert.h"

namespace {

constexpr const char *kUnit = "routemaprule";
// The argument used by route_map_set_set_interface when it is given no words.
constexpr char kNull0[] = "null0";

// The hook is optional; with none installed, changes are made without any notice.
void send_event(kva_vr *vr, int event, const char *name) {
    if (vr->rmap_master.event_hook != nullptr) {
        vr->rmap_master.event_hook(vr, event, name);
    }
}

// What every operation finds first, in this order: the map, the entry,
// the command.
struct Target {
    route_map *map = nullptr;
    route_map_index *index = nullptr;
    route_map_rule_cmd *cmd = nullptr;
};

// On failure, t keeps what was found up to that point, and the later fields stay null.
int find(kva_vr *vr, const char *name, int type, int32_t pref, const char *cmd_name, bool match,
         Target &t) {
    t.map = route_map_lookup_by_name(vr, name);
    if (t.map == nullptr) {
        return POLICY_ERR_NO_MAP;
    }
    t.index = route_map_index_lookup(t.map, type, pref);
    if (t.index == nullptr) {
        return POLICY_ERR_NO_INDEX;
    }
    t.cmd = match ? route_map_lookup_match(vr, cmd_name) : route_map_lookup_set(vr, cmd_name);
    // A match list keeps its command's name in a fixed field: a longer name
    // would never be found again, and every call would add a list.
    if (match && t.cmd != nullptr && std::strlen(cmd_name) >= RMAP_MATCH_NAME_SIZE) {
        t.cmd = nullptr;
    }
    if (t.cmd == nullptr) {
        return POLICY_ERR_NO_RULE;
    }
    return POLICY_OK;
}

// The compiled value of an argument; false when the command refuses it.
bool compile(route_map_rule_cmd *cmd, const char *arg, void *&value) {
    value = nullptr;
    if (cmd->func_compile == nullptr) {
        return true;
    }
    value = cmd->func_compile(arg);
    return value != nullptr;
}

// A compiled value that no rule took.
void discard(route_map_rule_cmd *cmd, void *value) {
    // Only a command with a free hook has a value to free.
    if (value != nullptr && cmd->func_free != nullptr) {
        cmd->func_free(value);
    }
}

// The allocation is zeroed, so next and prev are null until the rule is linked. The argument text
// is duplicated, so the caller's string may go away; a null argument leaves rule_str null, which
// text_of writes as empty.
route_map_rule *rule_new(route_map_rule_cmd *cmd, const char *arg, void *value, uint8_t flags) {
    auto *rule =
        static_cast<route_map_rule *>(mfh_calloc(MTYPE_ROUTE_MAP_RULE, sizeof(route_map_rule)));
    rule->cmd = cmd;
    rule->value = value;
    rule->rule_str = arg == nullptr ? nullptr : mfh_strdup(MTYPE_ROUTE_MAP_RULE_STR, arg);
    rule->flags = flags;
    return rule;
}

// On an empty list, head is set too, so head and tail both point to the only rule.
void rule_append(route_map_rule_list *list, route_map_rule *rule) {
    rule->next = nullptr;
    rule->prev = list->tail;
    if (list->tail != nullptr) {
        list->tail->next = rule;
    } else {
        list->head = rule;
    }
    list->tail = rule;
}

// This mirrors rule_append: on an empty list, tail is set too.
void rule_prepend(route_map_rule_list *list, route_map_rule *rule) {
    rule->prev = nullptr;
    rule->next = list->head;
    if (list->head != nullptr) {
        list->head->prev = rule;
    } else {
        list->tail = rule;
    }
    list->head = rule;
}

// A rule without a command never matches any name.
bool of_cmd(const route_map_rule *rule, const char *cmd_name) {
    return rule->cmd != nullptr && std::strcmp(rule->cmd->str, cmd_name) == 0;
}

// Returns the first rule of the command in list order, or null if there is none.
route_map_rule *first_set_rule(route_map_index *index, const char *cmd_name) {
    for (route_map_rule *r = index->set_list.head; r != nullptr; r = r->next) {
        if (of_cmd(r, cmd_name)) {
            return r;
        }
    }
    return nullptr;
}

// Null words give a null argument, the same as a command written without an argument.
const char *first_word(char **words) {
    return words == nullptr ? nullptr : words[0];
}

// Replacing rules is rule-level: the rules leave the list, the list itself
// stays for the rule that follows. (The shared delete path would free the
// list once it empties.)
int remove_all(route_map_rule_list *list, const char *cmd_name, const route_map_rule *keep) {
    // next is saved before the rule is deleted, so the walk never reads a removed rule; keep is
    // passed over even when its command matches.
    int removed = 0;
    for (route_map_rule *r = list->head, *next; r != nullptr; r = next) {
        next = r->next;
        if (r != keep && of_cmd(r, cmd_name)) {
            route_map_rule_delete(list, r);
            removed++;
        }
    }
    return removed;
}

// The common steps of the adding match operations up to the list.
int match_prepare(kva_vr *vr, const char *name, int type, int32_t pref, const char *cmd_name,
                  const char *arg, Target &t, void *&value, route_map_match_type_list *&ml) {
    if (int rc = find(vr, name, type, pref, cmd_name, true, t)) {
        return rc;
    }
    // Compiling before the list lookup means a refused argument leaves the entry's match vector
    // untouched.
    if (!compile(t.cmd, arg, value)) {
        return POLICY_ERR_BAD_ARGUMENT;
    }
    ml = route_map_match_type_list_get(vr, t.index, cmd_name);
    return POLICY_OK;
}

int set_common(kva_vr *vr, const char *name, int type, int32_t pref, const char *cmd_name,
               const char *arg, uint8_t flags, bool first_only) {
    Target t;
    if (int rc = find(vr, name, type, pref, cmd_name, false, t)) {
        return rc;
    }
    void *value = nullptr;
    if (!compile(t.cmd, arg, value)) {
        return POLICY_ERR_BAD_ARGUMENT;
    }
    int removed = 0;
    // The next-hop forms replace only the first rule of the command. Every other set command
    // replaces all of its rules: an entry with two "metric" rules loses both, gets the new one,
    // and reports REPLACED.
    if (first_only) {
        if (route_map_rule *old = first_set_rule(t.index, cmd_name)) {
            route_map_rule_delete(&t.index->set_list, old);
            removed = 1;
        }
    } else {
        removed = remove_all(&t.index->set_list, cmd_name, nullptr);
    }
    route_map_rule *rule = rule_new(t.cmd, arg, value, flags);
    // The HEAD flag puts the new rule before every earlier set rule in list order; without it, the
    // rule goes last.
    if (flags & RMAP_RULE_FLAG_HEAD) {
        rule_prepend(&t.index->set_list, rule);
    } else {
        rule_append(&t.index->set_list, rule);
    }
    send_event(vr, removed ? RMAP_EVENT_SET_REPLACED : RMAP_EVENT_SET_ADDED, t.map->name);
    return POLICY_OK;
}

}  // namespace

int route_map_match_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                        const char *cmd_name, const char *arg) {
    Target t;
    void *value = nullptr;
    route_map_match_type_list *ml = nullptr;
    if (int rc = match_prepare(vr, name, type, pref, cmd_name, arg, t, value, ml)) {
        return rc;
    }
    // Looks for a rule with equal text; that rule is the one remove_all keeps.
    route_map_rule *same = nullptr;
    for (route_map_rule *r = ml->rules.head; r != nullptr; r = r->next) {
        if (of_cmd(r, cmd_name) && rulecmp(r->rule_str, arg) == 0) {
            same = r;
            break;
        }
    }
    // Traced: with rules "A" and "B", the argument "B" removes A, keeps B, discards the new value
    // and reports REPLACED. The argument "C" removes both rules, appends C and reports REPLACED.
    // On an empty list, the new rule is ADDED.
    int removed = remove_all(&ml->rules, cmd_name, same);
    if (same != nullptr) {
        // The equal rule stays; the daemon hears of a change only when
        // another rule went.
        discard(t.cmd, value);
        if (removed) {
            send_event(vr, RMAP_EVENT_MATCH_REPLACED, t.map->name);
        }
        return POLICY_OK;
    }
    rule_append(&ml->rules, rule_new(t.cmd, arg, value, 0));
    send_event(vr, removed ? RMAP_EVENT_MATCH_REPLACED : RMAP_EVENT_MATCH_ADDED, t.map->name);
    return POLICY_OK;
}

// Only the first word is used. Every rule of the command goes, even one with equal text, and the
// new rule is appended in its place.
int route_map_match_set_replace(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *cmd_name, char **words) {
    Target t;
    void *value = nullptr;
    route_map_match_type_list *ml = nullptr;
    const char *arg = first_word(words);
    if (int rc = match_prepare(vr, name, type, pref, cmd_name, arg, t, value, ml)) {
        return rc;
    }
    int removed = remove_all(&ml->rules, cmd_name, nullptr);
    rule_append(&ml->rules, rule_new(t.cmd, arg, value, 0));
    send_event(vr, removed ? RMAP_EVENT_MATCH_REPLACED : RMAP_EVENT_MATCH_ADDED, t.map->name);
    return POLICY_OK;
}

int route_map_bitmap_match_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                               const char *cmd_name, const char *arg) {
    Target t;
    void *value = nullptr;
    route_map_match_type_list *ml = nullptr;
    if (int rc = match_prepare(vr, name, type, pref, cmd_name, arg, t, value, ml)) {
        return rc;
    }
    // The first rule of the command stays as it is, and its text is not updated. The new value is
    // discarded, yet REPLACED is still reported.
    for (route_map_rule *r = ml->rules.head; r != nullptr; r = r->next) {
        if (of_cmd(r, cmd_name)) {
            discard(t.cmd, value);
            send_event(vr, RMAP_EVENT_MATCH_REPLACED, t.map->name);
            return POLICY_OK;
        }
    }
    rule_append(&ml->rules, rule_new(t.cmd, arg, value, 0));
    send_event(vr, RMAP_EVENT_MATCH_ADDED, t.map->name);
    return POLICY_OK;
}

void route_map_match_delete(struct kva_vr *vr, struct route_map_match_type_list *list,
                            struct route_map_rule *rule, struct route_map_rule_cmd *,
                            struct route_map_index *index) {
    pal_assert_unit(kUnit, list != nullptr && rule != nullptr && index != nullptr);
    route_map_rule_delete(&list->rules, rule);
    // An emptied list is cleared from each slot that holds it and then freed. If no other slot
    // holds a list, the vector is freed and match_list set to null, so the encoder writes no match
    // lines for the entry.
    if (list->rules.head == nullptr && index->match_list != nullptr) {
        vector *table = index->match_list;
        bool left = false;
        for (uint32_t i = 0; i < table->active; i++) {
            if (table->slots[i] == list) {
                vector_unset(table, i);
            } else if (table->slots[i] != nullptr) {
                left = true;
            }
        }
        pal_mem_free(MTYPE_ROUTE_MAP_MATCH_LIST, list);
        if (!left) {
            vector_free(table);
            index->match_list = nullptr;
        }
    }
    // The event is sent for every deletion, whether or not the list went with it.
    send_event(vr, RMAP_EVENT_MATCH_DELETED, index->map->name);
}

int route_map_match_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                          const char *cmd_name, const char *arg) {
    Target t;
    if (int rc = find(vr, name, type, pref, cmd_name, true, t)) {
        return rc;
    }
    route_map_match_type_list *ml = route_map_match_type_list_lookup(t.index, cmd_name);
    if (ml == nullptr) {
        return POLICY_ERR_NO_RULE;
    }
    // A null argument deletes every rule of the list, and each deletion sends its own event.
    if (arg == nullptr) {
        // The list goes with its last rule: stop touching it then.
        for (route_map_rule *r = ml->rules.head, *next; r != nullptr; r = next) {
            next = r->next;
            route_map_match_delete(vr, ml, r, t.cmd, t.index);
        }
        return POLICY_OK;
    }
    for (route_map_rule *r = ml->rules.head; r != nullptr; r = r->next) {
        if (of_cmd(r, cmd_name) && rulecmp(r->rule_str, arg) == 0) {
            route_map_match_delete(vr, ml, r, t.cmd, t.index);
            return POLICY_OK;
        }
    }
    // Returns 1 when the list holds no rule with that text.
    return 1;
}

// Removes the first rule of the command, whatever its text.
int route_map_match_unset_first(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *cmd_name) {
    Target t;
    if (int rc = find(vr, name, type, pref, cmd_name, true, t)) {
        return rc;
    }
    route_map_match_type_list *ml = route_map_match_type_list_lookup(t.index, cmd_name);
    if (ml == nullptr) {
        return POLICY_ERR_NO_RULE;
    }
    for (route_map_rule *r = ml->rules.head; r != nullptr; r = r->next) {
        if (of_cmd(r, cmd_name)) {
            route_map_match_delete(vr, ml, r, t.cmd, t.index);
            return POLICY_OK;
        }
    }
    return 1;
}

int route_map_set_set(struct kva_vr *vr, const char *name, int type, int32_t pref,
                      const char *cmd_name, const char *arg, uint8_t flags) {
    return set_common(vr, name, type, pref, cmd_name, arg, flags, false);
}

// Removes at most one rule per call: the first of the command whose text equals the argument, or
// simply the first of the command when the argument is null.
int route_map_set_unset(struct kva_vr *vr, const char *name, int type, int32_t pref,
                        const char *cmd_name, const char *arg) {
    Target t;
    if (int rc = find(vr, name, type, pref, cmd_name, false, t)) {
        return rc;
    }
    for (route_map_rule *r = t.index->set_list.head; r != nullptr; r = r->next) {
        if (of_cmd(r, cmd_name) && (arg == nullptr || rulecmp(r->rule_str, arg) == 0)) {
            route_map_rule_delete(&t.index->set_list, r);
            send_event(vr, RMAP_EVENT_SET_DELETED, t.map->name);
            return POLICY_OK;
        }
    }
    return 1;
}

// The count and the spare value are ignored; only the first word becomes the rule, replacing only
// the first rule of the command.
int route_map_set_set_nexthop(struct kva_vr *vr, const char *name, int type, int32_t pref,
                              const char *cmd_name, char **words, uint16_t, uint32_t,
                              uint8_t flags) {
    return set_common(vr, name, type, pref, cmd_name, first_word(words), flags, true);
}

// The trailing argument is ignored, so a default next-hop list is stored exactly like a next-hop
// list.
int route_map_set_set_def_nexthop(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *cmd_name, char **words, uint16_t count,
                                  uint32_t spare, uint8_t flags, uint16_t) {
    return route_map_set_set_nexthop(vr, name, type, pref, cmd_name, words, count, spare, flags);
}

int route_map_set_unset_nexthop(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *cmd_name, char **words) {
    Target t;
    if (int rc = find(vr, name, type, pref, cmd_name, false, t)) {
        return rc;
    }
    // Nothing removed is said, as the other removals say it: a "no" form
    // naming another list must not report that it removed one.
    route_map_rule *r = first_set_rule(t.index, cmd_name);
    // Null words remove the first rule of the command regardless of its text; otherwise only the
    // first rule is compared, never a later one.
    if (r == nullptr || (words != nullptr && rulecmp(r->rule_str, words[0]) != 0)) {
        return 1;
    }
    route_map_rule_delete(&t.index->set_list, r);
    send_event(vr, RMAP_EVENT_SET_DELETED, t.map->name);
    return POLICY_OK;
}

int route_map_set_unset_def_nexthop(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                    const char *cmd_name, char **words) {
    return route_map_set_unset_nexthop(vr, name, type, pref, cmd_name, words);
}

// Nothing is removed here, so each call adds one more interface rule, placed first or last
// according to the HEAD flag.
int route_map_set_set_interface(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                const char *cmd_name, char **words, uint16_t, uint32_t,
                                uint8_t flags) {
    Target t;
    if (int rc = find(vr, name, type, pref, cmd_name, false, t)) {
        return rc;
    }
    const char *arg = words == nullptr ? kNull0 : words[0];
    void *value = nullptr;
    if (!compile(t.cmd, arg, value)) {
        return POLICY_ERR_BAD_ARGUMENT;
    }
    route_map_rule *rule = rule_new(t.cmd, arg, value, flags);
    if (flags & RMAP_RULE_FLAG_HEAD) {
        rule_prepend(&t.index->set_list, rule);
    } else {
        rule_append(&t.index->set_list, rule);
    }
    send_event(vr, RMAP_EVENT_SET_ADDED, t.map->name);
    return POLICY_OK;
}

int route_map_set_unset_interface(struct kva_vr *vr, const char *name, int type, int32_t pref,
                                  const char *cmd_name) {
    Target t;
    if (int rc = find(vr, name, type, pref, cmd_name, false, t)) {
        return rc;
    }
    // Removes every rule of the command and sends one event per rule; it returns POLICY_OK even
    // when none was found.
    for (route_map_rule *r = t.index->set_list.head, *next; r != nullptr; r = next) {
        next = r->next;
        if (of_cmd(r, cmd_name)) {
            route_map_rule_delete(&t.index->set_list, r);
            send_event(vr, RMAP_EVENT_SET_DELETED, t.map->name);
        }
    }
    return POLICY_OK;
}
