/* The read side of prefix lists: the show and clear workers, and the
 * configuration text that the management module writes for the IPv4 and
 * IPv6 prefix lists of a virtual router. */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_SHOW_H
#define KORVI_LIB_POLICY_PREFIX_LIST_SHOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cli_ctx;
struct cfg_vect;
struct kva_vr;
struct prefix_list;
struct prefix_master;

/* Views of vty_show_prefix_list. */
#define PREFIX_SHOW_NORMAL 0
#define PREFIX_SHOW_SUMMARY 1
#define PREFIX_SHOW_DETAIL 2
#define PREFIX_SHOW_SEQ 3
/* Views of vty_show_prefix_list_prefix (exact is PREFIX_SHOW_NORMAL). */
#define PREFIX_SHOW_LONGER 4
#define PREFIX_SHOW_FIRST_MATCH 5

/* The management module's module number: it prints list headers and hands
 * the entry views to the context's hook. */
#define PREFIX_LIST_OMU_MODULE 18

/* What the management module's handler context holds in its hook. */
typedef int (*prefix_list_show_hook_fn)(struct cli_ctx *ctx);

/* Configuration writer slots (modes) of the two families. */
#define PREFIX_LIST_CONFIG_SLOT_IPV4 56
#define PREFIX_LIST_CONFIG_SLOT_IPV6 61

int vty_show_prefix_list(struct cli_ctx *ctx, uint16_t afi, const char *name, const char *seq,
                         int view);
int vty_show_prefix_entry(struct cli_ctx *ctx, uint16_t afi, struct prefix_list *plist,
                          struct prefix_master *master, int view, uint32_t seq);
int vty_show_prefix_list_prefix(struct cli_ctx *ctx, uint16_t afi, const char *name,
                                const char *prefix_str, int view);
int vty_clear_prefix_list(struct cli_ctx *ctx, uint16_t afi, const char *name,
                          const char *prefix_str);

/* The number of description and entry lines written (0 for an unknown
 * afi). Each line ends in a call of its own, and no piece is long enough
 * to be cut, so every line reads back as written. */
int config_encode_prefix_afi(struct kva_vr *vr, uint16_t afi, struct cfg_vect *lines);
int config_encode_prefix_ipv4(struct kva_vr *vr, struct cfg_vect *lines);
int config_encode_prefix_ipv6(struct kva_vr *vr, struct cfg_vect *lines);
int config_write_prefix_ipv4(struct cli_ctx *ctx);
int config_write_prefix_ipv6(struct cli_ctx *ctx);

#ifdef __cplusplus
}
#endif

#endif
