/* The read side of route maps and their installers: the show command, the
 * configuration text of the route-map mode (written in every module), and
 * the per-family installers that put the route-map commands into a
 * daemon's command tree. The management module installs the mode-63
 * commands for the daemons of PM_RMAP; any other daemon for itself. */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_SHOW_H
#define KORVI_LIB_POLICY_ROUTE_MAP_SHOW_H

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;
struct cfg_vect;
struct route_map;

/* The module number whose daemon shows route maps and forwards the
 * route-map commands. */
#define ROUTE_MAP_OMU_MODULE 18

/* Prints every entry of the map in ascending preference. */
void route_map_display(struct cli_ctx *ctx, struct route_map *map);

/* "show route-map (|WORD)", mode 4, privilege 15, management module only. */
extern struct cli_element show_route_map_cmd;

/* Configuration text. Every line ends in a call of its own, and names and
 * rule texts of any length go in whole, so the text reads back as it was
 * written. The result is the number of entries written. */
int route_map_config_encode(struct kva_vr *vr, struct cfg_vect *lines);
/* The writer of mode 63: 0. */
int route_map_config_write(struct cli_ctx *ctx);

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

#ifdef __cplusplus
}
#endif

#endif
