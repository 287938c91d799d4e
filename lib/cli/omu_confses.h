/* Configuration sessions of the management shells: one per shell process
 * that is inside a nested configuration mode, so that two shells never edit
 * the same object at once. */
#ifndef KORVI_LIB_CLI_OMU_CONFSES_H
#define KORVI_LIB_CLI_OMU_CONFSES_H

#include <stdint.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vector;

/* Slots of a new session table. */
#define OMU_CONFSES_INITIAL 4

/* omu_confses_save: another shell edits the same object. */
#define OMU_CONFSES_INTERFERING (-2)

/* One management shell's session: kept only while it is in a nested mode. */
struct omu_confses {
    int32_t slot;
    void *index;
    void *index_sub;
    int32_t pid;
    int32_t mode;
    int32_t vr_id;
};

struct vector *omu_confses_db_init(void);
void omu_confses_db_empty(struct vector *sessions);
void omu_confses_db_delete(struct vector *sessions);
struct omu_confses *omu_confses_get(struct vector *sessions, int32_t pid, int32_t vr_id);
int omu_confses_save(struct vector *sessions, struct omu_confses *session, int32_t *other_pid);
void omu_confses_del(struct vector *sessions, int32_t pid);
int32_t omu_confses_check(struct vector *sessions, int32_t pid, int32_t vr_id);

#ifdef __cplusplus
}
#endif

#endif
