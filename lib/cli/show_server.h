/* The show server: each daemon serves show commands to the management shell
 * on a UNIX stream socket of its own under /tmp. A request is a virtual-router
 * id (4 bytes, most significant first) and one command line; the answer is
 * the command's output, written in pages as the socket takes it, then the
 * connection closes. */
#ifndef KORVI_LIB_CLI_SHOW_SERVER_H
#define KORVI_LIB_CLI_SHOW_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include "lib/cli/cli.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;

#define SHOW_PAGE_SIZE 4096
#define SHOW_FREE_LIMIT 100
#define SHOW_COMMAND_MAX 256
/* A request: the virtual-router id, then the command. */
#define SHOW_REQUEST_ID_LEN 4
#define SHOW_REQUEST_MAX (SHOW_REQUEST_ID_LEN + SHOW_COMMAND_MAX)
#define SHOW_LISTEN_BACKLOG 5
#define SHOW_SOCKET_GROUP "omush"
#define SHOW_SOCKET_MODE 0660
/* Connections served at once; accepting waits while this many are open. */
#define SHOW_CONN_MAX 64
/* A connection that moves no byte for this long is closed. */
#define SHOW_IDLE_SECONDS 60
/* Accepting pauses this long when the process or system is out of
 * descriptors. */
#define SHOW_ACCEPT_PAUSE_SECONDS 1

struct show_page {
    struct show_page *next;
    char data[SHOW_PAGE_SIZE];
    uint32_t written;
    uint32_t filled;
};

struct show_server {
    struct lib_globals *lg;
    int32_t sock;
    struct thread *t_accept;
    struct show_page *free_pages;
    uint32_t free_count;
    uint32_t free_limit;
    struct cli_tree *tree;
    void *hook;
    uint32_t conn_count;
    struct thread *t_accept_pause;
    struct show *conns; /* open connections, closed with the server */
};

struct show {
    struct thread *t_read;
    struct thread *t_write;
    struct show_page *first;
    struct show_page *last;
    struct show_server *server;
    int32_t sock;
    char command[SHOW_COMMAND_MAX + 1];
    struct cli_ctx ctx;
    /* Request bytes received so far: the id and the command may come in
     * pieces on the stream, and the socket never blocks. */
    uint8_t in[SHOW_REQUEST_MAX];
    uint32_t in_have;
    struct thread *t_idle;
    struct show *prev;
    struct show *next;
};

struct show_server *show_server_init(struct lib_globals *lg);
int show_server_finish(struct lib_globals *lg);
void show_server_hook_set(struct show_server *server, void *hook);
int show_server_socket(struct lib_globals *lg);
int show_client_socket(struct lib_globals *lg, int module_id);
/* The show path of a module, or NULL when it has none. */
const char *show_server_path(int module_id);
/* Frames the request at the start of len received bytes: 0 while the id or
 * the command's first byte is missing, -1 when the command is empty, else
 * the request's size. The command ends at its first NUL (taken with it),
 * after SHOW_COMMAND_MAX bytes, or with the bytes received (the shell sends
 * the id and the command together). */
int show_request_get(const uint8_t *buf, size_t len);
/* Reads a request that show_request_get framed (n bytes): the id, and the
 * command NUL-terminated into command (SHOW_COMMAND_MAX + 1 bytes). */
void show_request_decode(const uint8_t *buf, size_t n, uint32_t *vr_id, char *command);
int show_out(void *arg, const char *format, ...);
void show_close(struct show *sh);

#ifdef __cplusplus
}
#endif

#endif
