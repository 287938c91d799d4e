/*
 * Writes every route-map entry of a virtual router as configuration text. route_map_config_encode
 * walks each map and, within it, each entry in list order, and encode_entry writes one entry: its
 * "route-map" header, one match line per non-empty match list, one set line per set rule, then the
 * call and on-match lines. Entries are separated by "!", and one more "!" closes the block when
 * any entry was written. route_map_config_write takes the line buffer and the virtual router from
 * the session, encodes into that buffer and sends it to the session's output.
 */
#include "lib/policy/route_map_conf.h"

#include "lib/cli/cli.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/policy_conf.h"
#include "lib/policy/route_map.h"

namespace {

// A rule without text is written as an empty word, so its command name still appears on the line.
const char *text_of(const route_map_rule *rule) {
    return rule->rule_str != nullptr ? rule->rule_str : "";
}

// Match lists sit in the entry's vector by slot; a slot may be null, and the caller skips such
// slots.
route_map_match_type_list *list_at(const route_map_index *e, uint32_t slot) {
    return static_cast<route_map_match_type_list *>(e->match_list->slots[slot]);
}

/* Configuration text. Names and rule texts go through cfg_vect_add_text,
 * so a long one is neither cut nor glued to the next line, and every line
 * ends in a call of its own. */

void end_line(cfg_vect *lines) {
    cfg_vect_add_cmd(lines, "\n");
}

void encode_entry(cfg_vect *lines, const route_map *map, const route_map_index *e) {
    cfg_vect_add_cmd(lines, "route-map ");
    cfg_vect_add_text(lines, map->name);
    cfg_vect_add_cmd(lines, " %s %d", route_map_type_str(e->type), static_cast<int>(e->pref));
    end_line(lines);
    // A null match_list means the entry has no match lines. Each list gives one line: the command
    // name comes from the head rule, then every rule's text follows, so rules "A" and "B" of "ip
    // address" give " match ip address A B".
    for (uint32_t i = 0; e->match_list != nullptr && i < e->match_list->active; i++) {
        route_map_match_type_list *list = list_at(e, i);
        if (list == nullptr || list->rules.head == nullptr) {
            continue;
        }
        cfg_vect_add_cmd(lines, " match ");
        cfg_vect_add_text(lines, list->rules.head->cmd->str);
        for (const route_map_rule *r = list->rules.head; r != nullptr; r = r->next) {
            cfg_vect_add_cmd(lines, " ");
            cfg_vect_add_text(lines, text_of(r));
        }
        end_line(lines);
    }
    // Next-hop rules are written too: "set ip next-hop" and "set ipv6
    // next-hop" read them back.
    for (const route_map_rule *r = e->set_list.head; r != nullptr; r = r->next) {
        cfg_vect_add_cmd(lines, " set ");
        cfg_vect_add_text(lines, r->cmd->str);
        cfg_vect_add_cmd(lines, " ");
        cfg_vect_add_text(lines, text_of(r));
        if ((r->flags & RMAP_RULE_FLAG_ADDITIVE) != 0) {
            cfg_vect_add_cmd(lines, " additive");
        }
        end_line(lines);
    }
    if (e->call_map != nullptr) {
        cfg_vect_add_cmd(lines, " call ");
        cfg_vect_add_text(lines, e->call_map);
        end_line(lines);
    }
    // Any other after_match value writes no on-match line.
    if (e->after_match == RMAP_AFTER_NEXT) {
        cfg_vect_add_cmd(lines, " on-match next\n");
    } else if (e->after_match == RMAP_AFTER_GOTO) {
        cfg_vect_add_cmd(lines, " on-match goto %d\n", static_cast<int>(e->goto_pref));
    }
}

}  // namespace

extern "C" {

int route_map_config_encode(struct kva_vr *vr, struct cfg_vect *lines) {
    // Null input writes nothing and counts 0 entries.
    if (vr == nullptr || lines == nullptr) {
        return 0;
    }
    int count = 0;
    for (const route_map *map = vr->rmap_master.first; map != nullptr; map = map->next) {
        for (const route_map_index *e = map->head; e != nullptr; e = e->next) {
            // The separator goes before every entry but the first; with three entries that gives
            // two "!" lines between them, plus the closing one below.
            if (count > 0) {
                cfg_vect_add_cmd(lines, "!\n");
            }
            encode_entry(lines, map, e);
            count++;
        }
    }
    if (count > 0) {
        cfg_vect_add_cmd(lines, "!\n");
    }
    return count;
}

int route_map_config_write(struct cli_ctx *ctx) {
    cfg_vect *lines = policy_conf_lines(ctx);
    route_map_config_encode(policy_vr(ctx), lines);
    cfg_vect_out(lines, ctx->out, ctx->out_arg);
    // Returns 0 whatever the number of entries written.
    return 0;
}

}  // extern "C"
