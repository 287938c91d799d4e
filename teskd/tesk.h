/* The log daemon's process: start-up, signals, shutdown. It builds the
 * globals (teskd/tesk_globals.h) and every unit of the daemon, and sits
 * above them all. */
#ifndef KORVI_TESKD_TESK_H
#define KORVI_TESKD_TESK_H

#include <stdint.h>

#include "teskd/tesk_globals.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

#define TESK_PID_FILE "/var/run/teskd.pid"
#define TESK_SUPPORT_ADDRESS "korvi-support@localhost"

/* Told at start-up while virtual router 0 has no log file. */
#define TESK_NO_FILE_TEXT                                                                      \
    "no log file: records reach subscribed terminals only, until the management module sends " \
    "\"log file\""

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
