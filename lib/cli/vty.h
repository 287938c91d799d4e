/* Stand-in for the terminal server until it lands: the session record with
 * the session's command context first, as in the real record, then only the
 * paging counters that the output buffer keeps between flushes; and the
 * server record that every daemon keeps in its library context, with only
 * its creation and release. The real terminal server replaces this header
 * and vty_standin.cpp. */
#ifndef KORVI_LIB_CLI_VTY_H
#define KORVI_LIB_CLI_VTY_H

#include <stdint.h>

#include "lib/cli/cli.h"
#include "lib/core/buffer.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vector;

struct vty_server {
    struct vector *vtys;      /* sessions by socket descriptor */
    struct vector *listeners; /* listening tasks by socket descriptor */
    void *aux;
    struct cli_tree *tree;
};

struct vty {
    struct cli_ctx ctx;
    struct buffer_page page;
};

/* The server record with room for 8 sessions and 8 listeners, or NULL
 * without a command tree. */
struct vty_server *vty_server_new(struct cli_tree *tree);
/* Frees the record and clears the pointer. */
void vty_server_free(struct vty_server **server);

#ifdef __cplusplus
}
#endif

#endif
