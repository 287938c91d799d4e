/* Interfaces and the interface tables: the global master in the library
 * context, one table per virtual router and one per VRF. */
#ifndef KORVI_LIB_IF_IF_H
#define KORVI_LIB_IF_IF_H

#include <stdint.h>

#include "lib/core/if_types.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct kva_vr;
struct kva_vrf;
struct interface;
struct if_master;
struct if_vr_master;
struct if_vrf_master;

void if_master_init(struct if_master *ifm, struct lib_globals *lg);
void if_master_finish(struct if_master *ifm);
void if_vr_master_init(struct if_vr_master *ifm, struct kva_vr *vr);
void if_vr_master_finish(struct if_vr_master *ifm);
int if_vrf_master_init(struct if_vrf_master *vrfm, struct kva_vrf *vrf);
void if_vrf_master_finish(struct if_vrf_master *vrfm);
struct interface *ifg_get_by_name(struct if_master *ifm, const char *name);
int if_add_hook(struct if_master *ifm, int slot, if_hook_fn fn);
int if_set_ifindex(struct if_master *ifm, struct interface *ifp, int32_t ifindex);
int if_vr_bind(struct if_vr_master *vr_ifm, int32_t ifindex);
int if_vr_unbind(struct if_vr_master *vr_ifm, int32_t ifindex);

#ifdef __cplusplus
}
#endif

#endif
