/* A daemon of the suite written in C and built outside the tree against the
 * installed library (tests/e2e/install_test.cpp builds it with pkg-config and
 * with the CMake package). It makes its library context as the OSPF module,
 * logs each argument with zlog_info, which sends it to the log daemon's
 * collector, and exits: 0, or 1 when no collector took the connection.
 *   log_daemon TEXT... */
#include <stdio.h>

#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/tesk_client.h"
#include "lib/log/zlog.h"

/* The module number of OSPF, which names the daemon in log lines. */
#define LOG_DAEMON_MODULE 4

int main(int argc, char **argv) {
    struct lib_globals *lg = lib_create("ospfd");
    if (lg == NULL || lib_start(lg) != 0) {
        return 1;
    }
    lg->module_id = LOG_DAEMON_MODULE;
    /* Connects to the collector and registers. */
    lg->zlog = openzlog(lg, 0, LOG_DAEMON_MODULE, 1);
    if (lg->zlog == NULL) {
        lib_stop(lg);
        return 1;
    }
    /* Only the collector: no console, no syslog. */
    lg->zlog->flags = 0;
    if (lg->tesk_client == NULL || lg->tesk_client->ep->fd < 0) {
        fprintf(stderr, "%s: no collector at %s\n", argv[0], TESK_SERVER_PATH);
        lib_stop(lg);
        return 1;
    }
    for (int i = 1; i < argc; i++) {
        zlog_info(lg, "%s", argv[i]);
    }
    lib_stop(lg);
    return 0;
}
