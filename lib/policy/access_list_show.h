/* The show printer of one access list: each entry of the kinds a selector
 * asks for, with the match counter a daemon hands in. */
#ifndef KORVI_LIB_POLICY_ACCESS_LIST_SHOW_H
#define KORVI_LIB_POLICY_ACCESS_LIST_SHOW_H

#include <stdint.h>

#include "lib/policy/access_list.h"

#ifdef __cplusplus
extern "C" {
#endif

struct cli_ctx;

/* "Korvi", "Korvi extended", "Extended" or "Standard"; "" for another
 * kind. */
const char *get_filter_type_str(struct filter *filter);
/* The selector is an ACL type or ACL_TYPE_ALL. Counters: one per printed
 * entry, NULL for none. */
int access_list_show_entries(struct cli_ctx *ctx, struct access_list *acl, uint16_t afi,
                             int selector, uint64_t *counters);

#ifdef __cplusplus
}
#endif

#endif
