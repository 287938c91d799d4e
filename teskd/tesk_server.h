/* The collector: the server on "/tmp/.teskserv" that takes every module's
 * log records and hands them to the per-virtual-router fan-out. */
#ifndef KORVI_TESKD_TESK_SERVER_H
#define KORVI_TESKD_TESK_SERVER_H

#include <stdint.h>
#include <time.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct vector;
struct list;
struct message_endpoint;
struct message_entry;
struct thread;

/* One slot per module number of the module table. */
#define TESK_SERVER_CLIENT_SLOTS 67
/* Seconds between attempts to bind the collector's path. */
#define TESK_SERVER_RETRY_SECONDS 5

struct tesk_server {
    struct lib_globals *lg;
    struct message_endpoint *ep;
    struct vector *clients;
    /* Every connection's record, with a module number or not yet. */
    struct list *conns;
    /* Data records for a virtual router the daemon does not know. */
    uint32_t unknown_vr_drops;
    /* Connections closed for a record that is not acceptable. */
    uint32_t refused;
    /* The next attempt to bind while the path cannot be had. */
    struct thread *t_retry;
};

struct tesk_server_client {
    uint32_t module;
    struct message_entry *entry;
    struct tesk_server *server;
    uint32_t msg_count;
    time_t connect_time;
    time_t read_time;
};

typedef int (*tesk_server_walk_fn)(struct tesk_server_client *client, void *arg);

/* The collector owns its path: whatever is there and is not a directory is
 * removed first. When the bind still fails, the error is logged and the
 * bind retried every TESK_SERVER_RETRY_SECONDS until it works. NULL only
 * when the endpoint cannot be made. */
struct tesk_server *tesk_server_init(struct lib_globals *lg);
int tesk_server_finish(struct tesk_server *server);
int tesk_server_walk_clients(struct tesk_server *server, tesk_server_walk_fn fn, void *arg);
int tesk_server_connect(struct message_endpoint *ep, struct message_entry *entry, int fd);
int tesk_server_disconnect(struct message_endpoint *ep, struct message_entry *entry, int fd);
int tesk_server_read_msg(struct message_endpoint *ep, struct message_entry *entry, int fd);

#ifdef __cplusplus
}
#endif

#endif
