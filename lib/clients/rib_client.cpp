/*
 * Wraps the generic CPM client into a client of the RIB service. Single messages are encoded
 * behind the header room of the handler's buffer and sent through rib_client_send_message, which
 * first drains the handler's send queue with a bounded blocking write so that nothing lands inside
 * a partly sent message. Route records can instead be bundled per address family into one message
 * per VR/VRF pair, flushed by a timer, a change of pair, lack of room or stop; bundles go out
 * without blocking, and what the socket refuses joins the queue that the write thread
 * rib_client_dequeue empties. Lookups send a request and read its reply synchronously, and the
 * graceful-restart calls of the library context fan out to the RIB and BFD clients it holds.
 */
#include "lib/clients/rib_client.h"

#include "lib/clients/bfd_client.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/log/zlog.h"
#include "pal/pal_socket.h"

namespace {

// Every service needs the connection.
constexpr cpm_client_service kRibServiceType[] = {{0, 0}, {1, 0}, {2, 0}};
// The count follows the table, so adding an entry to kRibServiceType changes it with no other
// edit.
constexpr uint32_t kRibServiceCount = sizeof kRibServiceType / sizeof kRibServiceType[0];

// Bodies of single messages go behind the header room of the send buffer.
constexpr uint16_t kBodyRoom = CPM_MSG_BUF_SIZE - CPM_MSG_HEADER_SIZE;

// Null for a missing client or handler, and also when the handler's size is not the RIB handler
// size, since rib_client_get_rch tests that.
rib_client_handler *handler_of(rib_client *client) {
    if (client == nullptr || client->cpm.handler == nullptr) {
        return nullptr;
    }
    return rib_client_get_rch(client->cpm.handler);
}

// Like handler_of, but also null while the CPM connection is down; send_one, bundle_route and
// exchange start here, so nothing is encoded for a closed connection.
rib_client_handler *connected_handler(rib_client *client) {
    rib_client_handler *h = handler_of(client);
    return h != nullptr && h->cpm.connected ? h : nullptr;
}

// Encodes one body into the send buffer and sends it as one message.
template <typename Msg>
int send_one(rib_client *client, uint32_t vr_id, uint32_t vrf_id, uint16_t type,
             int (*encode)(uint8_t **, uint16_t *, Msg *), Msg *msg, uint32_t *msg_id) {
    // A disconnected or non-RIB client fails with -1 before anything is encoded.
    rib_client_handler *h = connected_handler(client);
    if (h == nullptr) {
        return -1;
    }
    // The body goes right after the header room of the shared CPM buffer, where the send path
    // expects it, and the encoder gets kBodyRoom bytes at most.
    uint8_t *pnt = h->cpm.buf + CPM_MSG_HEADER_SIZE;
    uint16_t size = kBodyRoom;
    // The encoder returns the body length or a negative error, which is passed back unchanged.
    int len = encode(&pnt, &size, msg);
    if (len < 0) {
        return len;
    }
    // msg_id receives the id the message was sent with; exchange matches the reply against it.
    return rib_client_send_message(&h->cpm, vr_id, vrf_id, type, static_cast<uint16_t>(len),
                                   msg_id);
}

// Overload for callers that have no use for the message id.
template <typename Msg>
int send_one(rib_client *client, uint32_t vr_id, uint32_t vrf_id, uint16_t type,
             int (*encode)(uint8_t **, uint16_t *, Msg *), Msg *msg) {
    uint32_t msg_id = 0;
    return send_one(client, vr_id, vrf_id, type, encode, msg, &msg_id);
}

// Maps a lookup mode to the best or the exact message type; any other mode gives -1, which every
// caller turns into a failure before encoding.
int nexthop_type(int mode, uint16_t best, uint16_t exact) {
    return mode == RIB_NEXTHOP_MODE_BEST ? best : mode == RIB_NEXTHOP_MODE_EXACT ? exact : -1;
}

// Errors after which the write is retried later instead of failing; EINTR is treated the same as a
// full socket.
bool would_block(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// Writes without blocking; a peer gone away is an error, not a signal.
ssize_t send_some(int fd, const uint8_t *buf, size_t len) {
    // MSG_DONTWAIT acts per call, so this write stays non-blocking whatever
    // rib_client_set_nonblocking left on the socket.
    return send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Declared ahead because the bundle sender uses it; the definition sits in the second anonymous
// namespace further down.
bool enqueue(cpm_client_handler *handler, const uint8_t *data, uint16_t length, uint16_t written);

// queue_bytes counts only unsent bytes, so the node's remainder is taken off before freeing: a
// 300-byte node with 100 written lowers it by 200.
void queue_unlink(rib_client_handler *h, cpm_msg_queue_node *node) {
    h->queue_bytes -= static_cast<uint32_t>(node->length - node->written);
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // The node owns its copy of the message, so both allocations are freed here.
    pal_mem_free(MTYPE_CPM_MSG_QUEUE_BUF, node->data);
    pal_mem_free(MTYPE_CPM_MSG_QUEUE_NODE, node);
}

// Empties the queue and cancels the pending write thread, so rib_client_dequeue does not wake for
// nodes that are gone.
void queue_drop_all(rib_client_handler *h) {
    while (h->queue.next != &h->queue) {
        queue_unlink(h, h->queue.next);
    }
    if (h->t_write != nullptr) {
        thread_cancel(h->t_write);
        h->t_write = nullptr;
    }
}

// Writes out what the send queue holds, waiting for room at most the
// client's bound in all: a message that goes out by the blocking path must
// not land inside a queued one. False when the connection fails or stays
// full.
bool drain_queue(rib_client_handler *h) {
    // One budget variable serves the whole loop, handed by pointer to each write.
    int fd = h->cpm.mc->fd;
    int32_t budget = h->cpm.client->timeout_ms;
    while (h->queue.next != &h->queue) {
        cpm_msg_queue_node *node = h->queue.next;
        // Writes from written onward, so a node the write thread sent in part is finished rather
        // than resent; on failure the node stays queued and rib_client_send_message disconnects.
        if (cpm_msg_write(fd, node->data + node->written,
                          static_cast<uint32_t>(node->length - node->written), &budget) < 0) {
            return false;
        }
        queue_unlink(h, node);
    }
    // Once the queue is empty the write thread has nothing to do, so it is cancelled.
    if (h->t_write != nullptr) {
        thread_cancel(h->t_write);
        h->t_write = nullptr;
    }
    return true;
}

// Any type other than RIB_MSG_ROUTE_IPV4 selects the IPv6 bundle; the callers in this file pass
// only the two route types.
rib_route_bundle *bundle_of(rib_client_handler *h, uint16_t type) {
    return type == RIB_MSG_ROUTE_IPV4 ? &h->ipv4 : &h->ipv6;
}

// Clears the pointer too, so the next bundle_route sees no timer and arms a new one.
void bundle_cancel_timer(rib_route_bundle *b) {
    if (b->t_flush != nullptr) {
        thread_cancel(b->t_flush);
        b->t_flush = nullptr;
    }
}

// Returns 1 when a bundle was pending and handed to the flush task, 0 when there is no handler or
// nothing is bundled; the timer is cancelled first so the same bundle is not flushed again when it
// fires.
int flush_now(rib_client *client, uint16_t type) {
    rib_client_handler *h = handler_of(client);
    if (h == nullptr) {
        return 0;
    }
    rib_route_bundle *b = bundle_of(h, type);
    // pnt is null exactly when the bundle holds no record.
    if (b->pnt == nullptr) {
        return 0;
    }
    bundle_cancel_timer(b);
    thread_execute(client->cpm.lg,
                   type == RIB_MSG_ROUTE_IPV4 ? rib_client_send_route_ipv4_flush
                                              : rib_client_send_route_ipv6_flush,
                   client, 0);
    return 1;
}

// Shared by the timer and flush_now. It clears t_flush first because the timer that ran it is
// spent, then sends the bundle if any and resets it whatever the send returned.
int flush_task(thread *t, uint16_t type) {
    auto *client = static_cast<rib_client *>(THREAD_ARG(t));
    rib_client_handler *h = handler_of(client);
    if (h == nullptr) {
        return 0;
    }
    rib_route_bundle *b = bundle_of(h, type);
    b->t_flush = nullptr;
    if (b->pnt != nullptr) {
        // The body is what lies between the header room and pnt: two records of 40 and 60 bytes
        // give 100.
        auto body = static_cast<uint16_t>(b->pnt - (b->buf + CPM_MSG_HEADER_SIZE));
        rib_client_send_message_bundle(&h->cpm, b->vr_id, b->vrf_id, type, body);
    }
    // size returns to the value set at handler creation; bundle_route sets kBodyRoom again when it
    // starts a bundle.
    b->size = CPM_MSG_BUF_SIZE;
    b->pnt = nullptr;
    return 0;
}

// Appends one encoded route record to its family's bundle, flushing first when the VR/VRF pair
// changes or the record does not fit; returns 0, the encoder's error, or -1 when not connected,
// and the send itself happens later.
template <typename Route>
int bundle_route(uint32_t vr_id, uint32_t vrf_id, rib_client *client, uint16_t type,
                 int (*encode)(uint8_t **, uint16_t *, Route *), Route *msg) {
    rib_client_handler *h = connected_handler(client);
    if (h == nullptr) {
        return -1;
    }
    rib_route_bundle *b = bundle_of(h, type);
    // A bundle carries one vr_id and vrf_id in its header, so a record of another pair starts a
    // new bundle.
    if (b->pnt != nullptr && (b->vr_id != vr_id || b->vrf_id != vrf_id)) {
        flush_now(client, type);
    }
    // A record is encoded with the room of an empty bundle behind its
    // header, so that it always fits a fresh one.
    uint8_t *pnt = h->cpm.buf;
    uint16_t size = kBodyRoom;
    int len = encode(&pnt, &size, msg);
    if (len < 0) {
        return len;
    }
    // A record as long as the room left also flushes: with 40 bytes left, a 40-byte record goes
    // into a new bundle. The flush sends from the bundle's own buffer, so the record waiting in
    // the shared CPM buffer survives it.
    if (b->pnt != nullptr && len >= b->size) {
        flush_now(client, type);
    }
    // Either the first record or the first after a flush: the body starts behind the header room
    // with kBodyRoom bytes free.
    if (b->pnt == nullptr) {
        b->pnt = b->buf + CPM_MSG_HEADER_SIZE;
        b->size = kBodyRoom;
    }
    memcpy(b->pnt, h->cpm.buf, static_cast<size_t>(len));
    b->pnt += len;
    b->size = static_cast<uint16_t>(b->size - len);
    b->vr_id = vr_id;
    b->vrf_id = vrf_id;
    // The timer is armed by the first record of a bundle and not pushed back by later ones, so a
    // bundle waits about RIB_CLIENT_BUNDLE_FLUSH_SECONDS from its first record.
    if (b->t_flush == nullptr) {
        b->t_flush = thread_add_timer(client->cpm.lg,
                                      type == RIB_MSG_ROUTE_IPV4 ? rib_client_send_route_ipv4_flush
                                                                 : rib_client_send_route_ipv6_flush,
                                      client, RIB_CLIENT_BUNDLE_FLUSH_SECONDS);
    }
    return 0;
}

// The synchronous exchange: send, then read until the reply of the given
// type with the request's id arrives, keeping everything else for later.
// The body of the reply stays in the receive buffer.
template <typename Lookup>
int exchange(uint32_t vr_id, uint32_t vrf_id, rib_client *client, uint16_t type,
             int (*encode)(uint8_t **, uint16_t *, Lookup *), Lookup *msg, uint16_t reply_type,
             rib_client_handler **out) {
    rib_client_handler *h = connected_handler(client);
    if (h == nullptr) {
        return -1;
    }
    // After the server's shutdown notice nothing is sent, so no reply would
    // ever come.
    if (client->cpm.flags & CPM_CLIENT_FLAG_SERVER_SHUTDOWN) {
        return -1;
    }
    // The id the request goes out with; cpm_client_read_reply matches the reply on it together
    // with reply_type.
    uint32_t msg_id = 0;
    int ret = send_one(client, vr_id, vrf_id, type, encode, msg, &msg_id);
    if (ret < 0) {
        return ret;
    }
    // On success the reply sits in the handler's receive state, pnt_in and len_in, which the
    // lookup functions decode.
    ret = cpm_client_read_reply(&h->cpm, msg_id, reply_type);
    if (ret < 0) {
        return ret;
    }
    *out = h;
    return 0;
}

// A reply no longer than its header has an empty body, so 0 is given instead of a wrapped length.
uint16_t reply_body_len(const rib_client_handler *h) {
    return h->cpm.len_in > CPM_MSG_HEADER_SIZE
               ? static_cast<uint16_t>(h->cpm.len_in - CPM_MSG_HEADER_SIZE)
               : 0;
}

}  // namespace

/* ---- creation and settings ---- */

struct rib_client *rib_client_create(struct lib_globals *lg, uint16_t owner_id, const char *path,
                                     uint16_t unused, int debug) {
    // The CPM layer allocates the client and handler at the RIB sizes, and RIB_MSG_MAX sizes its
    // type tables.
    cpm_client *cpm = cpm_client_create(
        lg, owner_id, path, unused, RIB_CLIENT_SIZE, RIB_CLIENT_HANDLER_SIZE, RIB_MSG_MAX,
        rib_client_handler_create_cb, rib_client_handler_free_cb, rib_client_connect_cb, debug);
    if (cpm == nullptr) {
        return nullptr;
    }
    // Valid because rib_client begins with its cpm_client, which was allocated at RIB_CLIENT_SIZE.
    auto *client = reinterpret_cast<rib_client *>(cpm);
    // The CPM layer dispatches through the rib_client's own parser and callback arrays, so the
    // assignments below act on incoming messages.
    cpm->parser = client->parser;
    cpm->callback = client->callback;
    cpm_client_set_service_table(cpm, kRibServiceType, kRibServiceCount);
    cpm_client_set_version(cpm, RIB_CLIENT_VERSION);
    // The protocol announced in the service request is derived from the owner id.
    cpm_client_set_protocol(cpm, static_cast<uint32_t>(cpm_owner_id_to_proto_id(owner_id)));
    // Only these types get parsers and only the server status gets a callback; owners add more
    // through rib_client_set_parser and rib_client_set_callback.
    client->parser[RIB_MSG_SERVICE_REPLY] = rib_parse_service;
    client->parser[RIB_MSG_ROUTE_IPV4] = rib_parse_route_ipv4;
    client->parser[RIB_MSG_ROUTE_IPV6] = rib_parse_route_ipv6;
    client->parser[RIB_MSG_ROUTE_PRESERVE] = rib_parse_route_manage;
    client->parser[RIB_MSG_ROUTE_STALE_REMOVE] = rib_parse_route_manage;
    client->parser[RIB_MSG_ROUTE_STALE_MARK] = rib_parse_route_manage;
    client->parser[RIB_MSG_SERVER_STATUS] = rib_parse_rib_server_status_notify;
    client->callback[RIB_MSG_SERVER_STATUS] = rib_util_server_status_notify;
    // The graceful-restart calls of the library context find it here.
    lg->rib_client = client;
    return client;
}

// The library pointer is cleared only when it names this client, so deleting another client leaves
// the registered one in place.
void rib_client_delete(struct rib_client *client) {
    if (client == nullptr) {
        return;
    }
    lib_globals *lg = client->cpm.lg;
    if (lg != nullptr && lg->rib_client == client) {
        lg->rib_client = nullptr;
    }
    cpm_client_delete(&client->cpm);
}

int rib_client_set_service(struct rib_client *client, uint32_t service) {
    return client == nullptr ? -1 : cpm_client_set_service(&client->cpm, service);
}

void rib_client_set_version(struct rib_client *client, uint16_t version) {
    if (client != nullptr) {
        cpm_client_set_version(&client->cpm, version);
    }
}

void rib_client_set_protocol(struct rib_client *client, uint32_t protocol) {
    if (client != nullptr) {
        cpm_client_set_protocol(&client->cpm, protocol);
    }
}

// Types at or past RIB_MSG_MAX are ignored, since the client was created with RIB_MSG_MAX message
// types.
void rib_client_set_parser(struct rib_client *client, uint16_t type, cpm_parser_fn parser) {
    if (client != nullptr && type < RIB_MSG_MAX) {
        cpm_client_set_parser(&client->cpm, type, parser);
    }
}

void rib_client_set_callback(struct rib_client *client, uint16_t type, cpm_callback_fn callback) {
    if (client != nullptr && type < RIB_MSG_MAX) {
        cpm_client_set_callback(&client->cpm, type, callback);
    }
}

void rib_client_set_disconnect_callback(struct rib_client *client, cpm_client_disconnect_fn fn) {
    if (client != nullptr) {
        cpm_client_set_disconnect_callback(&client->cpm, fn);
    }
}

void rib_client_id_set(struct rib_client *client, struct rib_service *service) {
    if (client != nullptr && service != nullptr) {
        cpm_client_id_set(&client->cpm, &service->cpm);
    }
}

void rib_client_id_unset(struct rib_client *client) {
    if (client != nullptr) {
        cpm_client_id_unset(&client->cpm);
    }
}

// Does nothing while no connection object exists.
void rib_client_set_nonblocking(struct rib_client *client, int flag) {
    rib_client_handler *h = handler_of(client);
    if (h != nullptr && h->cpm.mc != nullptr) {
        pal_sock_set_nonblocking(h->cpm.mc->fd, flag);
    }
}

// The client is recognised by its size alone: only a cpm_client created at RIB_CLIENT_SIZE is
// taken as a rib_client.
struct rib_client *rib_client_get_rc(struct cpm_client *client) {
    if (client == nullptr || client->size != RIB_CLIENT_SIZE) {
        return nullptr;
    }
    return reinterpret_cast<rib_client *>(client);
}

// The same test on the handler size, read from the owning client; a handler without a client is
// refused.
struct rib_client_handler *rib_client_get_rch(struct cpm_client_handler *handler) {
    if (handler == nullptr || handler->client == nullptr ||
        handler->client->handler_size != RIB_CLIENT_HANDLER_SIZE) {
        return nullptr;
    }
    return reinterpret_cast<rib_client_handler *>(handler);
}

int rib_client_start(struct rib_client *client) {
    return client == nullptr ? -1 : cpm_client_start(&client->cpm);
}

// Both bundles are flushed before the stop, so pending records are sent while the connection is
// still there.
void rib_client_stop(struct rib_client *client) {
    if (client == nullptr) {
        return;
    }
    rib_client_flush_route_ipv4(client);
    rib_client_flush_route_ipv6(client);
    cpm_client_stop(&client->cpm);
}

/* ---- CPM callbacks ---- */

int rib_client_handler_create_cb(struct cpm_client_handler *handler) {
    rib_client_handler *h = rib_client_get_rch(handler);
    if (h == nullptr) {
        return -1;
    }
    // Bundles start empty at the same size a flush leaves, and the sentinel points to itself,
    // which is the empty-queue test used throughout.
    h->ipv4.size = CPM_MSG_BUF_SIZE;
    h->ipv6.size = CPM_MSG_BUF_SIZE;
    h->queue.next = &h->queue;
    h->queue.prev = &h->queue;
    return 0;
}

int rib_client_handler_free_cb(struct cpm_client_handler *handler) {
    rib_client_handler *h = rib_client_get_rch(handler);
    if (h == nullptr) {
        return -1;
    }
    // Queued data and the write and flush threads are released before the handler goes.
    queue_drop_all(h);
    bundle_cancel_timer(&h->ipv4);
    bundle_cancel_timer(&h->ipv6);
    return 0;
}

int rib_client_connect_cb(struct cpm_client_handler *handler) {
    // What is still queued was meant for the connection that dropped; a
    // message cut in the middle would garble the new one.
    rib_client_handler *h = rib_client_get_rch(handler);
    if (h != nullptr) {
        queue_drop_all(h);
    }
    // The service request is the first message on the new connection; with the queue just emptied,
    // its drain step passes at once.
    return rib_client_send_service(handler);
}

/* ---- single messages ---- */

int rib_client_send_message(struct cpm_client_handler *handler, uint32_t vr_id, uint32_t vrf_id,
                            uint16_t type, uint16_t body_len, uint32_t *msg_id) {
    // A null msg_id is refused before anything is sent.
    if (handler == nullptr || msg_id == nullptr) {
        return -1;
    }
    rib_client_handler *h = rib_client_get_rch(handler);
    // The drain runs only for a connected RIB handler; otherwise the CPM send is reached directly.
    if (h != nullptr && handler->connected && handler->mc != nullptr && !drain_queue(h)) {
        zlog_err(handler->client->lg, "RIB message queue does not drain on socket %d",
                 handler->mc->fd);
        // A message may have left in part: the stream is lost.
        message_client_disconnect(handler->mc);
        return -1;
    }
    // When the drain ran, the queue is empty here, so the CPM send starts at a message boundary.
    return cpm_client_send_message(handler, vr_id, vrf_id, type, body_len, msg_id);
}

int rib_client_send_service(struct cpm_client_handler *handler) {
    if (handler == nullptr || !handler->connected) {
        return -1;
    }
    // Zeroed first so fields not copied from the handler's service block encode as 0.
    rib_service svc;
    memset(&svc, 0, sizeof svc);
    svc.cpm.version = handler->service.version;
    svc.cpm.protocol = handler->service.protocol;
    svc.cpm.client_id = handler->service.client_id;
    svc.cpm.bits = handler->service.bits;
    uint8_t *pnt = handler->buf + CPM_MSG_HEADER_SIZE;
    uint16_t size = kBodyRoom;
    int len = rib_encode_service(&pnt, &size, &svc);
    if (len < 0) {
        return len;
    }
    uint32_t msg_id = 0;
    // A service request carries VR and VRF 0 and goes through the same drain as any single
    // message.
    return rib_client_send_message(handler, 0, 0, RIB_MSG_SERVICE_REQUEST,
                                   static_cast<uint16_t>(len), &msg_id);
}

int rib_client_send_redistribute_set(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                     struct rib_redistribute *msg) {
    return send_one(client, vr_id, vrf_id, RIB_MSG_REDISTRIBUTE_SET, rib_encode_redistribute, msg);
}

int rib_client_send_redistribute_unset(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                       struct rib_redistribute *msg) {
    return send_one(client, vr_id, vrf_id, RIB_MSG_REDISTRIBUTE_UNSET, rib_encode_redistribute,
                    msg);
}

int rib_client_send_route_ipv4(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                               struct rib_route_ipv4 *msg) {
    return send_one(client, vr_id, vrf_id, RIB_MSG_ROUTE_IPV4, rib_encode_route_ipv4, msg);
}

int rib_client_send_route_ipv6(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                               struct rib_route_ipv6 *msg) {
    return send_one(client, vr_id, vrf_id, RIB_MSG_ROUTE_IPV6, rib_encode_route_ipv6, msg);
}

int rib_client_send_ipv4_nexthop_register(uint32_t vr_id, uint32_t vrf_id,
                                          struct rib_client *client,
                                          struct rib_nexthop_lookup_ipv4 *msg, int mode) {
    // An unknown mode fails before anything is encoded; the other register and deregister calls do
    // the same.
    int type = nexthop_type(mode, RIB_MSG_IPV4_NEXTHOP_BEST_REG, RIB_MSG_IPV4_NEXTHOP_EXACT_REG);
    if (type < 0) {
        return -1;
    }
    return send_one(client, vr_id, vrf_id, static_cast<uint16_t>(type),
                    rib_encode_ipv4_route_lookup, msg);
}

int rib_client_send_ipv4_nexthop_deregister(uint32_t vr_id, uint32_t vrf_id,
                                            struct rib_client *client,
                                            struct rib_nexthop_lookup_ipv4 *msg, int mode) {
    int type =
        nexthop_type(mode, RIB_MSG_IPV4_NEXTHOP_BEST_DEREG, RIB_MSG_IPV4_NEXTHOP_EXACT_DEREG);
    if (type < 0) {
        return -1;
    }
    return send_one(client, vr_id, vrf_id, static_cast<uint16_t>(type),
                    rib_encode_ipv4_route_lookup, msg);
}

int rib_client_send_ipv6_nexthop_register(uint32_t vr_id, uint32_t vrf_id,
                                          struct rib_client *client,
                                          struct rib_nexthop_lookup_ipv6 *msg, int mode) {
    int type = nexthop_type(mode, RIB_MSG_IPV6_NEXTHOP_BEST_REG, RIB_MSG_IPV6_NEXTHOP_EXACT_REG);
    if (type < 0) {
        return -1;
    }
    return send_one(client, vr_id, vrf_id, static_cast<uint16_t>(type),
                    rib_encode_ipv6_route_lookup, msg);
}

int rib_client_send_ipv6_nexthop_deregister(uint32_t vr_id, uint32_t vrf_id,
                                            struct rib_client *client,
                                            struct rib_nexthop_lookup_ipv6 *msg, int mode) {
    int type =
        nexthop_type(mode, RIB_MSG_IPV6_NEXTHOP_BEST_DEREG, RIB_MSG_IPV6_NEXTHOP_EXACT_DEREG);
    if (type < 0) {
        return -1;
    }
    return send_one(client, vr_id, vrf_id, static_cast<uint16_t>(type),
                    rib_encode_ipv6_route_lookup, msg);
}

int rib_client_send_route_manage(struct rib_client *client, uint16_t type,
                                 struct rib_route_manage *msg) {
    // Route-manage messages without a VR go out with vr_id and vrf_id 0.
    return send_one(client, 0, 0, type, rib_encode_route_manage, msg);
}

int rib_client_send_route_manage_vr(struct rib_client *client, uint16_t type,
                                    struct rib_route_manage *msg, uint32_t vr_id) {
    return send_one(client, vr_id, 0, type, rib_encode_route_manage, msg);
}

int rib_client_send_preserve(struct rib_client *client, uint32_t restart_time) {
    rib_route_manage msg;
    memset(&msg, 0, sizeof msg);
    msg.cindex = RIB_ROUTE_MANAGE_CTYPE_RESTART_TIME;
    msg.restart_time = restart_time;
    return rib_client_send_route_manage(client, RIB_MSG_ROUTE_PRESERVE, &msg);
}

int rib_client_send_preserve_with_val(struct rib_client *client, uint32_t restart_time,
                                      uint8_t *options, uint16_t options_len) {
    rib_route_manage msg;
    memset(&msg, 0, sizeof msg);
    msg.cindex = RIB_ROUTE_MANAGE_CTYPE_RESTART_TIME;
    msg.restart_time = restart_time;
    // The option flag and data are added only for non-null options; options_len is ignored
    // otherwise.
    if (options != nullptr) {
        msg.cindex |= RIB_ROUTE_MANAGE_CTYPE_RESTART_OPTION;
        msg.restart_option = options;
        msg.restart_option_len = options_len;
    }
    return rib_client_send_route_manage(client, RIB_MSG_ROUTE_PRESERVE, &msg);
}

int rib_client_send_preserve_flag(struct rib_client *client) {
    rib_route_manage msg;
    memset(&msg, 0, sizeof msg);
    // Carries only the preserve flag, with no restart time.
    msg.cindex = RIB_ROUTE_MANAGE_CTYPE_PRESERVE;
    return rib_client_send_route_manage(client, RIB_MSG_ROUTE_PRESERVE, &msg);
}

int rib_client_send_stale_remove(struct rib_client *client, uint16_t afi, uint8_t safi) {
    rib_route_manage msg;
    memset(&msg, 0, sizeof msg);
    msg.cindex = RIB_ROUTE_MANAGE_CTYPE_AFI_SAFI;
    msg.afi = afi;
    msg.safi = safi;
    return rib_client_send_route_manage(client, RIB_MSG_ROUTE_STALE_REMOVE, &msg);
}

int rib_client_send_stale_mark(struct rib_client *client, uint16_t afi, uint8_t safi,
                               uint32_t vr_id) {
    rib_route_manage msg;
    memset(&msg, 0, sizeof msg);
    msg.cindex = RIB_ROUTE_MANAGE_CTYPE_AFI_SAFI;
    msg.afi = afi;
    msg.safi = safi;
    return rib_client_send_route_manage_vr(client, RIB_MSG_ROUTE_STALE_MARK, &msg, vr_id);
}

int rib_client_send_nexthop_tracking(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                     uint8_t *flags) {
    // Checked here as well because flags is itself the message handed to the encoder.
    if (client == nullptr || flags == nullptr) {
        return -1;
    }
    return send_one(client, vr_id, vrf_id, RIB_MSG_NEXTHOP_TRACKING, rib_encode_nexthop_tracking,
                    flags);
}

/* ---- route bundles ---- */

int rib_client_bundle_route_ipv4(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                 struct rib_route_ipv4 *msg) {
    return bundle_route(vr_id, vrf_id, client, RIB_MSG_ROUTE_IPV4, rib_encode_route_ipv4, msg);
}

int rib_client_bundle_route_ipv6(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                 struct rib_route_ipv6 *msg) {
    return bundle_route(vr_id, vrf_id, client, RIB_MSG_ROUTE_IPV6, rib_encode_route_ipv6, msg);
}

int rib_client_flush_route_ipv4(struct rib_client *client) {
    return flush_now(client, RIB_MSG_ROUTE_IPV4);
}

int rib_client_flush_route_ipv6(struct rib_client *client) {
    return flush_now(client, RIB_MSG_ROUTE_IPV6);
}

// Timer entry points, also run directly by flush_now.
int rib_client_send_route_ipv4_flush(struct thread *t) {
    return flush_task(t, RIB_MSG_ROUTE_IPV4);
}

int rib_client_send_route_ipv6_flush(struct thread *t) {
    return flush_task(t, RIB_MSG_ROUTE_IPV6);
}

int rib_client_send_message_bundle(struct cpm_client_handler *handler, uint32_t vr_id,
                                   uint32_t vrf_id, uint16_t type, uint16_t body_len) {
    // Unlike rib_client_send_message this never drains with blocking writes; a non-empty queue
    // makes the message wait behind it.
    if (handler == nullptr || !handler->connected || handler->mc == nullptr) {
        return -1;
    }
    // Route types send from their bundle's buffer, where the records were assembled; any other
    // type, or a non-RIB handler, uses the shared CPM buffer.
    rib_client_handler *h = rib_client_get_rch(handler);
    uint8_t *buf = handler->buf;
    if (h != nullptr && (type == RIB_MSG_ROUTE_IPV4 || type == RIB_MSG_ROUTE_IPV6)) {
        buf = bundle_of(h, type)->buf;
    }
    // A longer body would not fit behind the header within CPM_MSG_BUF_SIZE.
    if (body_len > kBodyRoom) {
        return -1;
    }
    // Bundles take the next id as it comes, 0 included.
    handler->msg_id++;
    // total is header plus body as cpm_msg_compose wrote it into buf.
    auto total = static_cast<uint16_t>(
        cpm_msg_compose(buf, CPM_MSG_BUF_SIZE, vr_id, vrf_id, type, handler->msg_id, body_len));

    // While anything is queued, the whole message is queued behind it so bytes keep their order on
    // the stream.
    if (h != nullptr && h->queue.next != &h->queue) {
        return enqueue(handler, buf, total, 0) ? 0 : -1;
    }
    int fd = handler->mc->fd;
    ssize_t n = send_some(fd, buf, total);
    if (n == total) {
        return 0;
    }
    // A partial write queues the whole message with n bytes marked written, so only the rest goes
    // out later.
    if (n >= 0) {
        return enqueue(handler, buf, total, static_cast<uint16_t>(n)) ? 0 : -1;
    }
    int err = errno;
    // A full socket queues the message unsent, and the call still returns 0.
    if (would_block(err)) {
        return enqueue(handler, buf, total, 0) ? 0 : -1;
    }
    // Other errors are logged and returned; nothing is queued and the connection is left as it is.
    zlog_err(handler->client != nullptr ? handler->client->lg : nullptr,
             "Rib client message send error socket %d %s", fd, strerror(err));
    return -1;
}

void rib_client_enqueue(struct cpm_client_handler *handler, uint8_t *data, uint16_t length,
                        uint16_t written) {
    // The result of the queueing is discarded here.
    enqueue(handler, data, length, written);
}

namespace {

// Queues the unsent part of a message; false when nothing was queued.
bool enqueue(cpm_client_handler *handler, const uint8_t *data, uint16_t length, uint16_t written) {
    rib_client_handler *h = rib_client_get_rch(handler);
    if (h == nullptr || !handler->connected || handler->mc == nullptr) {
        return false;
    }
    lib_globals *lg = handler->client->lg;
    // Computed before the check below but used only after it, when written is less than length.
    uint32_t unsent = static_cast<uint32_t>(length - written);
    // A message already written in full counts as success with nothing queued.
    if (written >= length) {
        return true;
    }
    // The bound covers the unsent bytes of all queued messages together, this remainder included.
    if (h->queue_bytes + unsent > MESSAGE_QUEUE_MAX_BYTES) {
        zlog_err(lg, "RIB message queue is full: %d bytes wait", static_cast<int>(h->queue_bytes));
        return false;
    }
    auto *node = static_cast<cpm_msg_queue_node *>(
        pal_mem_calloc(MTYPE_CPM_MSG_QUEUE_NODE, sizeof(cpm_msg_queue_node)));
    if (node == nullptr) {
        zlog_err(lg, "Memory for RIB message queue is exhausted");
        return false;
    }
    // The whole message is copied, written part too, so node->written indexes the copy as it
    // indexed data.
    node->data = static_cast<uint8_t *>(pal_mem_malloc(MTYPE_CPM_MSG_QUEUE_BUF, length));
    if (node->data == nullptr) {
        pal_mem_free(MTYPE_CPM_MSG_QUEUE_NODE, node);
        zlog_err(lg, "Memory for RIB message queue buffer is exhausted");
        return false;
    }
    memcpy(node->data, data, length);
    node->length = length;
    node->written = written;
    h->queue_bytes += unsent;
    // Appended at the tail, so messages leave in the order they were queued.
    node->prev = h->queue.prev;
    node->next = &h->queue;
    h->queue.prev->next = node;
    h->queue.prev = node;
    // One write thread at a time; rib_client_dequeue re-arms it while nodes remain.
    if (h->t_write == nullptr) {
        h->t_write = thread_add_write_high(lg, rib_client_dequeue, handler, handler->mc->fd);
    }
    return true;
}

}  // namespace

// Write-thread task: sends what it can of the head node only, at most one node per wakeup.
int rib_client_dequeue(struct thread *t) {
    auto *handler = static_cast<cpm_client_handler *>(THREAD_ARG(t));
    rib_client_handler *h = rib_client_get_rch(handler);
    if (h == nullptr) {
        return -1;
    }
    // The thread that ran this has fired, so the pointer is cleared before any return and set
    // again below only when needed.
    h->t_write = nullptr;
    if (!handler->connected || handler->mc == nullptr) {
        return -1;
    }
    if (h->queue.next == &h->queue) {
        return 0;
    }
    cpm_msg_queue_node *node = h->queue.next;
    int fd = handler->mc->fd;
    ssize_t n = send_some(fd, node->data + node->written,
                          static_cast<size_t>(node->length - node->written));
    // On a full socket the node stays as it was; on another error the task logs and returns
    // without re-arming, leaving the queue until a later enqueue or drain, or the reconnect that
    // empties it.
    if (n < 0) {
        int err = errno;
        if (!would_block(err)) {
            zlog_err(handler->client->lg, "RIB message send error socket %d %s", fd, strerror(err));
            return -1;
        }
    } else if (n == node->length - node->written) {
        queue_unlink(h, node);
    } else {
        node->written = static_cast<uint16_t>(node->written + n);
        h->queue_bytes -= static_cast<uint32_t>(n);
    }
    // Re-armed only while nodes remain; a would-block result also lands here and waits for the
    // next writable event.
    if (h->queue.next != &h->queue && h->t_write == nullptr) {
        h->t_write = thread_add_write_high(handler->client->lg, rib_client_dequeue, handler, fd);
    }
    return 0;
}

/* ---- synchronous lookups ---- */

int rib_client_lookup_ipv4_nexthop(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                   struct rib_nexthop_lookup_ipv4 *msg, int mode,
                                   struct rib_route_ipv4 *reply) {
    // The reply to either lookup comes back as a route message of the same family.
    int type =
        nexthop_type(mode, RIB_MSG_IPV4_NEXTHOP_BEST_LOOKUP, RIB_MSG_IPV4_NEXTHOP_EXACT_LOOKUP);
    if (type < 0 || reply == nullptr) {
        return -1;
    }
    rib_client_handler *h = nullptr;
    int ret = exchange(vr_id, vrf_id, client, static_cast<uint16_t>(type),
                       rib_encode_ipv4_route_lookup, msg, RIB_MSG_ROUTE_IPV4, &h);
    if (ret < 0) {
        return ret;
    }
    // Zeroed so fields absent from the reply body stay 0.
    memset(reply, 0, sizeof *reply);
    // Decodes from the receive pointer left by exchange, over the body length only.
    uint8_t *pnt = h->cpm.pnt_in;
    uint16_t size = reply_body_len(h);
    if (rib_decode_route_ipv4(&pnt, &size, reply) < 0) {
        return -1;
    }
    if (client->cpm.debug) {
        rib_route_ipv4_dump(client->cpm.lg, reply);
    }
    return 0;
}

int rib_client_lookup_ipv6_nexthop(uint32_t vr_id, uint32_t vrf_id, struct rib_client *client,
                                   struct rib_nexthop_lookup_ipv6 *msg, int mode,
                                   struct rib_route_ipv6 *reply) {
    int type =
        nexthop_type(mode, RIB_MSG_IPV6_NEXTHOP_BEST_LOOKUP, RIB_MSG_IPV6_NEXTHOP_EXACT_LOOKUP);
    if (type < 0 || reply == nullptr) {
        return -1;
    }
    rib_client_handler *h = nullptr;
    int ret = exchange(vr_id, vrf_id, client, static_cast<uint16_t>(type),
                       rib_encode_ipv6_route_lookup, msg, RIB_MSG_ROUTE_IPV6, &h);
    if (ret < 0) {
        return ret;
    }
    memset(reply, 0, sizeof *reply);
    uint8_t *pnt = h->cpm.pnt_in;
    uint16_t size = reply_body_len(h);
    if (rib_decode_route_ipv6(&pnt, &size, reply) < 0) {
        return -1;
    }
    if (client->cpm.debug) {
        rib_route_ipv6_dump(client->cpm.lg, reply);
    }
    return 0;
}

/* ---- server status ---- */

int rib_util_server_status_notify(struct cpm_msg_header *, void *handler, void *status) {
    // Returns 0 in every case, also when the handler, status or client is missing.
    auto *h = static_cast<cpm_client_handler *>(handler);
    if (h == nullptr || status == nullptr) {
        return 0;
    }
    rib_client *client = rib_client_get_rc(h->client);
    if (client == nullptr) {
        return 0;
    }
    uint8_t value = *static_cast<uint8_t *>(status);
    // The status byte is ORed into the client flags, which nothing in this file clears.
    client->cpm.flags |= value;
    if (value == RIB_SERVER_STATUS_SHUTDOWN) {
        zlog_info(client->cpm.lg, "RIB Server Status Shutdown received");
    }
    return 0;
}

/* ---- graceful restart on the library context ---- */

namespace {

// A restarting daemon tells every service that is up, the RIB first, then
// the BFD service: a RIB connection that is down must not cost the daemon
// its BFD sessions. The first error is the result.
template <typename Rib, typename Bfd>
int tell_services(lib_globals *lg, Rib rib, Bfd bfd) {
    // Without a library context there is no service to tell.
    if (lg == nullptr) {
        return -1;
    }
    int ret = 0;
    if (lg->rib_client != nullptr) {
        ret = rib(lg->rib_client);
    }
    if (lg->bfd_client != nullptr) {
        int bfd_ret = bfd(lg->bfd_client);
        // A RIB error is kept even when the BFD call succeeds; with the RIB fine, the BFD result
        // decides. Positive results end as 0, and with neither client present the result is 0.
        if (ret >= 0) {
            ret = bfd_ret;
        }
    }
    return ret < 0 ? ret : 0;
}

}  // namespace

int lib_client_send_preserve(struct lib_globals *lg, uint32_t restart_time) {
    return tell_services(
        lg, [&](rib_client *rc) { return rib_client_send_preserve(rc, restart_time); },
        [&](bfd_client *bc) { return bfd_client_send_preserve(bc, restart_time); });
}

int lib_client_send_preserve_with_val(struct lib_globals *lg, uint32_t restart_time,
                                      uint8_t *options, uint16_t options_len) {
    // The BFD service takes no options and gets the plain preserve with the same restart time.
    return tell_services(
        lg,
        [&](rib_client *rc) {
            return rib_client_send_preserve_with_val(rc, restart_time, options, options_len);
        },
        [&](bfd_client *bc) { return bfd_client_send_preserve(bc, restart_time); });
}

int lib_client_send_stale_remove(struct lib_globals *lg, uint16_t afi, uint8_t safi) {
    // The BFD call takes no AFI or SAFI.
    return tell_services(
        lg, [&](rib_client *rc) { return rib_client_send_stale_remove(rc, afi, safi); },
        [](bfd_client *bc) { return bfd_client_send_stale_remove(bc); });
}

int rib_lib_client_send_preserve(struct lib_globals *lg, uint32_t restart_time) {
    // Forwards unchanged, as do the two other rib_lib_ calls below.
    return lib_client_send_preserve(lg, restart_time);
}

int rib_lib_client_send_preserve_with_val(struct lib_globals *lg, uint32_t restart_time,
                                          uint8_t *options, uint16_t options_len) {
    return lib_client_send_preserve_with_val(lg, restart_time, options, options_len);
}

int rib_lib_client_send_stale_remove(struct lib_globals *lg, uint16_t afi, uint8_t safi) {
    return lib_client_send_stale_remove(lg, afi, safi);
}
