#include "lib/policy/route_map_show.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "lib/cli/cli_mode.h"
#include "lib/core/cfg_vect.h"
#include "lib/core/lib.h"
#include "lib/core/modbmap.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/policy/route_map.h"
#include "lib/policy/route_map_cli.h"

namespace {

constexpr const char *kMsgNoMap = "%% Can't find route-map name %s\n";
constexpr uint16_t kOmuCode = 63;

// Set rules that show leaves out.
constexpr const char *kShowHidden[] = {"ip next-hop", "ipv6 next-hop", "ip default next-hop",
                                       "ipv6 default next-hop"};

const char *type_word(int32_t type) {
    switch (type) {
        case RMAP_PERMIT:
            return "permit";
        case RMAP_DENY:
            return "deny";
        default:
            return "";
    }
}

const char *text_of(const route_map_rule *rule) {
    return rule->rule_str != nullptr ? rule->rule_str : "";
}

kva_vr *vr_of(const cli_ctx *ctx) {
    if (ctx->vr != nullptr) {
        return ctx->vr;
    }
    return ctx->lg != nullptr ? ctx->lg->vr_current : nullptr;
}

route_map_match_type_list *list_at(const route_map_index *e, uint32_t slot) {
    return static_cast<route_map_match_type_list *>(e->match_list->slots[slot]);
}

bool shown(const route_map_rule *rule) {
    for (const char *name : kShowHidden) {
        if (std::strcmp(rule->cmd->str, name) == 0) {
            return false;
        }
    }
    return true;
}

void display_entry(cli_ctx *ctx, const route_map *map, const route_map_index *e) {
    cli_out(ctx, "route-map %s, %s, sequence %d\n", map->name, type_word(e->type),
            static_cast<int>(e->pref));
    cli_out(ctx, "  Match clauses:\n");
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
    kva_vr *vr = vr_of(ctx);
    if (argc > 0) {
        route_map *map = route_map_lookup_by_name(vr, argv[0]);
        if (map == nullptr) {
            cli_out(ctx, kMsgNoMap, argv[0]);
            return CLI_RESULT_ERROR;
        }
        route_map_display(ctx, map);
        return CLI_RESULT_OK;
    }
    if (vr == nullptr) {
        return CLI_RESULT_OK;
    }
    for (route_map *map = vr->rmap_master.first; map != nullptr; map = map->next) {
        route_map_display(ctx, map);
    }
    return CLI_RESULT_OK;
}

const char *kShowHelp[] = {"Show running system information", "Route-map information",
                           "Route-map name (Max Size 63)", nullptr};

/* Configuration text. Names and rule texts go through cfg_vect_add_text,
 * so a long one is neither cut nor glued to the next line, and every line
 * ends in a call of its own. */

void end_line(cfg_vect *lines) {
    cfg_vect_add_cmd(lines, "\n");
}

void encode_entry(cfg_vect *lines, const route_map *map, const route_map_index *e) {
    cfg_vect_add_cmd(lines, "route-map ");
    cfg_vect_add_text(lines, map->name);
    cfg_vect_add_cmd(lines, " %s %d", type_word(e->type), static_cast<int>(e->pref));
    end_line(lines);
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
    if (e->after_match == RMAP_AFTER_NEXT) {
        cfg_vect_add_cmd(lines, " on-match next\n");
    } else if (e->after_match == RMAP_AFTER_GOTO) {
        cfg_vect_add_cmd(lines, " on-match goto %d\n", static_cast<int>(e->goto_pref));
    }
}

/* Installers. */

struct Installer {
    cli_tree *tree;
    bool omu;

    // A mode-63 record; marked records are forwarded by the management
    // module as route-map configuration.
    void add(cli_element *cel, bool marked, bool hidden = false) const {
        uint16_t flags = hidden ? CLI_FLAG_HIDDEN : 0;
        if (omu) {
            cli_install_omu(tree, CLI_MODE_ROUTE_MAP, PM_RMAP, CLI_PRIV_USER, flags, cel);
        } else {
            cli_install_gen(tree, CLI_MODE_ROUTE_MAP, CLI_PRIV_USER, flags, cel);
        }
        if (marked) {
            cli_set_omu_cmd(cel, CLI_MODE_ROUTE_MAP, kOmuCode);
        }
    }

    void add_all(std::initializer_list<cli_element *> cels, bool marked) const {
        for (cli_element *cel : cels) {
            add(cel, marked);
        }
    }
};

bool installer(lib_globals *lg, Installer *in) {
    if (lg == nullptr || lg->cli_tree == nullptr) {
        return false;
    }
    in->tree = lg->cli_tree;
    in->omu = lg->module_id == ROUTE_MAP_OMU_MODULE;
    return true;
}

}  // namespace

extern "C" {

struct cli_element show_route_map_cmd =
    CLI_ELEMENT("show route-map (|WORD)", show_route_map_handler, kShowHelp);

void route_map_display(struct cli_ctx *ctx, struct route_map *map) {
    if (ctx == nullptr || map == nullptr) {
        return;
    }
    for (const route_map_index *e = map->head; e != nullptr; e = e->next) {
        display_entry(ctx, map, e);
    }
}

int route_map_config_encode(struct kva_vr *vr, struct cfg_vect *lines) {
    if (vr == nullptr || lines == nullptr) {
        return 0;
    }
    int count = 0;
    for (const route_map *map = vr->rmap_master.first; map != nullptr; map = map->next) {
        for (const route_map_index *e = map->head; e != nullptr; e = e->next) {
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
    if (ctx->cfg != nullptr) {
        cfg_vect_reset(ctx->cfg);
    } else {
        ctx->cfg = cfg_vect_init(nullptr);
    }
    route_map_config_encode(vr_of(ctx), ctx->cfg);
    cfg_vect_out(ctx->cfg, ctx->out, ctx->out_arg);
    return 0;
}

void route_map_init_default(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    cli_install_default(in.tree, CLI_MODE_ROUTE_MAP);
    cli_install_config(in.tree, CLI_MODE_ROUTE_MAP, route_map_config_write);
    cli_install_omu(in.tree, CLI_MODE_CONFIG, PM_RMAP, CLI_PRIV_USER, 0, &route_map_cmd);
    cli_set_omu_cmd(&route_map_cmd, CLI_MODE_ROUTE_MAP, kOmuCode);
    cli_install_omu(in.tree, CLI_MODE_CONFIG, PM_RMAP, CLI_PRIV_USER, 0, &no_route_map_cmd);
    for (auto [set, no] : {std::pair{&match_interface_cmd, &no_match_interface_cmd},
                           std::pair{&match_metric_cmd, &no_match_metric_cmd},
                           std::pair{&set_metric_cmd, &no_set_metric_cmd},
                           std::pair{&set_interface_cmd, &no_set_interface_cmd}}) {
        in.add(set, true);
        in.add(no, false);
    }
    // What a permit entry does after it matched: every routing family.
    in.add_all(
        {&rmap_on_match_next_cmd, &rmap_on_match_goto_cmd, &rmap_continue_cmd, &rmap_call_cmd},
        true);
    in.add_all({&no_rmap_on_match_cmd, &no_rmap_continue_cmd, &no_rmap_call_cmd}, false);
    if (in.omu) {
        cli_install_gen(in.tree, CLI_MODE_EXEC, CLI_PRIV_VR_ADMIN, 0, &show_route_map_cmd);
    }
}

void route_map_init_ipv4(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all(
        {&match_ip_addr_cmd, &no_match_ip_addr_cmd, &match_ip_addr_plist_cmd,
         &no_match_ip_addr_plist_cmd, &match_ip_peer_cmd, &no_match_ip_peer_cmd,
         &match_ipv6_peer_cmd, &no_match_ipv6_peer_cmd, &match_ip_nexthop_cmd,
         &no_match_ip_nexthop_cmd, &match_ip_nexthop_plist_cmd, &no_match_ip_nexthop_plist_cmd,
         &set_ip_nexthop_list_cmd, &no_set_ip_nexthop_list_cmd, &set_ip_nexthop_peer_address_cmd,
         &no_set_ip_nexthop_peer_address_cmd},
        true);
}

void route_map_init_ipv6(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all({&match_ipv6_addr_cmd, &no_match_ipv6_addr_cmd, &match_ipv6_addr_plist_cmd,
                &no_match_ipv6_addr_plist_cmd, &match_ipv6_nexthop_cmd, &no_match_ipv6_nexthop_cmd,
                &match_ipv6_nexthop_plist_cmd, &no_match_ipv6_nexthop_plist_cmd,
                &set_ipv6_nexthop_cmd, &no_set_ipv6_nexthop_cmd},
               true);
    in.add(&set_ipv6_nexthop_global_cmd, true, true);
    in.add(&no_set_ipv6_nexthop_global_cmd, true, true);
    in.add_all({&set_ipv6_nexthop_local_cmd, &no_set_ipv6_nexthop_local_cmd}, true);
}

void route_map_init_vpnv4(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all({&set_vpnv4_nexthop_cmd, &no_set_vpnv4_nexthop_cmd}, true);
}

void route_map_init_ospf(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all(
        {&match_tag_cmd, &no_match_tag_cmd, &match_route_type_cmd, &no_match_route_type_cmd,
         &set_tag_cmd, &no_set_tag_cmd, &set_metric_type_ospf_cmd, &no_set_metric_type_ospf_cmd},
        true);
    in.add(&set_metric_type_old_ospf_cmd, true, true);
    in.add(&no_set_metric_type_old_ospf_cmd, true, true);
}

void route_map_init_bgp(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all({&match_aspath_cmd, &no_match_aspath_cmd, &match_origin_cmd, &no_match_origin_cmd,
                &match_community_cmd, &no_match_community_cmd},
               true);
    in.add_all({&match_ecommunity_cmd, &no_match_ecommunity_cmd}, false);
    in.add_all({&set_as_path_prepend_cmd,  &no_set_as_path_prepend_cmd,
                &set_as_path_tag_cmd,      &no_set_as_path_tag_cmd,
                &set_origin_cmd,           &no_set_origin_cmd,
                &set_local_preference_cmd, &no_set_local_preference_cmd,
                &set_weight_cmd,           &no_set_weight_cmd,
                &set_atomic_aggregate_cmd, &no_set_atomic_aggregate_cmd,
                &set_aggregator_as_cmd,    &no_set_aggregator_as_cmd,
                &set_originator_id_cmd,    &no_set_originator_id_cmd,
                &set_community_delete_cmd, &no_set_community_delete_cmd,
                &set_community_cmd,        &set_community_none_cmd,
                &set_community_add_cmd,    &no_set_community_add_cmd,
                &no_set_community_cmd,     &no_set_community_none_cmd},
               true);
    in.add(&set_community_additive_cmd, true, true);
    in.add(&no_set_community_additive_cmd, true, true);
    in.add_all({&set_extcommunity_rt_cmd, &no_set_extcommunity_rt_cmd, &set_extcommunity_soo_cmd,
                &no_set_extcommunity_soo_cmd, &set_dampening_cmd, &set_dampening2_cmd,
                &no_set_dampening_cmd, &no_set_dampening2_cmd, &match_tag_cmd, &no_match_tag_cmd},
               true);
}

void route_map_init_isis(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all({&match_tag_cmd, &no_match_tag_cmd, &set_tag_cmd, &no_set_tag_cmd,
                &set_metric_type_isis_cmd, &no_set_metric_type_isis_cmd, &set_level_cmd,
                &no_set_level_cmd},
               true);
}

void route_map_init_rip(struct lib_globals *lg) {
    Installer in{};
    if (!installer(lg, &in)) {
        return;
    }
    in.add_all({&match_tag_cmd, &no_match_tag_cmd}, false);
}

void route_map_cli_init(struct lib_globals *lg) {
    route_map_init_default(lg);
    route_map_init_ipv4(lg);
    route_map_init_ipv6(lg);
    route_map_init_vpnv4(lg);
    route_map_init_ospf(lg);
    route_map_init_isis(lg);
    route_map_init_bgp(lg);
    route_map_init_rip(lg);
}

}  // extern "C"
