/*
 * Prints route maps for the show command. show_route_map_handler either picks one map by name or
 * walks every map of the vr's master, and hands each to route_map_display. route_map_display walks
 * the map's entries by their next links and prints each one with display_entry. An entry prints
 * its match clauses, its set clauses and, when needed, its action. Match clauses print one line
 * per list slot, with all of that list's rule texts on it. Set clauses print one line per rule,
 * leaving out the next-hop commands named in kShowHidden.
 */
#include "lib/policy/route_map_show.h"

#include <cstring>

#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/route_map.h"

namespace {

constexpr const char *kMsgNoMap = "%% Can't find route-map name %s\n";

// Set rules that show leaves out.
constexpr const char *kShowHidden[] = {"ip next-hop", "ipv6 next-hop", "ip default next-hop",
                                       "ipv6 default next-hop"};

// A rule without text prints as an empty word, so its line keeps its shape.
const char *text_of(const route_map_rule *rule) {
    return rule->rule_str != nullptr ? rule->rule_str : "";
}

route_map_match_type_list *list_at(const route_map_index *e, uint32_t slot) {
    return static_cast<route_map_match_type_list *>(e->match_list->slots[slot]);
}

// Names are compared exactly: only these four command names are hidden, and a rule of any other
// command prints.
bool shown(const route_map_rule *rule) {
    for (const char *name : kShowHidden) {
        if (std::strcmp(rule->cmd->str, name) == 0) {
            return false;
        }
    }
    return true;
}

void display_entry(cli_ctx *ctx, const route_map *map, const route_map_index *e) {
    cli_out(ctx, "route-map %s, %s, sequence %d\n", map->name, route_map_type_str(e->type),
            static_cast<int>(e->pref));
    cli_out(ctx, "  Match clauses:\n");
    // An entry with no match table prints only the heading. An empty slot prints nothing at all,
    // while a list with no rules still prints an empty line.
    for (uint32_t i = 0; e->match_list != nullptr && i < e->match_list->active; i++) {
        route_map_match_type_list *list = list_at(e, i);
        if (list == nullptr) {
            continue;
        }
        const route_map_rule *first = list->rules.head;
        if (first != nullptr) {
            if (first->cmd->display != nullptr) {
                cli_out(ctx, "    %s %s:", first->cmd->display, first->cmd->str);
            } else {
                cli_out(ctx, "    %s:", first->cmd->str);
            }
            // Every rule of the list follows the command on the same line, in list order.
            for (const route_map_rule *r = first; r != nullptr; r = r->next) {
                cli_out(ctx, " %s", text_of(r));
            }
        }
        cli_out(ctx, "\n");
    }
    cli_out(ctx, "  Set clauses:\n");
    for (const route_map_rule *r = e->set_list.head; r != nullptr; r = r->next) {
        if (!shown(r)) {
            continue;
        }
        if (r->cmd->display != nullptr) {
            cli_out(ctx, "    %s %s: %s\n", r->cmd->str, r->cmd->display, text_of(r));
        } else {
            cli_out(ctx, "    %s %s\n", r->cmd->str, text_of(r));
        }
    }
    // What a permit entry does after it matched, when not simply permit.
    if (e->call_map != nullptr || e->after_match != RMAP_AFTER_STOP) {
        cli_out(ctx, "  Action:\n");
        if (e->call_map != nullptr) {
            cli_out(ctx, "    call %s\n", e->call_map);
        }
        if (e->after_match == RMAP_AFTER_NEXT) {
            cli_out(ctx, "    on-match next\n");
        } else if (e->after_match == RMAP_AFTER_GOTO) {
            cli_out(ctx, "    on-match goto %d\n", static_cast<int>(e->goto_pref));
        }
    }
}

int show_route_map_handler(cli_ctx *ctx, int argc, char **argv) {
    kva_vr *vr = policy_vr(ctx);
    // With a name, only that map prints; an unknown name prints kMsgNoMap and fails.
    if (argc > 0) {
        route_map *map = route_map_lookup_by_name(vr, argv[0]);
        if (map == nullptr) {
            cli_out(ctx, kMsgNoMap, argv[0]);
            return CLI_RESULT_ERROR;
        }
        route_map_display(ctx, map);
        return CLI_RESULT_OK;
    }
    // Without a name and without a vr there is nothing to list, and that still counts as success.
    if (vr == nullptr) {
        return CLI_RESULT_OK;
    }
    for (route_map *map = vr->rmap_master.first; map != nullptr; map = map->next) {
        route_map_display(ctx, map);
    }
    return CLI_RESULT_OK;
}

// One help string per word of the command, ended by nullptr.
const char *kShowHelp[] = {"Show running system information", "Route-map information",
                           "Route-map name (Max Size 63)", nullptr};

}  // namespace

extern "C" {

struct cli_element show_route_map_cmd =
    CLI_ELEMENT("show route-map (|WORD)", show_route_map_handler, kShowHelp);

void route_map_display(struct cli_ctx *ctx, struct route_map *map) {
    // A null context or map prints nothing.
    if (ctx == nullptr || map == nullptr) {
        return;
    }
    for (const route_map_index *e = map->head; e != nullptr; e = e->next) {
        display_entry(ctx, map, e);
    }
}

}  // extern "C"
