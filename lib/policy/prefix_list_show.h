/* The read side of prefix lists: the show and clear workers (the
 * management module prints the list headers and hands the entry views to
 * the context's hook), and the show of an outbound-route-filter list. */
#ifndef KORVI_LIB_POLICY_PREFIX_LIST_SHOW_H
#define KORVI_LIB_POLICY_PREFIX_LIST_SHOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cli_ctx;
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

/* What the management module's handler context holds in its hook. */
typedef int (*prefix_list_show_hook_fn)(struct cli_ctx *ctx);

int vty_show_prefix_list(struct cli_ctx *ctx, uint16_t afi, const char *name, const char *seq,
                         int view);
int vty_show_prefix_entry(struct cli_ctx *ctx, uint16_t afi, struct prefix_list *plist,
                          struct prefix_master *master, int view, uint32_t seq);
int vty_show_prefix_list_prefix(struct cli_ctx *ctx, uint16_t afi, const char *name,
                                const char *prefix_str, int view);
int vty_clear_prefix_list(struct cli_ctx *ctx, uint16_t afi, const char *name,
                          const char *prefix_str);

/* An outbound-route-filter list: printed to ctx when given; the list's
 * entry count, 0 when it does not exist. */
int prefix_list_orf_show(struct kva_vr *vr, struct cli_ctx *ctx, uint16_t afi, const char *name);

#ifdef __cplusplus
}
#endif

#endif
