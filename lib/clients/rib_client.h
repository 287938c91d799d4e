/* The RIB client: a protocol daemon's connection to the routing-information
 * base, a CPM client with the RIB message set. It announces its services on
 * connect; sends redistribution requests, route management and nexthop
 * registrations one message at a time (blocking); collects routes into one
 * bundle per family, flushed when full, when the VR or VRF changes, or one
 * second after its first route, and sent through a non-blocking queue; and
 * looks nexthops up synchronously. The client is kept in the library
 * context's RIB client slot. */
#ifndef KORVI_LIB_CLIENTS_RIB_CLIENT_H
#define KORVI_LIB_CLIENTS_RIB_CLIENT_H

#include <stdint.h>

#include "lib/clients/cpm_client.h"
#include "lib/clients/cpm_server.h"
#include "lib/clients/rib_msg.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;
struct thread;

#define RIB_CLIENT_VERSION 1

/* Seconds from a bundle's first route to its flush. */
#define RIB_CLIENT_BUNDLE_FLUSH_SECONDS 1

/* Nexthop lookup and registration modes. */
#define RIB_NEXTHOP_MODE_BEST 0
#define RIB_NEXTHOP_MODE_EXACT 1

/* One family's route bundle: a whole message, header room first. */
struct rib_route_bundle {
    uint8_t buf[CPM_MSG_BUF_SIZE];
    uint8_t *pnt;  /* next record goes here; NULL while no bundle is open */
    uint16_t size; /* room left */
    struct thread *t_flush;
    uint32_t vr_id;
    uint32_t vrf_id;
};

struct rib_client {
    struct cpm_client cpm;
    cpm_parser_fn parser[RIB_MSG_MAX];
    cpm_callback_fn callback[RIB_MSG_MAX];
};

struct rib_client_handler {
    struct cpm_client_handler cpm;
    struct rib_route_bundle ipv4;
    struct rib_route_bundle ipv6;
    struct cpm_msg_queue_node queue; /* sentinel of the send queue */
    struct thread *t_write;
    uint32_t queue_bytes; /* unsent bytes queued */
};

/* The size tags by which a CPM client and its handler are known to be the
 * RIB's: the records' real sizes. */
#define RIB_CLIENT_SIZE ((uint16_t)sizeof(struct rib_client))
#define RIB_CLIENT_HANDLER_SIZE ((uint16_t)sizeof(struct rib_client_handler))

/* Creation and settings. */
struct rib_client *rib_client_create(struct lib_globals *lg, uint16_t owner_id, const char *path,
                                     uint16_t unused, int debug);
/* Stops, frees and clears the context slot when it holds this client. */
void rib_client_delete(struct rib_client *client);
int rib_client_set_service(struct rib_client *client, uint32_t service);
void rib_client_set_version(struct rib_client *client, uint16_t version);
void rib_client_set_protocol(struct rib_client *client, uint32_t protocol);
void rib_client_set_parser(struct rib_client *client, uint16_t type, cpm_parser_fn parser);
void rib_client_set_callback(struct rib_client *client, uint16_t type, cpm_callback_fn callback);
void rib_client_set_disconnect_callback(struct rib_client *client, cpm_client_disconnect_fn fn);
void rib_client_id_set(struct rib_client *client, struct rib_service *service);
void rib_client_id_unset(struct rib_client *client);
void rib_client_set_nonblocking(struct rib_client *client, int flag);
struct rib_client *rib_client_get_rc(struct cpm_client *client);
struct rib_client_handler *rib_client_get_rch(struct cpm_client_handler *handler);
int rib_client_start(struct rib_client *client);
void rib_client_stop(struct rib_client *client);

/* CPM client callbacks. */
int rib_client_handler_create_cb(struct cpm_client_handler *handler);
int rib_client_handler_free_cb(struct cpm_client_handler *handler);
int rib_client_connect_cb(struct cpm_client_handler *handler);

/* Single messages: the body is encoded behind the header room of the
 * handler's send buffer and sent at once. -1 when the client or its handler
 * is missing or not connected, an encoder error as it is, else the send
 * result. */
int rib_client_send_message(struct cpm_client_handler *handler, uint32_t vr_id, uint32_t vrf_id,
                            uint16_t type, uint16_t body_len, uint32_t *msg_id);
int rib_client_send_service(struct cpm_client_handler *handler);
int rib_client_send_redistribute_set(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                     struct rib_redistribute *msg);
int rib_client_send_redistribute_unset(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                       struct rib_redistribute *msg);
int rib_client_send_route_ipv4(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                               struct rib_route_ipv4 *msg);
int rib_client_send_route_ipv6(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                               struct rib_route_ipv6 *msg);
int rib_client_send_ipv4_nexthop_register(uint32_t vr_id, uint32_t vrf_id,
                                          struct rib_client *client,
                                          struct rib_nexthop_lookup_ipv4 *msg, int mode);
int rib_client_send_ipv4_nexthop_deregister(uint32_t vr_id, uint32_t vrf_id,
                                            struct rib_client *client,
                                            struct rib_nexthop_lookup_ipv4 *msg, int mode);
int rib_client_send_ipv6_nexthop_register(uint32_t vr_id, uint32_t vrf_id,
                                          struct rib_client *client,
                                          struct rib_nexthop_lookup_ipv6 *msg, int mode);
int rib_client_send_ipv6_nexthop_deregister(uint32_t vr_id, uint32_t vrf_id,
                                            struct rib_client *client,
                                            struct rib_nexthop_lookup_ipv6 *msg, int mode);
int rib_client_send_route_manage(struct rib_client *client, uint16_t type,
                                 struct rib_route_manage *msg);
int rib_client_send_route_manage_vr(struct rib_client *client, uint16_t type,
                                    struct rib_route_manage *msg, uint32_t vr_id);
int rib_client_send_preserve(struct rib_client *client, uint32_t restart_time);
int rib_client_send_preserve_with_val(struct rib_client *client, uint32_t restart_time,
                                      uint8_t *options, uint16_t options_len);
int rib_client_send_preserve_flag(struct rib_client *client);
int rib_client_send_stale_remove(struct rib_client *client, uint16_t afi, uint8_t safi);
int rib_client_send_stale_mark(struct rib_client *client, uint16_t afi, uint8_t safi,
                               uint32_t vr_id);
int rib_client_send_nexthop_tracking(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                     uint8_t *flags);

/* Route bundles. The bundlers return 0, -1 when not connected, or the
 * encoder's error; the flushes 0 when no bundle is open, else 1. */
int rib_client_bundle_route_ipv4(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                 struct rib_route_ipv4 *msg);
int rib_client_bundle_route_ipv6(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                 struct rib_route_ipv6 *msg);
int rib_client_flush_route_ipv4(struct rib_client *client);
int rib_client_flush_route_ipv6(struct rib_client *client);
int rib_client_send_route_ipv4_flush(struct thread *t);
int rib_client_send_route_ipv6_flush(struct thread *t);

/* Sends a message lying in a bundle buffer (types 4 and 5) or the send
 * buffer without blocking; what the socket does not take now is queued,
 * and nothing overtakes the queue. The queue refuses messages beyond
 * MESSAGE_QUEUE_MAX_BYTES unsent bytes, so a server that stops reading
 * cannot make it grow without bound. */
int rib_client_send_message_bundle(struct cpm_client_handler *handler, uint32_t vr_id,
                                   uint32_t vrf_id, uint16_t type, uint16_t body_len);
void rib_client_enqueue(struct cpm_client_handler *handler, uint8_t *data, uint16_t length,
                        uint16_t written);
int rib_client_dequeue(struct thread *t);

/* Synchronous nexthop lookups: the reply's first route record lands in
 * *reply (its heap nexthops, past the inline ones, are the caller's to
 * free). 0, or -1 / the send or read error. */
int rib_client_lookup_ipv4_nexthop(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                   struct rib_nexthop_lookup_ipv4 *msg, int mode,
                                   struct rib_route_ipv4 *reply);
int rib_client_lookup_ipv6_nexthop(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                   struct rib_nexthop_lookup_ipv6 *msg, int mode,
                                   struct rib_route_ipv6 *reply);

/* Callback of the server-status message. */
int rib_util_server_status_notify(struct cpm_msg_header *header, void *handler, void *status);

/* Graceful-restart calls on the library context's clients: each tells the
 * RIB client and the BFD client, whichever exist, even when the first
 * fails; the first negative result, else 0. */
int lib_client_send_preserve(struct lib_globals *lg, uint32_t restart_time);
int lib_client_send_preserve_with_val(struct lib_globals *lg, uint32_t restart_time,
                                      uint8_t *options, uint16_t options_len);
int lib_client_send_stale_remove(struct lib_globals *lg, uint16_t afi, uint8_t safi);
int rib_lib_client_send_preserve(struct lib_globals *lg, uint32_t restart_time);
int rib_lib_client_send_preserve_with_val(struct lib_globals *lg, uint32_t restart_time,
                                          uint8_t *options, uint16_t options_len);
int rib_lib_client_send_stale_remove(struct lib_globals *lg, uint16_t afi, uint8_t safi);

#ifdef __cplusplus
}
#endif

#endif
