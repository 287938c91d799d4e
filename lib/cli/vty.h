/* Stand-in for the terminal session record until the terminal server lands:
 * only the fields the output buffer's paging reads (the session status of its
 * command context and the paging counters). The real record replaces this
 * header; it begins with a whole command context. */
#ifndef KORVI_LIB_CLI_VTY_H
#define KORVI_LIB_CLI_VTY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vty {
    struct {
        int32_t status;
    } ctx;
    int32_t page_col;
    int32_t page_line;
};

#ifdef __cplusplus
}
#endif

#endif
