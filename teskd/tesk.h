/* The log daemon's globals and its process: start-up, signals, shutdown. */
#ifndef KORVI_TESKD_TESK_H
#define KORVI_TESKD_TESK_H

#include <stdint.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;
struct tesk_terms;
struct tesk_server;

#define TESK_MODULE_ID 30
/* The management module: it asks itself for no configuration. */
#define TESK_OMU_MODULE_ID 18

#define TESK_PID_FILE "/var/run/teskd.pid"
#define TESK_SUPPORT_ADDRESS "korvi-support@localhost"

/* Told at start-up while virtual router 0 has no log file. */
#define TESK_NO_FILE_TEXT                                                                      \
    "no log file: records reach subscribed terminals only, until the management module sends " \
    "\"log file\""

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

void tesk_usage(int status, const char *progname);
int signal_init(void);
int tesk_start(int daemonize, int ignored1, int ignored2, const char *progname);
void tesk_stop(void);
int tesk_terminate(struct lib_globals *lg);
int tesk_globals_init(struct lib_globals *lg);
int tesk_globals_deinit(struct lib_globals *lg);
int tesk_lib_init(struct lib_globals *lg);

void sighup(int sig);
void sigusr1(int sig);
void sigint(int sig);
/* The work of a signal, at the loop's safe point: banners, and for SIGINT
 * and SIGTERM the stop. Returns 1 when the daemon is to exit. */
int tesk_signal_process(int sig);

int tesk_omu_shutdown_cb(struct lib_globals *lg);
int tesk_lib_set_log_file(struct lib_globals *lg, uint32_t vr_id, char *name);
int tesk_lib_unset_log_file(struct lib_globals *lg, uint32_t vr_id);
int tesk_lib_get_log_file(struct lib_globals *lg, uint32_t vr_id, char **out);

#ifdef __cplusplus
}
#endif

#endif
