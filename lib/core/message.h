/* Message sockets: the local stream channels between the suite's daemons.
 * An endpoint is a listening server with one entry per accepted connection,
 * or a connecting client, on a UNIX-domain path or a TCP port; everything
 * runs as event-loop tasks. The transport adds no framing: each channel's
 * callbacks read their own headers. */
#ifndef KORVI_LIB_CORE_MESSAGE_H
#define KORVI_LIB_CORE_MESSAGE_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>

#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;
struct vector;
struct message_endpoint;
struct message_entry;

/* Endpoint styles. */
#define MESSAGE_STYLE_DOMAIN 0
#define MESSAGE_STYLE_TCP 1

/* addr_mode: a TCP server binds the any-address, a client connects to peer.
 * Any other value keeps both on 127.0.0.1, where, as on a UNIX-domain path,
 * the other end must run as root or as our own user: a server refuses other
 * users' connections at accept, and a client connects only to such a
 * listener. With MESSAGE_ADDR_PEER the channel is open to the network by
 * the caller's choice and no user is checked. */
#define MESSAGE_ADDR_PEER 1

/* Client read modes. */
#define MESSAGE_READ_PLAIN 0
#define MESSAGE_READ_HIGH 2

/* Callback slots. */
#define MESSAGE_CALLBACK_CONNECT 0
#define MESSAGE_CALLBACK_DISCONNECT 1
#define MESSAGE_CALLBACK_PRE_READ 2
#define MESSAGE_CALLBACK_READ 3
#define MESSAGE_CALLBACK_MAX 4

/* The system's maximum: many modules start together and connect at once. */
#define MESSAGE_LISTEN_BACKLOG SOMAXCONN
/* Connections one accept task takes at most before other tasks run. */
#define MESSAGE_ACCEPT_BATCH 64

/* Mode of a server's socket file: only the owner, matching the peer check at
 * accept (root or our own user). */
#define MESSAGE_SOCKET_MODE 0700

/* Input buffer of an accepted connection: it starts at the first size and
 * grows on demand up to the limit, so a record may be that long at most. */
#define MESSAGE_INPUT_SIZE 4096
#define MESSAGE_INPUT_MAX (1024 * 1024)

/* Accepting pauses this long when the process or system is out of
 * descriptors. */
#define MESSAGE_ACCEPT_PAUSE_SECONDS 1

/* A write queue refuses messages beyond this many unsent bytes, so a peer
 * that stops reading cannot make it grow without bound. */
#define MESSAGE_QUEUE_MAX_BYTES (4 * 1024 * 1024)

/* The 14-byte record codec. */
#define MESSAGE_RECORD14_SIZE 14
#define MESSAGE_ERR_SHORT_BUFFER -1955

typedef int (*message_callback_fn)(struct message_endpoint *ep, struct message_entry *entry,
                                   int fd);

struct message_endpoint {
    struct lib_globals *lg;
    int32_t fd;
    int32_t style;
    int32_t addr_mode;
    struct in_addr peer;
    int32_t read_mode;
    uint16_t port;
    char *path;
    message_callback_fn cb[MESSAGE_CALLBACK_MAX];
    struct thread *t_read;
    struct thread *t_connect;
    struct vector *vec;
    void *owner;
    /* Server: the timer that resumes accepting after a descriptor shortage,
     * and whether that shortage was logged already. */
    struct thread *t_accept_pause;
    int32_t accept_pause_logged;
};

/* What a connection has received and its reader not yet taken: bytes from
 * start to end of data, size bytes of room. Accepted connections hold one,
 * and so do the clients that frame their own stream. */
struct message_input {
    uint8_t *data;
    uint32_t size;
    uint32_t start;
    uint32_t end;
    uint32_t mark;   /* start when the running callback began */
    int32_t waiting; /* the running callback asked for more than is here */
};

struct message_entry {
    struct lib_globals *lg;
    struct message_endpoint *server;
    int32_t fd;
    void *owner;
    struct thread *t_read;
    struct message_input in;
};

struct message_queue_entry {
    struct message_queue_entry *next;
    struct message_queue_entry *prev;
    uint8_t *buf;
    uint16_t length;
    uint16_t done;
};

struct message_queue {
    struct lib_globals *lg;
    struct message_queue_entry head; /* sentinel */
    struct thread *t_write;
    uint32_t bytes; /* unsent bytes queued */
};

/* The 14-byte record: two 6-byte fields and a 16-bit value. */
struct message_record14 {
    uint8_t field1[6];
    uint8_t field2[6];
    uint16_t value;
};

/* Server side. */
struct message_endpoint *message_server_create(struct lib_globals *lg);
char *message_server_set_style_domain(struct message_endpoint *ep, const char *path);
int message_server_set_style_tcp(struct message_endpoint *ep, uint16_t port);
int message_server_set_callback(struct message_endpoint *ep, int slot, message_callback_fn fn);
int message_server_start(struct message_endpoint *ep);
int message_server_stop(struct message_endpoint *ep);
void message_server_delete(struct message_endpoint *ep);
int message_server_disconnect(struct message_endpoint *ep, struct message_entry *entry, int fd);
int message_server_socket_unix(struct message_endpoint *ep);
int message_server_socket_tcp(struct message_endpoint *ep);
int message_server_accept(struct thread *t);
int message_server_read(struct thread *t);

struct message_entry *message_entry_new(void);
struct message_entry *message_entry_register(struct message_endpoint *ep, int fd);
void message_entry_free(struct message_entry *entry);
void message_entry_read_reregister(struct message_entry *entry);

/* Input of an accepted connection, for its callbacks. message_entry_read
 * takes n bytes when that many have arrived and returns n; otherwise it
 * returns 0, and the callback should return 0: everything it took in this
 * call is handed back and it runs again on the same bytes once more have
 * arrived. -1 when n is beyond MESSAGE_INPUT_MAX. */
int message_entry_read(struct message_entry *entry, void *buf, uint32_t n);
uint32_t message_entry_pending(struct message_entry *entry);

/* message_input_compact moves the bytes not yet taken to the front of the
 * data. message_input_fill compacts, then takes what has arrived on fd
 * without waiting, as much as the room holds: 1 while the connection is
 * open, 0 when the peer has closed it or the read failed. */
void message_input_compact(struct message_input *in);
int message_input_fill(struct message_input *in, int fd);

/* Client side. */
struct message_endpoint *message_client_create(struct lib_globals *lg, int read_mode);
char *message_client_set_style_domain(struct message_endpoint *ep, const char *path);
int message_client_set_style_tcp(struct message_endpoint *ep, uint16_t port);
int message_client_set_callback(struct message_endpoint *ep, int slot, message_callback_fn fn);
int message_client_start(struct message_endpoint *ep);
void message_client_read_register(struct message_endpoint *ep);
void message_client_read_reregister(struct message_endpoint *ep);
void *message_client_stop(struct message_endpoint *ep);
void message_client_disconnect(struct message_endpoint *ep);
void message_client_delete(struct message_endpoint *ep);
int message_client_socket_unix(struct message_endpoint *ep);
int message_client_socket_tcp(struct message_endpoint *ep);
int message_client_read(struct thread *t);

/* Write queue. message_queue_enqueue returns 0, or -1 when it refuses a
 * message longer than 65535 bytes or one that would pass
 * MESSAGE_QUEUE_MAX_BYTES. */
void message_queue_init(struct lib_globals *lg, struct message_queue *queue);
struct message_queue_entry *message_queue_top(struct message_queue *queue);
int message_queue_enqueue(struct message_queue *queue, int fd, const void *buf, uint32_t len,
                          uint32_t done);
void message_queue_finish(struct message_queue *queue);
int message_queue_entry_get(struct thread *t);

/* The codec: 14, or MESSAGE_ERR_SHORT_BUFFER with fewer than 14 bytes left. */
int message_record14_encode(uint8_t **cursor, uint16_t *remaining,
                            const struct message_record14 *rec);
int message_record14_decode(uint8_t **cursor, uint16_t *remaining, struct message_record14 *rec);

#ifdef __cplusplus
}
#endif

#endif
