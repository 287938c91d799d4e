/* The show server. */
#ifndef KORVI_LIB_CLI_SHOW_SERVER_H
#define KORVI_LIB_CLI_SHOW_SERVER_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

int show_server_finish(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
