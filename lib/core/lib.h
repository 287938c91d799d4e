/* The library context: one per daemon, the first argument of almost every
 * library call. Its record is in lib/core/lib_types.h; here are the calls
 * that set its current virtual router and fill its fields. */
#ifndef KORVI_LIB_CORE_LIB_H
#define KORVI_LIB_CORE_LIB_H

#include <stdint.h>

#include "lib/core/lib_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reach the context from platform code; nothing in the library sets them. */
extern struct lib_globals *QG;
extern struct lib_globals *pal_qg;

int lib_set_context(struct lib_globals *lg, struct kva_vr *vr, struct kva_vrf *vrf);
int lib_set_context_by_if(struct lib_globals *lg, struct interface *ifp);
int lib_set_context_by_id(struct lib_globals *lg, uint32_t vr_id, uint32_t vrf_id);
int lib_reg_tesk_cbs(struct lib_globals *lg, tesk_set_log_file_fn set, tesk_unset_log_file_fn unset,
                     tesk_get_log_file_fn get);
const char *lib_name_zero_to_default(const char *name);
int lib_cpu_platform_get(void);

char *kva_motd_new(struct lib_globals *lg);
void kva_motd_free(char *motd);
char *kva_cwd_new(void);
void kva_cwd_free(char *cwd);

#ifdef __cplusplus
}
#endif

#endif
