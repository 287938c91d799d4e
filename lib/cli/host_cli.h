/* The host commands: host name, enable and line passwords, local users,
 * banner and service switches, with the installers and the start-up calls
 * every daemon makes. They change the host record of lib/cli/host.h. */
#ifndef KORVI_LIB_CLI_HOST_CLI_H
#define KORVI_LIB_CLI_HOST_CLI_H

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct cli_ctx;
struct cli_tree;

/* The records of the line password, which no installer installs. */
extern struct cli_element host_password_cli;
extern struct cli_element no_host_password_cli;

/* The work of the username commands on the session's virtual router (in the
 * virtual-router mode, the router being configured): a result of the
 * commands, with the message printed on the session. */
int host_username_set(struct cli_ctx *ctx, const char *name, int privilege, const char *password,
                      int hidden);
int host_username_unset(struct cli_ctx *ctx, const char *name);

int host_vty_init(struct lib_globals *lg);
int host_cli_init(struct lib_globals *lg, struct cli_tree *tree);
int host_default_cli_init(struct cli_tree *tree);
int host_username_cli_init(struct cli_tree *tree);
/* The commands that set the credentials guarding the terminal server:
 * "configure terminal", the enable password, password encryption and the
 * local users. vty_server_start calls it. */
int host_vty_cli_init(struct lib_globals *lg);
int host_username_vr_cli_init(struct cli_tree *tree);
int host_config_start(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
