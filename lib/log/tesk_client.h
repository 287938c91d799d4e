/* The collector client: every module but the log daemon sends each log
 * record to the collector socket "/tmp/.teskserv". */
#ifndef KORVI_LIB_LOG_TESK_CLIENT_H
#define KORVI_LIB_LOG_TESK_CLIENT_H

#include <stdint.h>

/* The record format is the collector's. */
#include "lib/core/memory_types.h"
#include "lib/log/tesk_msg.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;
struct message_endpoint;
struct message_entry;

#define TESK_CLIENT_RECONNECT_INTERVAL 5

struct tesk_client {
    struct lib_globals *lg;
    struct message_endpoint *ep;
    struct thread *reconnect_timer;
    uint32_t reconnect_interval;
    /* Records dropped because the collector was not taking them; reported
     * on the local outputs once sending works again. */
    uint32_t dropped;
};

struct tesk_client *tesk_client_create(struct lib_globals *lg);
int tesk_client_start(struct tesk_client *client);
int tesk_client_reconnect_cb(struct thread *task);
int tesk_client_reconnect_start(struct tesk_client *client);
int tesk_client_connect_cb(struct message_endpoint *ep, struct message_entry *entry, int fd);
int tesk_client_read_cb(struct message_endpoint *ep, struct message_entry *entry, int fd);
int tesk_client_disconnect_cb(struct message_endpoint *ep, struct message_entry *entry, int fd);
int tesk_client_send_message(struct tesk_client *client, struct tesk_msg_hdr *record);
int tesk_client_send_data_msg(struct lib_globals *lg, int priority, const char *text,
                              uint32_t length);
int tesk_client_send_ctrl_msg(struct lib_globals *lg);
int tesk_client_delete(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
