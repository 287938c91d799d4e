/* Stand-in header until the logging commands land: the installer the host
 * record calls, with its final signature. */
#ifndef KORVI_LIB_LOG_ZLOG_CLI_H
#define KORVI_LIB_LOG_ZLOG_CLI_H

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

int zlog_cli_init(struct cli_tree *tree);

#ifdef __cplusplus
}
#endif

#endif
