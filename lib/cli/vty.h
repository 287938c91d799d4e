/* Stand-in for the terminal session record until the terminal server lands:
 * the session's command context first, as in the real record, then only the
 * paging counters that the output buffer keeps between flushes. The real
 * record replaces this header. */
#ifndef KORVI_LIB_CLI_VTY_H
#define KORVI_LIB_CLI_VTY_H

#include <stdint.h>

#include "lib/cli/cli.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vty {
    struct cli_ctx ctx;
    int32_t page_col;
    int32_t page_line;
};

#ifdef __cplusplus
}
#endif

#endif
