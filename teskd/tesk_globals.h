/* The log daemon's globals: one record, reachable from the library context
 * and from tesk_vgb. Every unit of the daemon reads it; it calls none of
 * them. Made and freed by the process (teskd/tesk.h). */
#ifndef KORVI_TESKD_TESK_GLOBALS_H
#define KORVI_TESKD_TESK_GLOBALS_H

#include <stdint.h>

#include "lib/core/memory_types.h"
#include "lib/core/modbmap.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;
struct tesk_terms;
struct tesk_server;

#define TESK_MODULE_ID MODULE_ID_TESK
/* The management module: it asks itself for no configuration. */
#define TESK_OMU_MODULE_ID MODULE_ID_OMU

/* Seconds the terminals live on after the management module went away. */
#define TESK_TERM_SHUTDOWN_SECONDS 120

struct tesk_globals {
    struct lib_globals *lg;
    struct tesk_terms *terms;
    struct tesk_server *server;
    struct thread *shutdown_timer;
    /* Signals reach the loop through this pipe: the handler only writes the
     * signal's number, the read task does the work between tasks. */
    int32_t signal_pipe[2];
    struct thread *t_signal;
};

extern struct tesk_globals *tesk_vgb;

/* The library context of the daemon's globals, or NULL before they exist. */
struct lib_globals *tesk_globals_lg(void);

#ifdef __cplusplus
}
#endif

#endif
