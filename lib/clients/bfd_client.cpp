// The BFD client.
#include "lib/clients/bfd_client.h"

#include <cstddef>
#include <cstring>

#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/memory_types.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/if/if_addr.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"

namespace {

// Room for a message body behind the header room of a 4096-byte buffer; with the 16 bytes of
// header room the batch struct names, 4096 - 16 = 4080 bytes. Every encode and every send length
// check is held to this bound.
constexpr uint16_t kBatchBody = BFD_CLIENT_BUF_SIZE - BFD_MSG_HEADER_SIZE;

// Cancels the task held in the slot and clears the slot, so later checks such as arm_reconnect's
// see no task pending; an empty slot is left alone.
void cancel(struct thread **slot) {
    if (*slot != nullptr) {
        thread_cancel(*slot);
        *slot = nullptr;
    }
}

// Marks the batch empty through a NULL pnt. room is set to the whole buffer here, but send_session
// sets it to kBatchBody before the first record goes in, so this value is only seen while the
// batch is empty. The flush task is not touched.
void batch_reset(bfd_client_batch *batch) {
    batch->pnt = nullptr;
    batch->room = BFD_CLIENT_BUF_SIZE;
}

// The library context's one read-pending slot is shared with the CPM
// clients: only a task that replays this connection's messages is ours to
// cancel, or a RIB client's replay after a lookup would be lost.
void cancel_pend_task(lib_globals *lg, bfd_client_connection *conn) {
    if (lg != nullptr && lg->pend_task != nullptr && lg->pend_task->arg == conn) {
        cancel(&lg->pend_task);
    }
}

// True only while the connect callback's flag stands; bfd_client_disconnect and bfd_client_stop
// clear it.
bool connected(const bfd_client *client) {
    return client != nullptr && client->conn != nullptr && client->conn->connected != 0;
}

// Frames the body that lies behind the header room of buf and writes the
// message.
int write_message(bfd_client_connection *conn, uint8_t *buf, uint32_t vr_id, uint32_t vrf_id,
                  uint16_t type, uint16_t body_len) {
    // The caller has already placed the body behind the header room and advanced conn->msg_id, so
    // the header carries the id just taken; a negative length means the header could not be
    // composed.
    int length =
        cpm_msg_compose(buf, BFD_CLIENT_BUF_SIZE, vr_id, vrf_id, type, conn->msg_id, body_len);
    // Time in milliseconds the write may wait; it is passed by pointer to cpm_msg_write.
    int32_t budget = BFD_CLIENT_SEND_TIMEOUT_MS;
    if (length < 0 ||
        cpm_msg_write(conn->mc->fd, buf, static_cast<uint32_t>(length), &budget) < 0) {
        // Part of the message may have left, or the service has stopped
        // reading: either way the stream cannot carry the next message.
        message_client_disconnect(conn->mc);
        return -1;
    }
    return 0;
}

// Sends what the batch holds and empties it: the send result, 0 when empty.
int flush_batch(bfd_client *client, bfd_client_batch *batch, uint16_t type) {
    // The flush task is cancelled first, so that a timer cannot later try to send a batch this
    // call has already emptied.
    cancel(&batch->t_flush);
    if (batch->pnt == nullptr) {
        return 0;
    }
    // Body length is how far pnt has moved past the header room: two 40-byte records leave pnt 80
    // bytes in, giving a body of 80.
    const auto body = static_cast<uint16_t>(batch->pnt - (batch->buf + BFD_MSG_HEADER_SIZE));
    // With no connection the result is -1, but the batch is still emptied below.
    int rc = client->conn != nullptr
                 ? bfd_client_send_batch(client->conn, batch->vr_id, batch->vrf_id, type, body)
                 : -1;
    // Emptied whatever the send returned, so the sessions of a failed send are dropped rather than
    // kept for a retry.
    batch_reset(batch);
    return rc;
}

// Adds one session to a batch and sends it at once: every add and delete
// leaves as a message of its own.
int send_session(bfd_client *client, uint32_t vr_id, uint32_t vrf_id,
                 struct bfd_msg_session *session, bfd_client_batch *batch, uint16_t type) {
    // Nothing is queued while the service is unreachable; the caller gets -1.
    if (!connected(client)) {
        return -1;
    }
    bfd_client_connection *conn = client->conn;
    // A delete must name the session as its add did, so both look it up.
    if ((session->flags & BFD_MSG_SESSION_FLAG_MH) == 0 && session->ifindex == 0) {
        // A single-hop session with no interface gets one looked up from its source address. If
        // the lookup finds none, ifindex stays 0 and the session is sent as it is.
        bfd_client_get_ifindex(client, vr_id, session);
    }
    // The record is encoded first into the body area of conn->buf, used as scratch, to learn its
    // size before it is copied into the batch.
    uint8_t *cursor = conn->buf + BFD_MSG_HEADER_SIZE;
    uint16_t room = kBatchBody;
    int size = bfd_encode_session(&cursor, &room, session);
    // An encode failure is returned as it is, and the batch is left untouched.
    if (size < 0) {
        return size;
    }
    // A batch holds one virtual router's sessions and what fits its buffer.
    if (batch->pnt != nullptr &&
        (batch->room < size || batch->vr_id != vr_id || batch->vrf_id != vrf_id)) {
        flush_batch(client, batch, type);
    }
    // An empty batch starts at the body area with the full body room.
    if (batch->pnt == nullptr) {
        batch->pnt = batch->buf + BFD_MSG_HEADER_SIZE;
        batch->room = kBatchBody;
    }
    std::memcpy(batch->pnt, conn->buf + BFD_MSG_HEADER_SIZE, static_cast<size_t>(size));
    batch->pnt += size;
    // room shrinks by the record's size: a 100-byte record in an empty batch leaves 4080 - 100 =
    // 3980 bytes, if the body room is 4080.
    batch->room = static_cast<uint16_t>(batch->room - size);
    batch->vr_id = vr_id;
    batch->vrf_id = vrf_id;
    // The batch is sent at once, and its send result is this call's result.
    return flush_batch(client, batch, type);
}

// Zeroes the info, then fills it: the library context comes from the client, the router ids from
// the header, and the rest from the record. dst is copied whatever the address family.
void fill_info(bfd_client_session_info *info, const bfd_client *client,
               const bfd_msg_header *header, const bfd_msg_session *session) {
    *info = {};
    info->lg = client->lg;
    info->vr_id = header->vr_id;
    info->vrf_id = header->vrf_id;
    info->ifindex = session->ifindex;
    info->flags = session->flags;
    info->ll_type = session->ll_type;
    info->afi = session->afi;
    info->src = session->src;
    info->dst = session->dst;
}

// pick_default is a pointer to a member of the callbacks and selects which callback to run. The
// function returns 0 whether or not a callback exists.
int session_event(bfd_msg_header *header, void *connection, void *record,
                  bfd_client_session_fn bfd_client_callbacks::*pick_default) {
    auto *conn = static_cast<bfd_client_connection *>(connection);
    bfd_client *client = conn->client;
    auto *session = static_cast<bfd_msg_session *>(record);
    if (client->debug != 0) {
        bfd_session_dump(client->lg, session);
    }
    bfd_client_session_fn fn = client->callbacks.*pick_default;
    // A down event whose record has the AD flag goes to session_admin_down instead. If that
    // callback is NULL, no callback runs; it does not fall back to session_down.
    if (pick_default == &bfd_client_callbacks::session_down &&
        (session->flags & BFD_MSG_SESSION_FLAG_AD) != 0) {
        fn = client->callbacks.session_admin_down;
    }
    if (fn != nullptr) {
        bfd_client_session_info info;
        fill_info(&info, client, header, session);
        fn(&info);
    }
    return 0;
}

// Callbacks receive the library context and a value of 0. The result is the callback's own, or 0
// when none is set.
int status_event(bfd_client *client, bfd_client_status_fn fn) {
    if (fn == nullptr) {
        return 0;
    }
    bfd_client_api_arg arg{client->lg, 0};
    return fn(&arg);
}

// Does nothing while a retry is already pending, so repeated failures never stack timers. It
// returns -1 only when the timer could not be added.
int arm_reconnect(bfd_client *client) {
    if (client->t_reconnect != nullptr) {
        return 0;
    }
    client->t_reconnect = thread_add_timer(client->lg, bfd_client_reconnect_timer, client,
                                           client->reconnect_interval);
    return client->t_reconnect != nullptr ? 0 : -1;
}

// Builds a wire session from the caller's info. The API flag is added only on add, ll_type is
// taken from afi (info->ll_type is not used), and addresses are copied only for IPv4 or IPv6,
// staying zero otherwise. Any send failure is reported as BFD_ERR_NO_CLIENT.
int api_session(bfd_client_session_info *info, bool add) {
    if (info == nullptr || info->lg == nullptr || info->lg->bfd_client == nullptr) {
        return BFD_ERR_NO_CLIENT;
    }
    bfd_msg_session session{};
    session.ifindex = info->ifindex;
    // flags is narrowed to 8 bits, so bits of info->flags above 0xFF are dropped.
    session.flags = static_cast<uint8_t>(info->flags | (add ? BFD_MSG_SESSION_FLAG_API : 0));
    session.afi = info->afi;
    session.ll_type = static_cast<uint8_t>(info->afi);
    if (info->afi == BFD_AFI_IP || info->afi == BFD_AFI_IP6) {
        session.src = info->src;
        session.dst = info->dst;
    }
    bfd_client *client = info->lg->bfd_client;
    int rc = add ? bfd_client_send_session_add(client, info->vr_id, info->vrf_id, &session)
                 : bfd_client_send_session_delete(client, info->vr_id, info->vrf_id, &session);
    return rc < 0 ? BFD_ERR_NO_CLIENT : 0;
}

}  // namespace

// ---- Client ----

struct bfd_client *bfd_client_new(struct lib_globals *lg,
                                  const struct bfd_client_callbacks *callbacks) {
    // The allocation is zeroed, so the client starts in BFD_CLIENT_STATE_NEW (0), with debug off,
    // no connection and no timers.
    auto *client = static_cast<bfd_client *>(pal_mem_calloc(MTYPE_BFD_CLIENT, sizeof(bfd_client)));
    if (client == nullptr) {
        return nullptr;
    }
    client->lg = lg;
    client->module_id = lg != nullptr ? static_cast<uint32_t>(lg->module_id) : 0;
    // Parser and receiver tables are indexed by message type. dispatch drops any type that lacks
    // either entry.
    client->parser[BFD_MSG_SERVICE_REPLY] = bfd_parse_service;
    client->parser[BFD_MSG_SESSION_UP] = bfd_parse_session;
    client->parser[BFD_MSG_SESSION_DOWN] = bfd_parse_session;
    client->parser[BFD_MSG_SESSION_ERROR] = bfd_parse_session;
    client->receiver[BFD_MSG_SERVICE_REPLY] = bfd_client_recv_service_reply;
    client->receiver[BFD_MSG_SESSION_UP] = bfd_client_recv_session_up;
    client->receiver[BFD_MSG_SESSION_DOWN] = bfd_client_recv_session_down;
    client->receiver[BFD_MSG_SESSION_ERROR] = bfd_client_recv_session_error;
    client->reconnect_interval = BFD_CLIENT_RECONNECT_INTERVAL;
    // The callbacks are copied by value, so the caller's struct need not outlive the client.
    if (callbacks != nullptr) {
        client->callbacks = *callbacks;
    }
    // Replaces any client lg held without freeing it; bfd_client_api_client_new deletes the old
    // one first.
    if (lg != nullptr) {
        lg->bfd_client = client;
    }
    return client;
}

int bfd_client_set_service(struct bfd_client *client, uint32_t service) {
    // A service number out of range is ignored and still reported as success.
    if (service >= BFD_SERVICE_MAX) {
        return 0;
    }
    client->service_bits |= 1u << service;
    // The first service creates the connection; later services only add their bit.
    if (client->conn == nullptr) {
        auto *conn = static_cast<bfd_client_connection *>(
            pal_mem_calloc(MTYPE_BFD_CLIENT_CONNECTION, sizeof(bfd_client_connection)));
        if (conn == nullptr) {
            return -1;
        }
        conn->in.size = CPM_MSG_INPUT_SIZE;
        conn->in.data =
            static_cast<uint8_t *>(pal_mem_malloc(MTYPE_BFD_CLIENT_CONNECTION, conn->in.size));
        // On failure the connection is freed and client->conn stays NULL, although service_bits
        // already holds the new bit.
        if (conn->in.data == nullptr) {
            pal_mem_free(MTYPE_BFD_CLIENT_CONNECTION, conn);
            return -1;
        }
        conn->client = client;
        conn->len = BFD_CLIENT_BUF_SIZE;
        conn->size_in = BFD_CLIENT_BUF_SIZE;
        conn->pnt_in = conn->buf_in;
        batch_reset(&conn->add);
        batch_reset(&conn->del);
        conn->pend_msg = list_new();
        conn->mc = message_client_create(client->lg, MESSAGE_READ_PLAIN);
        message_client_set_style_domain(conn->mc, BFD_SERVER_PATH);
        message_client_set_callback(conn->mc, MESSAGE_CALLBACK_CONNECT, bfd_client_connect);
        message_client_set_callback(conn->mc, MESSAGE_CALLBACK_DISCONNECT, bfd_client_disconnect);
        message_client_set_callback(conn->mc, MESSAGE_CALLBACK_READ, bfd_client_read);
        conn->mc->owner = conn;
        // Version and module id are copied when the connection is made, so calling
        // bfd_client_set_version after the first bfd_client_set_service does not change what is
        // announced.
        conn->service.version = client->version;
        conn->service.module_id = client->module_id;
        client->conn = conn;
    }
    // Each service sets its own bit: services 0 and 2 give bits 0x5.
    client->conn->service.bits |= 1u << service;
    return 0;
}

void bfd_client_set_version(struct bfd_client *client, uint16_t version) {
    client->version = version;
}

void bfd_client_set_callback(struct bfd_client *client, uint16_t type,
                             bfd_msg_receiver_fn receiver) {
    // A type out of range is ignored. A NULL receiver makes dispatch drop that type.
    if (type < BFD_MSG_TYPE_MAX) {
        client->receiver[type] = receiver;
    }
}

int bfd_client_start(struct bfd_client *client) {
    // Without a connection (no service set yet) there is nothing to start, and the result is 0.
    if (client == nullptr || client->conn == nullptr) {
        return 0;
    }
    // If the start fails, a retry timer is armed. The result is 0, or -1 when the timer cannot be
    // added.
    if (message_client_start(client->conn->mc) < 0) {
        return arm_reconnect(client);
    }
    return 0;
}

int bfd_client_reconnect_timer(struct thread *t) {
    // The slot is cleared first because the task has already run; this lets arm_reconnect add a
    // new timer if the start fails again.
    auto *client = static_cast<bfd_client *>(THREAD_ARG(t));
    client->t_reconnect = nullptr;
    return bfd_client_start(client);
}

void bfd_client_stop(struct bfd_client *client) {
    if (client != nullptr && client->conn != nullptr) {
        // Stops without arming a reconnect. Clearing the flag makes every send fail until the next
        // connect.
        message_client_stop(client->conn->mc);
        client->conn->connected = 0;
    }
}

// Timers and any pending replay task are cancelled before the memory they point to is freed.
int bfd_client_delete(struct bfd_client *client) {
    if (client == nullptr) {
        return 0;
    }
    cancel(&client->t_reconnect);
    if (bfd_client_connection *conn = client->conn) {
        cancel_pend_task(client->lg, conn);
        cpm_msg_pending_free(conn->pend_msg, MTYPE_BFD_PENDING_MSG);
        list_free(conn->pend_msg);
        cancel(&conn->add.t_flush);
        cancel(&conn->del.t_flush);
        message_client_delete(conn->mc);
        pal_mem_free(MTYPE_BFD_CLIENT_CONNECTION, conn->in.data);
        pal_mem_free(MTYPE_BFD_CLIENT_CONNECTION, conn);
    }
    // lg's pointer is cleared only if it still names this client.
    if (client->lg != nullptr && client->lg->bfd_client == client) {
        client->lg->bfd_client = nullptr;
    }
    pal_mem_free(MTYPE_BFD_CLIENT, client);
    return 0;
}

// ---- Connection ----

int bfd_client_connect(struct message_endpoint *ep, struct message_entry *, int) {
    auto *conn = static_cast<bfd_client_connection *>(ep->owner);
    // Marks the link up, discards any bytes kept from a previous connection, and sends the service
    // request announcing version, module and service bits.
    conn->connected = 1;
    conn->in.start = conn->in.end = 0;
    uint8_t *cursor = conn->buf + BFD_MSG_HEADER_SIZE;
    uint16_t room = kBatchBody;
    int body = bfd_encode_service(&cursor, &room, &conn->service);
    // If the request cannot be encoded, none is sent, but the connection stays up.
    if (body >= 0) {
        bfd_client_send_msg(conn, BFD_MSG_SERVICE_REQUEST, static_cast<uint16_t>(body), nullptr);
    }
    // One pass of the reader at once (it takes only what is there), which
    // then arms the read task.
    if (ep->fd >= 0) {
        thread_execute(ep->lg, message_client_read, ep, ep->fd);
    }
    return 0;
}

namespace {

// Hands the message held in the receive buffer to its parser.
void dispatch(void *arg) {
    // Runs once a whole message lies in buf_in, len_in bytes long; decoding restarts from its
    // first byte.
    auto *conn = static_cast<bfd_client_connection *>(arg);
    conn->pnt_in = conn->buf_in;
    bfd_client *client = conn->client;
    // remaining counts down from len_in as bfd_decode_header advances pnt_in past the header.
    uint16_t remaining = conn->len_in;
    bfd_msg_header header{};
    bfd_decode_header(&conn->pnt_in, &remaining, &header);
    // A message of header alone carries nothing to parse.
    if (header.length == BFD_MSG_HEADER_SIZE) {
        return;
    }
    if (client->debug != 0) {
        bfd_header_dump(client->lg, &header);
    }
    // Messages for an unknown virtual router, an unknown type, or a type with no parser or
    // receiver are dropped without a log.
    if (kva_vr_lookup_by_id(client->lg, header.vr_id) == nullptr ||
        header.type >= BFD_MSG_TYPE_MAX || client->parser[header.type] == nullptr ||
        client->receiver[header.type] == nullptr) {
        return;
    }
    // The parser decodes the record and hands it to the receiver; a parse failure is only logged.
    if (client->parser[header.type](&conn->pnt_in, &remaining, &header, conn,
                                    client->receiver[header.type]) < 0) {
        zlog_err(client->lg, "Parse error for message %s", bfd_msg_to_str(header.type));
    }
}

}  // namespace

// A length the receive buffer cannot hold cannot be framed: the stream is
// lost and the connection goes.
int bfd_client_read(struct message_endpoint *ep, struct message_entry *, int) {
    auto *conn = static_cast<bfd_client_connection *>(ep->owner);
    // Framing is left to cpm_msg_input_read, which calls dispatch once for each whole message in
    // the input window.
    return cpm_msg_input_read(&conn->in, ep, conn->size_in, conn->buf_in, &conn->len_in, dispatch,
                              conn);
}

int bfd_client_disconnect(struct message_endpoint *ep, struct message_entry *, int) {
    auto *conn = static_cast<bfd_client_connection *>(ep->owner);
    bfd_client *client = conn->client;
    // Order matters: the link is marked down so sends fail, the pending replay task and kept
    // messages are dropped, and both batches are emptied before the owner hears of the loss.
    conn->connected = 0;
    cancel_pend_task(client->lg, conn);
    cpm_msg_pending_free(conn->pend_msg, MTYPE_BFD_PENDING_MSG);
    message_client_stop(ep);
    cancel(&conn->add.t_flush);
    cancel(&conn->del.t_flush);
    batch_reset(&conn->add);
    batch_reset(&conn->del);
    status_event(client, client->callbacks.disconnected);
    // RECONNECTING makes the next service reply call reconnected rather than connected.
    client->state = BFD_CLIENT_STATE_RECONNECTING;
    // Retries every reconnect_interval until bfd_client_start succeeds.
    arm_reconnect(client);
    return 0;
}

// The pending copy is the module channels' one: a bfd_pending_msg has the
// layout of a cpm_pending_msg.
static_assert(sizeof(bfd_pending_msg) == sizeof(cpm_pending_msg) &&
              offsetof(bfd_pending_msg, buf) == offsetof(cpm_pending_msg, buf));

// Keeps a copy of the message now in buf_in, under a CPM header built field by field from the BFD
// one, in the connection's pending list.
struct listnode *bfd_client_pending_message(struct bfd_client_connection *conn,
                                            const struct bfd_msg_header *header) {
    const cpm_msg_header h{header->vr_id, header->vrf_id, header->type, header->length,
                           header->msg_id};
    return cpm_msg_pending_add(conn->pend_msg, MTYPE_BFD_PENDING_MSG, &h, conn->buf_in,
                               conn->len_in);
}

// ---- Receivers ----

int bfd_client_recv_service_reply(struct bfd_msg_header *, void *connection, void *service) {
    auto *conn = static_cast<bfd_client_connection *>(connection);
    bfd_client *client = conn->client;
    if (client->debug != 0) {
        bfd_service_dump(client->lg, static_cast<bfd_msg_service *>(service));
    }
    // NEW reports connected, and RECONNECTING reports reconnected. A reply while already UP runs
    // no callback.
    if (client->state == BFD_CLIENT_STATE_NEW) {
        status_event(client, client->callbacks.connected);
    } else if (client->state == BFD_CLIENT_STATE_RECONNECTING) {
        status_event(client, client->callbacks.reconnected);
    }
    client->state = BFD_CLIENT_STATE_UP;
    // The restart time is announced again after each (re)connection, so a service that restarted
    // hears it too.
    if (client->preserve_time != 0) {
        bfd_client_send_preserve(client, client->preserve_time);
    }
    return 0;
}

int bfd_client_recv_session_up(struct bfd_msg_header *header, void *connection, void *session) {
    return session_event(header, connection, session, &bfd_client_callbacks::session_up);
}

int bfd_client_recv_session_down(struct bfd_msg_header *header, void *connection, void *session) {
    return session_event(header, connection, session, &bfd_client_callbacks::session_down);
}

int bfd_client_recv_session_error(struct bfd_msg_header *header, void *connection, void *session) {
    return session_event(header, connection, session, &bfd_client_callbacks::session_error);
}

// ---- Sending ----

int bfd_client_send_msg(struct bfd_client_connection *conn, uint16_t type, uint16_t body_len,
                        uint32_t *msg_id) {
    // A body larger than kBatchBody is refused before any id is taken.
    if (conn == nullptr || conn->connected == 0 || body_len > kBatchBody) {
        return -1;
    }
    // Single messages never carry id 0.
    conn->msg_id++;
    // The id wraps past 0: 0xFFFFFFFF goes to 0 and then to 1.
    if (conn->msg_id == 0) {
        conn->msg_id = 1;
    }
    // Single messages are built in conn->buf and carry virtual router 0 and VRF 0.
    if (write_message(conn, conn->buf, 0, 0, type, body_len) < 0) {
        return -1;
    }
    // The id is reported only when the write succeeded.
    if (msg_id != nullptr) {
        *msg_id = conn->msg_id;
    }
    return 0;
}

int bfd_client_send_batch(struct bfd_client_connection *conn, uint32_t vr_id, uint32_t vrf_id,
                          uint16_t type, uint16_t body_len) {
    if (conn == nullptr || conn->connected == 0 || body_len > kBatchBody) {
        return -1;
    }
    // The header must go in front of the body, so the buffer is the one the body already sits in:
    // the add or delete batch for those types, conn->buf for any other.
    uint8_t *buf = type == BFD_MSG_SESSION_ADD      ? conn->add.buf
                   : type == BFD_MSG_SESSION_DELETE ? conn->del.buf
                                                    : conn->buf;
    // Batches take the next id as it comes, 0 included.
    conn->msg_id++;
    return write_message(conn, buf, vr_id, vrf_id, type, body_len);
}

int bfd_client_send_session_add(struct bfd_client *client, uint32_t vr_id, uint32_t vrf_id,
                                struct bfd_msg_session *session) {
    // With no connection the batch pointer is NULL, but send_session's connection check fails
    // first, so it is never used.
    return send_session(client, vr_id, vrf_id, session,
                        client != nullptr && client->conn != nullptr ? &client->conn->add : nullptr,
                        BFD_MSG_SESSION_ADD);
}

int bfd_client_send_session_delete(struct bfd_client *client, uint32_t vr_id, uint32_t vrf_id,
                                   struct bfd_msg_session *session) {
    return send_session(client, vr_id, vrf_id, session,
                        client != nullptr && client->conn != nullptr ? &client->conn->del : nullptr,
                        BFD_MSG_SESSION_DELETE);
}

// The slot is cleared before flushing, because flush_batch cancels whatever the slot holds and
// this task is the one running. client->conn must exist here.
int bfd_client_flush_session_add(struct thread *t) {
    auto *client = static_cast<bfd_client *>(THREAD_ARG(t));
    client->conn->add.t_flush = nullptr;
    flush_batch(client, &client->conn->add, BFD_MSG_SESSION_ADD);
    return 0;
}

int bfd_client_flush_session_delete(struct thread *t) {
    auto *client = static_cast<bfd_client *>(THREAD_ARG(t));
    client->conn->del.t_flush = nullptr;
    flush_batch(client, &client->conn->del, BFD_MSG_SESSION_DELETE);
    return 0;
}

// Returns 1 when the batch held something and a send was tried, whatever its result, and 0 when
// there was nothing to send.
int bfd_client_flush_session_add_now(struct bfd_client *client) {
    if (client->conn == nullptr || client->conn->add.pnt == nullptr) {
        return 0;
    }
    flush_batch(client, &client->conn->add, BFD_MSG_SESSION_ADD);
    return 1;
}

int bfd_client_flush_session_delete_now(struct bfd_client *client) {
    if (client->conn == nullptr || client->conn->del.pnt == nullptr) {
        return 0;
    }
    flush_batch(client, &client->conn->del, BFD_MSG_SESSION_DELETE);
    return 1;
}

int bfd_client_get_ifindex(struct bfd_client *client, uint32_t vr_id,
                           struct bfd_msg_session *session) {
    // Finds the interface owning the session's source address in that virtual router. It returns 1
    // and sets ifindex when found, otherwise 0 with ifindex unchanged.
    kva_vr *vr = kva_vr_lookup_by_id(client->lg, vr_id);
    if (vr == nullptr) {
        return 0;
    }
    interface *ifp = nullptr;
    if (session->afi == BFD_AFI_IP) {
        ifp = if_lookup_by_ipv4_address(&vr->ifm, &session->src.ipv4);
    } else if (session->afi == BFD_AFI_IP6) {
        ifp = if_lookup_by_ipv6_address(&vr->ifm, &session->src.ipv6);
    }
    if (ifp == nullptr) {
        return 0;
    }
    session->ifindex = static_cast<uint32_t>(ifp->ifindex);
    return 1;
}

int bfd_client_send_session_manage(struct bfd_client *client, uint16_t type,
                                   const struct bfd_msg_session_manage *manage) {
    if (!connected(client)) {
        return -1;
    }
    bfd_client_connection *conn = client->conn;
    // Encoded into the body area of conn->buf, where bfd_client_send_msg expects the body, and
    // sent as a single message.
    uint8_t *cursor = conn->buf + BFD_MSG_HEADER_SIZE;
    uint16_t room = kBatchBody;
    int body = bfd_encode_session_manage(&cursor, &room, manage);
    if (body < 0) {
        return body;
    }
    return bfd_client_send_msg(conn, type, static_cast<uint16_t>(body), nullptr);
}

int bfd_client_send_preserve(struct bfd_client *client, uint32_t restart_time) {
    // The time is stored even when the send fails, so the next service reply announces it.
    client->preserve_time = restart_time;
    const bfd_msg_session_manage manage{BFD_MSG_MANAGE_PRESENT_RESTART, restart_time};
    return bfd_client_send_session_manage(client, BFD_MSG_SESSION_PRESERVE, &manage);
}

int bfd_client_send_stale_remove(struct bfd_client *client) {
    // A stale-remove request carries all-zero manage fields.
    const bfd_msg_session_manage manage{0, 0};
    return bfd_client_send_session_manage(client, BFD_MSG_SESSION_STALE_REMOVE, &manage);
}

// ---- API on the library context ----

int bfd_client_api_client_new(struct lib_globals *lg,
                              const struct bfd_client_callbacks *callbacks) {
    if (lg == nullptr) {
        return BFD_ERR_NO_CLIENT;
    }
    // Any existing client is deleted first, so lg holds at most one.
    if (lg->bfd_client != nullptr) {
        bfd_client_delete(lg->bfd_client);
        lg->bfd_client = nullptr;
    }
    bfd_client *client = bfd_client_new(lg, callbacks);
    if (client == nullptr) {
        return BFD_ERR_NO_CLIENT;
    }
    // The version is set before the services, because the first bfd_client_set_service copies it
    // into the connection.
    bfd_client_set_version(client, 1);
    if (bfd_client_set_service(client, BFD_SERVICE_SESSION) < 0 ||
        bfd_client_set_service(client, BFD_SERVICE_RESTART) < 0) {
        // If either service fails, the new client is deleted, which also clears lg->bfd_client.
        bfd_client_delete(client);
        return BFD_ERR_NO_CLIENT;
    }
    return 0;
}

int bfd_client_api_client_delete(struct lib_globals *lg) {
    if (lg == nullptr || lg->bfd_client == nullptr) {
        return BFD_ERR_NO_CLIENT;
    }
    bfd_client_delete(lg->bfd_client);
    lg->bfd_client = nullptr;
    return 0;
}

int bfd_client_api_client_start(struct lib_globals *lg) {
    if (lg == nullptr || lg->bfd_client == nullptr) {
        return BFD_ERR_NO_CLIENT;
    }
    // The start result is ignored: a failed connect leaves a retry timer and still reports 0.
    bfd_client_start(lg->bfd_client);
    return 0;
}

int bfd_client_api_client_stop(struct lib_globals *lg) {
    if (lg == nullptr || lg->bfd_client == nullptr) {
        return BFD_ERR_NO_CLIENT;
    }
    bfd_client_stop(lg->bfd_client);
    return 0;
}

int bfd_client_api_session_add(struct bfd_client_session_info *info) {
    return api_session(info, true);
}

int bfd_client_api_session_delete(struct bfd_client_session_info *info) {
    return api_session(info, false);
}

int bfd_client_api_debug_on(struct lib_globals *lg) {
    if (lg == nullptr || lg->bfd_client == nullptr) {
        return BFD_ERR_NO_CLIENT;
    }
    // The debug flag turns on header, session and service dumps on receive.
    lg->bfd_client->debug = 1;
    return 0;
}

int bfd_client_api_debug_off(struct lib_globals *lg) {
    if (lg == nullptr || lg->bfd_client == nullptr) {
        return BFD_ERR_NO_CLIENT;
    }
    lg->bfd_client->debug = 0;
    return 0;
}
