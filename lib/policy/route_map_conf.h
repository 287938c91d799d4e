/* Route-map configuration text, written in every module (the writer of
 * the route-map mode, 63). Every line ends in a call of its own, and names
 * and rule texts of any length go in whole, so the text reads back as it
 * was written. */
#ifndef KORVI_LIB_POLICY_ROUTE_MAP_CONF_H
#define KORVI_LIB_POLICY_ROUTE_MAP_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

struct cfg_vect;
struct cli_ctx;
struct kva_vr;

/* The number of entries written. */
int route_map_config_encode(struct kva_vr *vr, struct cfg_vect *lines);
/* The writer of mode 63: 0. */
int route_map_config_write(struct cli_ctx *ctx);

#ifdef __cplusplus
}
#endif

#endif
