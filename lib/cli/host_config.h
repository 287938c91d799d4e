/* Stand-in header until the running configuration lands: the calls the
 * host record makes, with their final signatures. */
#ifndef KORVI_LIB_CLI_HOST_CONFIG_H
#define KORVI_LIB_CLI_HOST_CONFIG_H

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct thread;

int host_running_config_init(struct cli_tree *tree);
int host_service_write(struct cli_ctx *ctx);
int host_config_write(struct cli_ctx *ctx);
int host_config_write_file(struct cli_ctx *ctx, struct kva_vr *vr);
int host_show_startup_config(struct cli_ctx *ctx, int argc, char **argv);
int host_config_read_event(struct thread *t);

#ifdef __cplusplus
}
#endif

#endif
