/* The module message header and the CPM client.
 *
 * Every CPM message (and every RIB and BFD message) starts with a 16-byte
 * big-endian header: VR id, VRF id, message type, message length (header
 * included) and message id. The CPM client is one connection from a daemon
 * to one service over a UNIX stream socket: blocking sends, reads on the
 * event loop dispatched by type to the owner's parsers, a synchronous read
 * for request/reply exchanges whose by-catch waits on a pending list, and a
 * reconnect timer when the connection drops. */
#ifndef KORVI_LIB_CLIENTS_CPM_CLIENT_H
#define KORVI_LIB_CLIENTS_CPM_CLIENT_H

#include <stdint.h>

#include "lib/core/memory_types.h"
#include "lib/core/message.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct list;
struct listnode;
struct thread;

/* The header on the wire. */
#define CPM_MSG_HEADER_SIZE 16

/* Codes. */
#define CPM_ERR_SHORT_HEADER -1456
#define CPM_ERR_UNKNOWN_SERVICE -1455

/* Send and receive buffers of a connection; a whole message, header
 * included, fits in one. */
#define CPM_MSG_BUF_SIZE 4096
#define CPM_MSG_MAX_SIZE CPM_MSG_BUF_SIZE

/* Seconds between reconnect attempts. */
#define CPM_CLIENT_RECONNECT_INTERVAL 5

/* How long a synchronous exchange waits for its whole reply, and a send for
 * the socket to take the whole message, before the server is taken for
 * stalled and the connection dropped (milliseconds). */
#define CPM_CLIENT_READ_TIMEOUT_MS 5000

/* The room of a client's input (what it has received and not yet taken):
 * a whole message and what follows it. */
#define CPM_MSG_INPUT_SIZE (2 * CPM_MSG_BUF_SIZE)

/* Client flags. */
#define CPM_CLIENT_FLAG_SERVER_SHUTDOWN 0x01

/* The decoded header. */
struct cpm_msg_header {
    uint32_t vr_id;
    uint32_t vrf_id;
    uint16_t type;
    uint16_t length;
    uint32_t msg_id;
};

/* The service block a client announces and a server answers with. Its wire
 * form belongs to each service's codec. */
struct cpm_service {
    uint32_t cindex; /* presence bits of the enclosing service record */
    uint16_t version;
    uint16_t owner_id;
    uint32_t protocol; /* module number of the client daemon */
    uint32_t client_id;
    uint32_t bits; /* bit n: service n */
};

/* A message type's callback gets the header, the connection (a client
 * handler or a server entry) and the decoded record. */
typedef int (*cpm_callback_fn)(struct cpm_msg_header *header, void *arg, void *message);

/* A parser decodes the body at *pnt (*size bytes left) and calls callback. */
typedef int (*cpm_parser_fn)(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header,
                             void *arg, cpm_callback_fn callback);

struct cpm_client_handler;
typedef int (*cpm_client_handler_fn)(struct cpm_client_handler *handler);
typedef int (*cpm_client_disconnect_fn)(void);

/* One entry of a client's service table: a service whose flag is non-zero
 * is only recorded and needs no connection. */
struct cpm_client_service {
    uint32_t service_id;
    uint32_t flag;
};

struct cpm_client {
    struct lib_globals *lg;
    struct cpm_client_handler *handler;
    char *path;
    uint16_t owner_id;
    uint16_t size;         /* allocated size; owners use it as a type tag */
    uint16_t handler_size; /* allocated size of the handler */
    uint16_t max_msg_type; /* entries of the parser and callback tables */
    uint8_t flags;
    uint8_t debug;
    cpm_client_disconnect_fn disconnect_callback;
    struct thread *t_reconnect;
    uint32_t reconnect_interval;
    uint16_t version;
    uint32_t protocol;
    uint32_t service_bits;
    cpm_client_handler_fn handler_create;
    cpm_client_handler_fn handler_free;
    cpm_client_handler_fn connected;
    cpm_parser_fn *parser;     /* owner's array of max_msg_type entries */
    cpm_callback_fn *callback; /* owner's array of max_msg_type entries */
    const struct cpm_client_service *services;
    uint32_t service_count;
    /* Bound of a synchronous exchange and of a send (milliseconds). */
    int32_t timeout_ms;
};

struct cpm_client_handler {
    struct cpm_client *client;
    int32_t connected;
    struct message_endpoint *mc;
    struct cpm_service service;

    /* Send buffer: a message is built in place, header room first. */
    uint8_t buf[CPM_MSG_BUF_SIZE];
    uint16_t len; /* size of buf */
    uint8_t *pnt;

    /* Receive buffer: the message last read, header included. */
    uint8_t buf_in[CPM_MSG_BUF_SIZE];
    uint16_t size_in; /* size of buf_in */
    uint16_t len_in;  /* length of the message held */
    uint8_t *pnt_in;

    uint32_t msg_id; /* last id used */
    struct list *pend_msg;
    /* What has arrived and is not yet taken (CPM_MSG_INPUT_SIZE bytes): a
     * message stalled half-way waits here while the event loop goes on. */
    struct message_input in;
    /* The owner's part follows when the handler size says so. */
};

/* A message kept while a synchronous exchange waited for its reply: its
 * decoded header, then its body. The BFD client keeps the same copy. */
struct cpm_pending_msg {
    struct cpm_msg_header header;
    uint8_t buf[CPM_MSG_BUF_SIZE];
};

/* Pending lists of the module channels' clients. cpm_msg_pending_add
 * appends a copy of the message held in a receive buffer (msg, len bytes,
 * header included) under header, in a block of memory type mtype: the
 * node, or NULL when memory fails. cpm_msg_pending_free frees every copy of
 * a list. */
struct listnode *cpm_msg_pending_add(struct list *list, int mtype,
                                     const struct cpm_msg_header *header, const uint8_t *msg,
                                     uint16_t len);
void cpm_msg_pending_free(struct list *list, int mtype);

/* Header codec: 16 with *pnt advanced and *size reduced by 16, or
 * CPM_ERR_SHORT_HEADER with both unchanged. */
int cpm_encode_header(uint8_t **pnt, uint16_t *size, const struct cpm_msg_header *header);
int cpm_decode_header(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header);
void cpm_header_dump(struct lib_globals *lg, const struct cpm_msg_header *header);

/* The frame of the module channels. cpm_msg_get looks at n bytes that have
 * arrived: -1 when they begin with a header whose length lies outside
 * 16..max, 0 while the message is not whole, else the length of the whole
 * message, with its header decoded into *header when header is not NULL.
 * cpm_msg_compose writes the header of a message whose body_len bytes of
 * body already lie behind the first 16 bytes of buf (room bytes): the
 * message's length, or -1 when it does not fit room or 65535. */
int cpm_msg_get(const uint8_t *buf, uint32_t n, uint32_t max, struct cpm_msg_header *header);
int cpm_msg_compose(uint8_t *buf, uint32_t room, uint32_t vr_id, uint32_t vrf_id, uint16_t type,
                    uint32_t msg_id, uint32_t body_len);

/* The reader of the module channels' clients, on an input that
 * message_input_fill fills. cpm_msg_input_take moves the next whole message
 * (at most max bytes) into buf: its length, 0 while none is whole, -1 when
 * the input does not begin with a header of a length within 16..max. */
int cpm_msg_input_take(struct message_input *in, uint32_t max, uint8_t *buf,
                       struct cpm_msg_header *header);

/* One pass of a client's reader, for its endpoint's read callback: takes
 * what has arrived on ep's descriptor, then hands each whole message
 * (moved into buf, its length in *len) to dispatch(arg); a partial one
 * waits for the next pass. 0, or -1 when the connection is lost (closed by
 * the peer, a read error, a length outside 16..max). A dispatch that drops
 * the connection ends the pass with 0. */
typedef void (*cpm_msg_dispatch_fn)(void *arg);
int cpm_msg_input_read(struct message_input *in, struct message_endpoint *ep, uint32_t max,
                       uint8_t *buf, uint16_t *len, cpm_msg_dispatch_fn dispatch, void *arg);

/* Writes len bytes to fd, waiting for room at most *budget_ms in all, which
 * it lowers by the time it waited: 0, or -1 when the write fails or the
 * budget runs out (part of the message may then have left). */
int cpm_msg_write(int fd, const uint8_t *buf, uint32_t len, int32_t *budget_ms);

/* Owner id to module number; 0 for an unknown owner id. */
int cpm_owner_id_to_proto_id(uint16_t owner_id);

/* Life cycle and settings. */
struct cpm_client *cpm_client_create(struct lib_globals *lg, uint16_t owner_id, const char *path,
                                     uint16_t unused, uint16_t size, uint16_t handler_size,
                                     uint16_t max_msg_type, cpm_client_handler_fn handler_create,
                                     cpm_client_handler_fn handler_free,
                                     cpm_client_handler_fn connected, int debug);
int cpm_client_set_service(struct cpm_client *client, uint32_t service);
void cpm_client_set_service_table(struct cpm_client *client,
                                  const struct cpm_client_service *services, uint32_t count);
void cpm_client_set_version(struct cpm_client *client, uint16_t version);
void cpm_client_set_protocol(struct cpm_client *client, uint32_t protocol);
void cpm_client_set_parser(struct cpm_client *client, uint16_t type, cpm_parser_fn parser);
void cpm_client_set_callback(struct cpm_client *client, uint16_t type, cpm_callback_fn callback);
void cpm_client_set_disconnect_callback(struct cpm_client *client, cpm_client_disconnect_fn fn);
void cpm_client_id_set(struct cpm_client *client, const struct cpm_service *service);
void cpm_client_id_unset(struct cpm_client *client);
int cpm_client_start(struct cpm_client *client);
void cpm_client_stop(struct cpm_client *client);
void cpm_client_delete(struct cpm_client *client);

/* Sends the body already encoded at handler->buf + 16: 0, or -1 when not
 * connected or the write fails. While the server has announced shutdown it
 * sends nothing and returns 0 (*msg_id is then left alone). A server that
 * does not take the message within the client's bound has stalled: the
 * connection is dropped. */
int cpm_client_send_message(struct cpm_client_handler *handler, uint32_t vr_id, uint32_t vrf_id,
                            uint16_t type, uint16_t body_len, uint32_t *msg_id);

/* Message-socket callbacks. */
int cpm_client_connect_cb(struct message_endpoint *ep, struct message_entry *entry, int fd);
int cpm_client_disconnect_cb(struct message_endpoint *ep, struct message_entry *entry, int fd);
int cpm_client_read_msg(struct message_endpoint *ep, struct message_entry *entry, int fd);

/* Takes the next whole message that has arrived into the receive buffer,
 * reading what is there first when none is whole yet, and never waits: its
 * length (16 for a header alone), 0 while none is whole, -1 when the peer
 * has closed, on a read error or on a length outside 16..4096. */
int cpm_client_recv(struct cpm_client_handler *handler, int fd);

/* Synchronous exchange: reads one message without dispatching it, waiting
 * for it at most the client's bound; the body stays at handler->pnt_in
 * (handler->len_in - 16 bytes). Returns its length or -1 (the connection is
 * then dropped). */
int cpm_client_read_sync(struct message_endpoint *ep, struct message_entry *entry, int fd,
                         struct cpm_msg_header *header, uint16_t *type);

/* The rest of a synchronous exchange whose request went out with msg_id:
 * reads until the reply of reply_type carrying that id, keeping what comes
 * before it on the pending list for the read-pending task. The whole wait
 * is bounded by the client's bound; past it, or when a read fails, the
 * connection is dropped (and made again by the reconnect timer). 0 with the
 * reply's body at handler->pnt_in, or -1. */
int cpm_client_read_reply(struct cpm_client_handler *handler, uint32_t msg_id, uint16_t reply_type);
struct listnode *cpm_client_pending_message(struct cpm_client_handler *handler,
                                            const struct cpm_msg_header *header);
int cpm_client_process_pending_msg(struct thread *t);
int cpm_client_reconnect_timer(struct thread *t);

#ifdef __cplusplus
}
#endif

#endif
