/* The show of route maps: the printer of one map and the show command,
 * which only the management module installs. */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_SHOW_H
#define KORVI_LIB_POLICY_ROUTE_MAP_SHOW_H

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct route_map;

/* Prints every entry of the map in ascending preference. */
void route_map_display(struct cli_ctx *ctx, struct route_map *map);

/* "show route-map (|WORD)", mode 4, privilege 15, management module only. */
extern struct cli_element show_route_map_cmd;

#ifdef __cplusplus
}
#endif

#endif
