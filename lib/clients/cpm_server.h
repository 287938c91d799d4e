/* The CPM server: the service side of the CPM layer. A listening UNIX
 * stream socket whose accepted connections each get an entry; messages are
 * dispatched by type to the owner's parsers, a service request joins its
 * connection to the group of one client id, and sends never block: what the
 * socket does not take waits in the connection's queue. */
#ifndef KORVI_LIB_CLIENTS_CPM_SERVER_H
#define KORVI_LIB_CLIENTS_CPM_SERVER_H

#include <stdint.h>

#include "lib/clients/cpm_client.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct message_endpoint;
struct message_entry;
struct thread;
struct vector;

/* The smallest connection size an owner may give (its own part follows
 * the entry); a smaller one refuses every connection. */
#define CPM_SERVER_ENTRY_MIN_SIZE 8292

/* A message on the wire to the server: header plus a body of at most a
 * receive buffer. */
#define CPM_SERVER_MSG_MAX_SIZE (CPM_MSG_HEADER_SIZE + CPM_MSG_BUF_SIZE)

/* What a connection has received and not yet taken: room for the largest
 * message and what follows it. */
#define CPM_SERVER_INPUT_SIZE (2 * CPM_SERVER_MSG_MAX_SIZE)

/* Groups are indexed by the client's module number; a service request
 * that names a protocol beyond the module numbers founds no group. */
#define CPM_SERVER_GROUP_MAX 96

struct cpm_server;
struct cpm_server_entry;
struct cpm_server_group;

typedef int (*cpm_server_entry_fn)(struct cpm_server_entry *entry);

struct cpm_msg_queue_node {
    struct cpm_msg_queue_node *next;
    struct cpm_msg_queue_node *prev;
    uint8_t *data;
    uint16_t length;
    uint16_t written;
};

struct cpm_server {
    struct lib_globals *lg;
    struct message_endpoint *ms;
    struct cpm_service service; /* the reply block */
    uint8_t buf[CPM_MSG_BUF_SIZE];
    uint16_t len;
    struct vector *groups; /* by client id */
    uint16_t max_msg_type;
    uint16_t server_size;
    uint16_t entry_size;
    uint16_t group_size;
    cpm_parser_fn *parser;     /* owner's array of max_msg_type entries */
    cpm_callback_fn *callback; /* owner's array of max_msg_type entries */
    cpm_server_entry_fn connect_cb;
    cpm_server_entry_fn disconnect_cb;
    cpm_server_entry_fn free_cb;
    uint8_t debug;
    /* Every connection, registered or not, so that deletion finds them. */
    struct cpm_server_entry *entries;
};

struct cpm_server_entry {
    struct cpm_server_entry *next;
    struct cpm_server_entry *prev;
    struct cpm_server_entry *all_next;
    struct cpm_server_entry *all_prev;
    struct message_entry *me;
    struct cpm_server *server;
    struct cpm_server_group *group;
    struct cpm_service service;

    uint8_t send_buf[CPM_MSG_BUF_SIZE];
    uint8_t *send_pnt;
    uint16_t send_size;

    uint8_t recv_buf[CPM_MSG_BUF_SIZE];
    uint8_t *recv_pnt;
    uint16_t recv_len;

    uint32_t send_msg_count; /* messages written whole at once */
    uint32_t recv_msg_count;
    int64_t connect_time;

    struct cpm_msg_queue_node queue; /* sentinel of the send queue */
    struct thread *t_write;
    uint32_t queue_bytes; /* unsent bytes queued */

    uint16_t last_recv_type;
    uint16_t last_send_type;
    /* The owner's part follows when the connection size says so. */
};

struct cpm_server_group {
    uint32_t client_id;
    struct cpm_server_entry *head;
    struct cpm_server_entry *tail;
};

/* NULL when the path is NULL or listening fails. */
struct cpm_server *cpm_server_create(struct lib_globals *lg, const char *path, void *unused,
                                     uint16_t server_size, uint16_t entry_size, uint16_t group_size,
                                     cpm_server_entry_fn connect_cb,
                                     cpm_server_entry_fn disconnect_cb,
                                     cpm_server_entry_fn free_cb);
void cpm_server_delete(struct cpm_server *server);
void cpm_server_set_version(struct cpm_server *server, uint16_t version);
void cpm_server_set_protocol(struct cpm_server *server, uint32_t protocol);

/* Message-socket callbacks. */
int cpm_server_connect(struct message_endpoint *ep, struct message_entry *me, int fd);
int cpm_server_read_cb(struct message_endpoint *ep, struct message_entry *me, int fd);
int cpm_server_disconnect_cb(struct message_endpoint *ep, struct message_entry *me, int fd);

/* Registers the service block of a Service Request: the group the entry
 * now belongs to, or NULL. */
struct cpm_server_group *cpm_server_service_register(struct cpm_msg_header *header,
                                                     struct cpm_server_entry *entry,
                                                     struct cpm_service *service);

/* Sends the body already encoded at entry->send_buf + 16 with the given id:
 * 0 (written or queued) or -1. */
int cpm_server_send_message(struct cpm_server_entry *entry, uint32_t vr_id, uint32_t vrf_id,
                            uint16_t type, uint32_t msg_id, uint16_t body_len);
/* Queues a copy of a message of which written bytes went out already: 0,
 * or -1 when memory fails or the queue would pass MESSAGE_QUEUE_MAX_BYTES
 * (a client that stops reading). */
int cpm_server_enqueue(struct cpm_server_entry *entry, const uint8_t *data, uint16_t length,
                       uint16_t written);
int cpm_server_dequeue(struct thread *t);
void cpm_server_entry_free(struct cpm_server_entry *entry);

void cpm_service_dump(struct lib_globals *lg, const struct cpm_service *service);

#ifdef __cplusplus
}
#endif

#endif
