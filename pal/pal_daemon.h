/* Becoming a daemon and starting detached programs. */
#ifndef KORVI_PAL_DAEMON_H
#define KORVI_PAL_DAEMON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Detaches from the terminal: the calling process exits with status 0 and
 * the daemon goes on in a new session, in "/" unless keep_cwd, with stdio on
 * /dev/null unless keep_stdio, under umask 027. Returns 0 in the daemon, -1
 * when fork or setsid fails (reported with perror). */
int pal_daemonize(int16_t keep_cwd, int16_t keep_stdio);

/* The same with a start-up handshake: the calling process waits and exits
 * with status 0 once the daemon writes one byte to *ready_fd_out, or 255 when
 * the daemon ends without. */
int pal_daemonize_sync(int16_t keep_cwd, int16_t keep_stdio, int *ready_fd_out);

/* Starts path with argv fully detached (own session, not our child). Unless
 * keep_fds it inherits no descriptor and its stdio is /dev/null; unless
 * keep_cwd it runs in "/". Returns 0 once the intermediate process ended, -1
 * when the fork or the wait failed. */
int pal_spawn(const char *path, char *const argv[], int keep_cwd, int keep_fds);

#ifdef __cplusplus
}
#endif

#endif
