/* The BFD client: a daemon's connection to the BFD service over the UNIX
 * stream socket BFD_SERVER_PATH. The daemon asks the service to run
 * sessions (add, delete), announces graceful restart (preserve state, stale
 * remove) and hears when sessions come up, go down, are set administratively
 * down or fail. The library context holds at most one client; the
 * bfd_client_api_* calls create, start, stop and delete it and add or delete
 * sessions. */
#ifndef KORVI_LIB_CLIENTS_BFD_CLIENT_H
#define KORVI_LIB_CLIENTS_BFD_CLIENT_H

#include <stdint.h>

#include "lib/clients/bfd_msg.h"
#include "lib/clients/cpm_client.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct list;
struct message_endpoint;
struct message_entry;
struct thread;

#define BFD_SERVER_PATH "/tmp/.bfdserv"

/* An API call while the library context or its BFD client is missing. */
#define BFD_ERR_NO_CLIENT -1999

#define BFD_CLIENT_BUF_SIZE 4096
#define BFD_CLIENT_RECONNECT_INTERVAL 5

/* How long a send waits for the service to take a whole message before
 * the connection is dropped as stalled (milliseconds). */
#define BFD_CLIENT_SEND_TIMEOUT_MS 5000

/* Client states. */
#define BFD_CLIENT_STATE_NEW 0
#define BFD_CLIENT_STATE_UP 1
#define BFD_CLIENT_STATE_RECONNECTING 2

/* What the connected, disconnected and reconnected callbacks receive. */
struct bfd_client_api_arg {
    struct lib_globals *lg;
    uint32_t value; /* 0 */
};

/* A session as the session callbacks receive it and the API session calls
 * take it. */
struct bfd_client_session_info {
    struct lib_globals *lg;
    uint32_t vr_id;
    uint32_t vrf_id;
    uint32_t ifindex;
    uint32_t flags; /* BFD_MSG_SESSION_FLAG_* */
    uint8_t ll_type;
    uint16_t afi;
    union bfd_msg_addr src;
    union bfd_msg_addr dst;
};

typedef int (*bfd_client_status_fn)(struct bfd_client_api_arg *arg);
typedef int (*bfd_client_session_fn)(struct bfd_client_session_info *info);

/* The owner's callbacks; any may be NULL. */
struct bfd_client_callbacks {
    bfd_client_status_fn connected;
    bfd_client_status_fn disconnected;
    bfd_client_status_fn reconnected;
    bfd_client_session_fn session_up;
    bfd_client_session_fn session_down;
    bfd_client_session_fn session_admin_down;
    bfd_client_session_fn session_error;
};

/* Sessions waiting to leave as one add or delete message: the message is
 * built in buf behind 16 bytes of header room. */
struct bfd_client_batch {
    uint8_t buf[BFD_CLIENT_BUF_SIZE];
    uint8_t *pnt; /* where the next record goes; NULL when empty */
    uint16_t room;
    struct thread *t_flush;
    uint32_t vr_id;
    uint32_t vrf_id;
};

struct bfd_client;

struct bfd_client_connection {
    struct bfd_client *client;
    int32_t connected;
    struct message_endpoint *mc;
    struct bfd_msg_service service; /* announced in the service request */

    uint8_t buf[BFD_CLIENT_BUF_SIZE];
    uint16_t len; /* size of buf */

    uint8_t buf_in[BFD_CLIENT_BUF_SIZE];
    uint16_t size_in; /* size of buf_in */
    uint16_t len_in;  /* length of the message held */
    uint8_t *pnt_in;

    struct bfd_client_batch add;
    struct bfd_client_batch del;

    uint32_t msg_id; /* last id used */
    struct list *pend_msg;
    struct message_input in; /* what has arrived and is not yet taken */
};

struct bfd_client {
    struct lib_globals *lg;
    uint8_t state;
    uint16_t version;
    uint32_t module_id;
    uint32_t service_bits;
    bfd_msg_parser_fn parser[BFD_MSG_TYPE_MAX];
    bfd_msg_receiver_fn receiver[BFD_MSG_TYPE_MAX];
    struct bfd_client_connection *conn;
    struct thread *t_reconnect;
    uint32_t reconnect_interval;
    uint32_t preserve_time; /* last restart time announced; 0 none */
    uint8_t debug;
    struct bfd_client_callbacks callbacks;
};

/* A received message kept for later: its header, then its body. */
struct bfd_pending_msg {
    struct bfd_msg_header header;
    uint8_t buf[BFD_CLIENT_BUF_SIZE];
};

/* Client. */
struct bfd_client *bfd_client_new(struct lib_globals *lg,
                                  const struct bfd_client_callbacks *callbacks);
int bfd_client_set_service(struct bfd_client *client, uint32_t service);
void bfd_client_set_version(struct bfd_client *client, uint16_t version);
void bfd_client_set_callback(struct bfd_client *client, uint16_t type,
                             bfd_msg_receiver_fn receiver);
int bfd_client_start(struct bfd_client *client);
int bfd_client_reconnect_timer(struct thread *t);
void bfd_client_stop(struct bfd_client *client);
int bfd_client_delete(struct bfd_client *client);

/* Message-socket callbacks. */
int bfd_client_connect(struct message_endpoint *ep, struct message_entry *entry, int fd);
int bfd_client_read(struct message_endpoint *ep, struct message_entry *entry, int fd);
int bfd_client_disconnect(struct message_endpoint *ep, struct message_entry *entry, int fd);
struct listnode *bfd_client_pending_message(struct bfd_client_connection *conn,
                                            const struct bfd_msg_header *header);

/* Receivers (connection: the bfd_client_connection). */
int bfd_client_recv_service_reply(struct bfd_msg_header *header, void *connection, void *service);
int bfd_client_recv_session_up(struct bfd_msg_header *header, void *connection, void *session);
int bfd_client_recv_session_down(struct bfd_msg_header *header, void *connection, void *session);
int bfd_client_recv_session_error(struct bfd_msg_header *header, void *connection, void *session);

/* Sending. */
int bfd_client_send_msg(struct bfd_client_connection *conn, uint16_t type, uint16_t body_len,
                        uint32_t *msg_id);
int bfd_client_send_batch(struct bfd_client_connection *conn, uint32_t vr_id, uint32_t vrf_id,
                          uint16_t type, uint16_t body_len);
int bfd_client_send_session_add(struct bfd_client *client, uint32_t vr_id, uint32_t vrf_id,
                                struct bfd_msg_session *session);
int bfd_client_send_session_delete(struct bfd_client *client, uint32_t vr_id, uint32_t vrf_id,
                                   struct bfd_msg_session *session);
int bfd_client_flush_session_add(struct thread *t);
int bfd_client_flush_session_delete(struct thread *t);
int bfd_client_flush_session_add_now(struct bfd_client *client);
int bfd_client_flush_session_delete_now(struct bfd_client *client);
int bfd_client_get_ifindex(struct bfd_client *client, uint32_t vr_id,
                           struct bfd_msg_session *session);
int bfd_client_send_session_manage(struct bfd_client *client, uint16_t type,
                                   const struct bfd_msg_session_manage *manage);
int bfd_client_send_preserve(struct bfd_client *client, uint32_t restart_time);
int bfd_client_send_stale_remove(struct bfd_client *client);

/* API on the library context: 0, or BFD_ERR_NO_CLIENT. */
int bfd_client_api_client_new(struct lib_globals *lg, const struct bfd_client_callbacks *callbacks);
int bfd_client_api_client_delete(struct lib_globals *lg);
int bfd_client_api_client_start(struct lib_globals *lg);
int bfd_client_api_client_stop(struct lib_globals *lg);
int bfd_client_api_session_add(struct bfd_client_session_info *info);
int bfd_client_api_session_delete(struct bfd_client_session_info *info);
int bfd_client_api_debug_on(struct lib_globals *lg);
int bfd_client_api_debug_off(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
