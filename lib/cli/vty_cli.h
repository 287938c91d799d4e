/* Commands of the terminal lines ("line vty" mode) and of the operator's
 * own terminal session, the configuration writer of the "line vty" block,
 * and their installer. */
#ifndef KORVI_LIB_CLI_VTY_CLI_H
#define KORVI_LIB_CLI_VTY_CLI_H

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

extern struct cli_element terminal_monitor_cmd;
extern struct cli_element terminal_no_monitor_cmd;
extern struct cli_element config_terminal_length_cli;
extern struct cli_element config_terminal_no_length_cli;
extern struct cli_element show_history_cmd;
extern struct cli_element config_who_cmd;
extern struct cli_element show_privilege_cmd;
extern struct cli_element line_vty_cmd;
extern struct cli_element exec_timeout_min_cmd;
extern struct cli_element exec_timeout_sec_cmd;
extern struct cli_element no_exec_timeout_cmd;
extern struct cli_element vty_access_class_cmd;
extern struct cli_element no_vty_access_class_cmd;
extern struct cli_element vty_login_cmd;
extern struct cli_element no_vty_login_cmd;
extern struct cli_element vty_login_local_cmd;
extern struct cli_element vty_ipv6_access_class_cmd;
extern struct cli_element no_vty_ipv6_access_class_cmd;
extern struct cli_element login_virtual_router_cli;
extern struct cli_element configure_virtual_router_cli;
extern struct cli_element exit_virtual_router_cli;

/* Installs the commands and the writer of mode 76 into the context's tree;
 * 0, or -1 without a tree. */
int vty_cli_init(struct lib_globals *lg);
/* Writes the "line vty" block when the context belongs to a terminal
 * session or its daemon runs a terminal server; returns 0. */
int vty_config_write(struct cli_ctx *ctx);

#ifdef __cplusplus
}
#endif

#endif
