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
struct listnode;
struct message_endpoint;
struct message_entry;
struct thread;

/* One slot per module number of the module table. */
#define TESK_SERVER_CLIENT_SLOTS 67
/* Seconds between attempts to bind the collector's path. */
#define TESK_SERVER_RETRY_SECONDS 5
/* Descriptors kept free for everything but the collector's connections
 * (files, terminals, the show server, the management line). A connection
 * accepted into them means descriptors run short. */
#define TESK_SERVER_FD_RESERVE 128

struct tesk_server {
    struct lib_globals *lg;
    struct message_endpoint *ep;
    struct vector *clients;
    /* Every connection's record, with a module number or not yet: first
     * those that sent a whole record, the latest sender first, then those
     * that sent none yet, from quiet (the newest of them) to the oldest. */
    struct list *conns;
    struct listnode *quiet;
    /* Data records for a virtual router the daemon does not know. */
    uint32_t unknown_vr_drops;
    /* Connections closed for a record that is not acceptable. */
    uint32_t refused;
    /* The next attempt to bind while the path cannot be had, and whether
     * that was told. */
    struct thread *t_retry;
    int32_t listen_failed;
    /* Descriptors kept free for the rest of the daemon
     * (TESK_SERVER_FD_RESERVE). */
    uint32_t fd_reserve;
    /* Idle connections closed to make room, and when that was last told. */
    uint32_t evicted;
    time_t short_told;
};

struct tesk_server_client {
    uint32_t module;
    struct message_entry *entry;
    struct tesk_server *server;
    uint32_t msg_count;
    time_t connect_time;
    time_t read_time;
    /* Its node in the server's conns; whether it sent a whole record. */
    struct listnode *node;
    int32_t spoke;
};

typedef int (*tesk_server_walk_fn)(struct tesk_server_client *client, void *arg);

/* The collector owns its path: whatever is there and is not our socket is
 * moved aside by the message-socket layer. When the bind still fails, the
 * path and the error are told once (tesk_notice) and the bind retried every
 * TESK_SERVER_RETRY_SECONDS until it works. NULL only when the endpoint
 * cannot be made. */
struct tesk_server *tesk_server_init(struct lib_globals *lg);
int tesk_server_finish(struct tesk_server *server);
int tesk_server_walk_clients(struct tesk_server *server, tesk_server_walk_fn fn, void *arg);
/* Attaches the connection's record. When the descriptor lies in the
 * reserve, descriptors run short: connections are closed until the reserve
 * is free again, first those that never sent a record, oldest first, then
 * those whose last record is oldest; never the new one. */
int tesk_server_connect(struct message_endpoint *ep, struct message_entry *entry, int fd);
int tesk_server_disconnect(struct message_endpoint *ep, struct message_entry *entry, int fd);
int tesk_server_read_msg(struct message_endpoint *ep, struct message_entry *entry, int fd);

#ifdef __cplusplus
}
#endif

#endif
