/* The log daemon's commands: virtual-router mappings and terminal
 * subscriptions from the management module, its reports and the reset of
 * the log file. */
#ifndef KORVI_TESKD_TESK_CLI_H
#define KORVI_TESKD_TESK_CLI_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct cli_ctx;

int tesk_terminal_vr_internal(struct cli_ctx *ctx, int argc, char **argv);
int no_tesk_terminal_vr_internal(struct cli_ctx *ctx, int argc, char **argv);
int tesk_vr_instance_internal(struct cli_ctx *ctx, int argc, char **argv);
int no_tesk_vr_instance_internal(struct cli_ctx *ctx, int argc, char **argv);
int show_tesk_terminals(struct cli_ctx *ctx, int argc, char **argv);
int show_tesk_vrs(struct cli_ctx *ctx, int argc, char **argv);
int show_tesk_clients(struct cli_ctx *ctx, int argc, char **argv);
int show_tesk_all(struct cli_ctx *ctx, int argc, char **argv);
int reset_tesk_file(struct cli_ctx *ctx, int argc, char **argv);

/* Installs the daemon's commands in the context's command tree. */
int tesk_cli_init(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
