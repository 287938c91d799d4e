// The module message header and the CPM client.
#include "lib/clients/cpm_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/core/wire.h"
#include "lib/log/zlog.h"

namespace {

// The header's five fields in wire order.
void write_header(wire::Writer &w, const cpm_msg_header &h) {
    w.l(h.vr_id);
    w.l(h.vrf_id);
    w.w(h.type);
    w.w(h.length);
    w.l(h.msg_id);
}

void read_header(wire::Reader &r, cpm_msg_header *h) {
    h->vr_id = r.l();
    h->vrf_id = r.l();
    h->type = r.w();
    h->length = r.w();
    h->msg_id = r.l();
}

using Clock = std::chrono::steady_clock;

int32_t elapsed_ms(Clock::time_point since) {
    return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Waits until fd is ready for events, at most *budget_ms, which it lowers by
// the time spent: true when ready, false when the budget ran out or poll
// failed.
bool wait_ready(int fd, short events, int32_t *budget_ms) {
    for (;;) {
        if (*budget_ms <= 0) {
            return false;
        }
        Clock::time_point t0 = Clock::now();
        pollfd pfd{fd, events, 0};
        int r = poll(&pfd, 1, *budget_ms);
        *budget_ms -= elapsed_ms(t0);
        if (r > 0) {
            return true;
        }
        if (r == 0 || errno != EINTR) {
            return false;
        }
    }
}

// The bytes of the input still to read before the message at its start is
// whole: those of the header first, then those of the body; 0 when the
// message is whole or its header is bad (take tells which).
uint32_t input_missing(const message_input *in, uint32_t max) {
    uint32_t have = in->end - in->start;
    if (cpm_msg_get(in->data + in->start, have, max, nullptr) != 0) {
        return 0;
    }
    if (have < CPM_MSG_HEADER_SIZE) {
        return CPM_MSG_HEADER_SIZE - have;
    }
    wire::Reader r(in->data + in->start, have);
    cpm_msg_header header;
    read_header(r, &header);
    return header.length - have;
}

// Takes the next whole message, waiting for what is missing of it at most
// *budget_ms. Reads no byte past that message, so nothing of what follows
// waits unseen in the input once the event loop runs again. Its length, or
// -1 when the peer closes, a read fails, the header is bad or the budget
// runs out.
int input_wait(message_input *in, int fd, uint32_t max, uint8_t *buf, cpm_msg_header *header,
               int32_t *budget_ms) {
    for (;;) {
        int n = cpm_msg_input_take(in, max, buf, header);
        if (n != 0) {
            return n;
        }
        uint32_t missing = input_missing(in, max);
        message_input_compact(in);
        if (!wait_ready(fd, POLLIN, budget_ms)) {
            return -1;
        }
        ssize_t r = recv(fd, in->data + in->end, missing, MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return -1;
        }
        if (r > 0) {
            in->end += static_cast<uint32_t>(r);
        }
    }
}

// The library context has one read-pending slot, shared with the BFD client:
// only a task that replays this handler's messages is ours to cancel.
void cancel_pending_task(lib_globals *lg, cpm_client_handler *handler) {
    if (lg->pend_task != nullptr && lg->pend_task->arg == handler) {
        thread_cancel(lg->pend_task);
        lg->pend_task = nullptr;
    }
}

// Whether a message of this type goes to a parser: the type must lie in
// the tables and have both a parser and a callback.
bool dispatchable(const cpm_client *client, uint16_t type) {
    return type < client->max_msg_type && client->parser != nullptr &&
           client->callback != nullptr && client->parser[type] != nullptr &&
           client->callback[type] != nullptr;
}

}  // namespace

int cpm_encode_header(uint8_t **pnt, uint16_t *size, const struct cpm_msg_header *header) {
    // Nothing is written into a room too small for the whole header.
    if (*size < CPM_MSG_HEADER_SIZE) {
        return CPM_ERR_SHORT_HEADER;
    }
    wire::Writer w(*pnt, *size);
    write_header(w, *header);
    return w.finish(pnt, size, CPM_ERR_SHORT_HEADER);
}

int cpm_decode_header(uint8_t **pnt, uint16_t *size, struct cpm_msg_header *header) {
    wire::Reader r(*pnt, *size);
    cpm_msg_header h;
    read_header(r, &h);
    if (r.ok()) {
        *header = h;
    }
    return r.finish(pnt, size, CPM_ERR_SHORT_HEADER);
}

void cpm_header_dump(struct lib_globals *lg, const struct cpm_msg_header *header) {
    zlog_info(lg, "CPM Message Header");
    zlog_info(lg, " VR ID: %lu", static_cast<unsigned long>(header->vr_id));
    zlog_info(lg, " VRF ID: %lu", static_cast<unsigned long>(header->vrf_id));
    zlog_info(lg, " Message type: %d", header->type);
    zlog_info(lg, " Message length: %d", header->length);
    zlog_info(lg, " Message ID: 0x%08x", header->msg_id);
}

int cpm_msg_get(const uint8_t *buf, uint32_t n, uint32_t max, struct cpm_msg_header *header) {
    wire::Reader r(buf, n);
    cpm_msg_header h;
    read_header(r, &h);
    if (!r.ok()) {
        return 0;
    }
    if (h.length < CPM_MSG_HEADER_SIZE || h.length > max) {
        return -1;
    }
    if (n < h.length) {
        return 0;
    }
    if (header != nullptr) {
        *header = h;
    }
    return h.length;
}

int cpm_msg_compose(uint8_t *buf, uint32_t room, uint32_t vr_id, uint32_t vrf_id, uint16_t type,
                    uint32_t msg_id, uint32_t body_len) {
    uint32_t length = body_len + CPM_MSG_HEADER_SIZE;
    if (body_len > 0xffff - CPM_MSG_HEADER_SIZE || length > room) {
        return -1;
    }
    wire::Writer w(buf, CPM_MSG_HEADER_SIZE);
    write_header(w, {vr_id, vrf_id, type, static_cast<uint16_t>(length), msg_id});
    return static_cast<int>(length);
}

int cpm_msg_input_take(struct message_input *in, uint32_t max, uint8_t *buf,
                       struct cpm_msg_header *header) {
    int n = cpm_msg_get(in->data + in->start, in->end - in->start, max, header);
    if (n > 0) {
        memcpy(buf, in->data + in->start, static_cast<size_t>(n));
        in->start += static_cast<uint32_t>(n);
    }
    return n;
}

// Every whole message that has arrived is dispatched in one pass; a partial
// one waits in the input for the next, so a peer stalled half-way through a
// message holds up nothing else.
int cpm_msg_input_read(struct message_input *in, struct message_endpoint *ep, uint32_t max,
                       uint8_t *buf, uint16_t *len, cpm_msg_dispatch_fn dispatch, void *arg) {
    int fd = ep->fd;
    int open = message_input_fill(in, fd);
    for (;;) {
        *len = 0;
        int n = cpm_msg_input_take(in, max, buf, nullptr);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        *len = static_cast<uint16_t>(n);
        dispatch(arg);
        if (ep->fd != fd) {
            return 0;
        }
    }
    return open > 0 ? 0 : -1;
}

struct listnode *cpm_msg_pending_add(struct list *list, int mtype,
                                     const struct cpm_msg_header *header, const uint8_t *msg,
                                     uint16_t len) {
    auto *copy = static_cast<cpm_pending_msg *>(pal_mem_calloc(mtype, sizeof(cpm_pending_msg)));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->header = *header;
    if (len > CPM_MSG_HEADER_SIZE) {
        memcpy(copy->buf, msg + CPM_MSG_HEADER_SIZE, len - CPM_MSG_HEADER_SIZE);
    }
    listnode *node = listnode_add(list, copy);
    if (node == nullptr) {
        pal_mem_free(mtype, copy);
    }
    return node;
}

void cpm_msg_pending_free(struct list *list, int mtype) {
    if (list == nullptr) {
        return;
    }
    while (listnode *node = list->head) {
        pal_mem_free(mtype, node->data);
        list_delete_node(list, node);
    }
}

int cpm_msg_write(int fd, const uint8_t *buf, uint32_t len, int32_t *budget_ms) {
    uint32_t done = 0;
    while (done < len) {
        // No SIGPIPE for a server that has gone; no wait beyond the budget
        // for one that has stopped reading.
        ssize_t k = send(fd, buf + done, len - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (k > 0) {
            done += static_cast<uint32_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        if (!wait_ready(fd, POLLOUT, budget_ms)) {
            return -1;
        }
    }
    return 0;
}

int cpm_owner_id_to_proto_id(uint16_t owner_id) {
    static constexpr int kProto[] = {0, 42, 4, 44, 11, 5, 2, 3, 6, 0, 0, 36};
    return owner_id < sizeof kProto / sizeof kProto[0] ? kProto[owner_id] : 0;
}

// ---- Life cycle and settings ----

struct cpm_client *cpm_client_create(struct lib_globals *lg, uint16_t owner_id, const char *path,
                                     uint16_t, uint16_t size, uint16_t handler_size,
                                     uint16_t max_msg_type, cpm_client_handler_fn handler_create,
                                     cpm_client_handler_fn handler_free,
                                     cpm_client_handler_fn connected, int debug) {
    if (path == nullptr) {
        return nullptr;
    }
    // Owners extend the records behind the generic part; never allocate less
    // than that part.
    size_t alloc = size > sizeof(cpm_client) ? size : sizeof(cpm_client);
    auto *client = static_cast<cpm_client *>(mfh_calloc(MTYPE_CPM_CLIENT, alloc));
    client->lg = lg;
    client->path = mfh_strdup(MTYPE_CPM_CLIENT, path);
    client->owner_id = owner_id;
    client->size = size;
    client->handler_size = handler_size;
    client->max_msg_type = max_msg_type;
    client->reconnect_interval = CPM_CLIENT_RECONNECT_INTERVAL;
    client->handler_create = handler_create;
    client->handler_free = handler_free;
    client->connected = connected;
    client->debug = debug != 0 ? 1 : 0;
    client->timeout_ms = CPM_CLIENT_READ_TIMEOUT_MS;
    return client;
}

int cpm_client_set_service(struct cpm_client *client, uint32_t service) {
    if (service >= client->service_count || service >= 32) {
        return CPM_ERR_UNKNOWN_SERVICE;
    }
    client->service_bits |= 1u << service;
    if (client->services[service].flag != 0) {
        return 0;
    }
    if (client->handler == nullptr) {
        size_t alloc = client->handler_size > sizeof(cpm_client_handler)
                           ? client->handler_size
                           : sizeof(cpm_client_handler);
        auto *handler =
            static_cast<cpm_client_handler *>(mfh_calloc(MTYPE_CPM_CLIENT_HANDLER, alloc));
        handler->client = client;
        handler->len = CPM_MSG_BUF_SIZE;
        handler->size_in = CPM_MSG_BUF_SIZE;
        handler->pend_msg = list_new();
        handler->in.size = CPM_MSG_INPUT_SIZE;
        handler->in.data =
            static_cast<uint8_t *>(mfh_malloc(MTYPE_CPM_CLIENT_HANDLER, handler->in.size));
        handler->mc = message_client_create(client->lg, MESSAGE_READ_PLAIN);
        message_client_set_style_domain(handler->mc, client->path);
        message_client_set_callback(handler->mc, MESSAGE_CALLBACK_CONNECT, cpm_client_connect_cb);
        message_client_set_callback(handler->mc, MESSAGE_CALLBACK_DISCONNECT,
                                    cpm_client_disconnect_cb);
        message_client_set_callback(handler->mc, MESSAGE_CALLBACK_READ, cpm_client_read_msg);
        handler->mc->owner = handler;
        handler->pnt = handler->buf;
        handler->pnt_in = handler->buf_in;
        client->handler = handler;
        if (client->handler_create != nullptr) {
            client->handler_create(handler);
        }
        handler->service.version = client->version;
        handler->service.protocol = client->protocol;
    }
    client->handler->service.bits |= 1u << service;
    return 0;
}

void cpm_client_set_service_table(struct cpm_client *client,
                                  const struct cpm_client_service *services, uint32_t count) {
    client->services = services;
    client->service_count = services != nullptr ? count : 0;
}

void cpm_client_set_version(struct cpm_client *client, uint16_t version) {
    client->version = version;
}

void cpm_client_set_protocol(struct cpm_client *client, uint32_t protocol) {
    client->protocol = protocol;
}

void cpm_client_set_parser(struct cpm_client *client, uint16_t type, cpm_parser_fn parser) {
    client->parser[type] = parser;
}

void cpm_client_set_callback(struct cpm_client *client, uint16_t type, cpm_callback_fn callback) {
    client->callback[type] = callback;
}

void cpm_client_set_disconnect_callback(struct cpm_client *client, cpm_client_disconnect_fn fn) {
    client->disconnect_callback = fn;
}

void cpm_client_id_set(struct cpm_client *client, const struct cpm_service *service) {
    if (client->handler != nullptr) {
        client->handler->service.client_id = service->client_id;
    }
}

void cpm_client_id_unset(struct cpm_client *client) {
    if (client->handler != nullptr) {
        client->handler->service.client_id = 0;
    }
}

int cpm_client_start(struct cpm_client *client) {
    if (client->handler == nullptr) {
        return 0;
    }
    if (message_client_start(client->handler->mc) < 0 && client->t_reconnect == nullptr) {
        client->t_reconnect = thread_add_timer(client->lg, cpm_client_reconnect_timer, client,
                                               static_cast<int32_t>(client->reconnect_interval));
        if (client->t_reconnect == nullptr) {
            return -1;
        }
    }
    return 0;
}

void cpm_client_stop(struct cpm_client *client) {
    if (client->handler != nullptr) {
        message_client_stop(client->handler->mc);
    }
}

void cpm_client_delete(struct cpm_client *client) {
    if (client == nullptr) {
        return;
    }
    if (client->t_reconnect != nullptr) {
        thread_cancel(client->t_reconnect);
        client->t_reconnect = nullptr;
    }
    if (cpm_client_handler *handler = client->handler) {
        cancel_pending_task(client->lg, handler);
        cpm_msg_pending_free(handler->pend_msg, MTYPE_CPM_PENDING_MSG);
        list_free(handler->pend_msg);
        if (client->handler_free != nullptr) {
            client->handler_free(handler);
        }
        message_client_delete(handler->mc);
        pal_mem_free(MTYPE_CPM_CLIENT_HANDLER, handler->in.data);
        pal_mem_free(MTYPE_CPM_CLIENT_HANDLER, handler);
    }
    pal_mem_free(MTYPE_CPM_CLIENT, client->path);
    pal_mem_free(MTYPE_CPM_CLIENT, client);
}

// ---- Sending ----

int cpm_client_send_message(struct cpm_client_handler *handler, uint32_t vr_id, uint32_t vrf_id,
                            uint16_t type, uint16_t body_len, uint32_t *msg_id) {
    if (handler == nullptr || !handler->connected || handler->client == nullptr) {
        return -1;
    }
    cpm_client *client = handler->client;
    if (client->flags & CPM_CLIENT_FLAG_SERVER_SHUTDOWN) {
        return 0;
    }
    // The body lies in the send buffer behind the header: it cannot be longer
    // than what is left of it.
    if (body_len > CPM_MSG_BUF_SIZE - CPM_MSG_HEADER_SIZE) {
        return -1;
    }
    handler->msg_id++;
    if (handler->msg_id == 0) {
        handler->msg_id = 1;
    }
    int length = cpm_msg_compose(handler->buf, CPM_MSG_BUF_SIZE, vr_id, vrf_id, type,
                                 handler->msg_id, body_len);
    int32_t budget = client->timeout_ms;
    if (cpm_msg_write(handler->mc->fd, handler->buf, static_cast<uint32_t>(length), &budget) < 0) {
        // Part of the message may have left: the stream cannot carry the
        // next one, and a server that takes nothing for so long has stalled.
        message_client_disconnect(handler->mc);
        return -1;
    }
    if (msg_id != nullptr) {
        *msg_id = handler->msg_id;
    }
    return 0;
}

// ---- Receiving ----

int cpm_client_connect_cb(struct message_endpoint *ep, struct message_entry *, int) {
    auto *handler = static_cast<cpm_client_handler *>(ep->owner);
    handler->connected = 1;
    handler->in.start = handler->in.end = 0;
    cpm_client *client = handler->client;
    if (client->connected == nullptr) {
        return -1;
    }
    client->connected(handler);
    // One pass of the reader at once (it takes only what is there), which
    // then arms the read task.
    if (ep->fd >= 0) {
        thread_execute(client->lg, message_client_read, ep, ep->fd);
    }
    return 0;
}

int cpm_client_recv(struct cpm_client_handler *handler, int fd) {
    handler->len_in = 0;
    handler->pnt_in = handler->buf_in;
    cpm_msg_header header;
    int n = cpm_msg_input_take(&handler->in, handler->size_in, handler->buf_in, &header);
    if (n == 0) {
        int open = message_input_fill(&handler->in, fd);
        n = cpm_msg_input_take(&handler->in, handler->size_in, handler->buf_in, &header);
        // A peer that closed with a message half-sent has nothing more to
        // give.
        if (n == 0 && open <= 0) {
            return -1;
        }
    }
    if (n > 0) {
        handler->len_in = static_cast<uint16_t>(n);
    }
    return n;
}

namespace {

// Hands the message held in the receive buffer to its parser.
void dispatch(void *arg) {
    auto *handler = static_cast<cpm_client_handler *>(arg);
    handler->pnt_in = handler->buf_in;
    cpm_client *client = handler->client;
    cpm_msg_header header;
    uint16_t left = handler->len_in;
    cpm_decode_header(&handler->pnt_in, &left, &header);
    // A message of header alone carries nothing to parse.
    if (header.length == CPM_MSG_HEADER_SIZE) {
        return;
    }
    if (client->debug) {
        cpm_header_dump(client->lg, &header);
    }
    kva_vr *vr = kva_vr_lookup_by_id(client->lg, header.vr_id);
    if (vr == nullptr) {
        return;
    }
    client->lg->vr_current = vr;
    if (!dispatchable(client, header.type)) {
        return;
    }
    if (client->parser[header.type](&handler->pnt_in, &left, &header, handler,
                                    client->callback[header.type]) < 0) {
        zlog_err(client->lg, "Parse error for message %d", header.type);
    }
}

}  // namespace

int cpm_client_read_msg(struct message_endpoint *ep, struct message_entry *, int) {
    auto *handler = static_cast<cpm_client_handler *>(ep->owner);
    return cpm_msg_input_read(&handler->in, ep, handler->size_in, handler->buf_in, &handler->len_in,
                              dispatch, handler);
}

namespace {

// One message read outside the event loop, waiting at most *budget_ms.
int read_sync(cpm_client_handler *handler, cpm_msg_header *header, int32_t *budget_ms) {
    cpm_client *client = handler->client;
    message_endpoint *ep = handler->mc;
    handler->len_in = 0;
    handler->pnt_in = handler->buf_in;
    // After the server's shutdown notice no request went out: no reply will
    // come.
    if (client->flags & CPM_CLIENT_FLAG_SERVER_SHUTDOWN) {
        return -1;
    }
    int n = input_wait(&handler->in, ep->fd, handler->size_in, handler->buf_in, header, budget_ms);
    if (n <= 0) {
        message_client_disconnect(ep);
        return -1;
    }
    handler->len_in = static_cast<uint16_t>(n);
    handler->pnt_in += CPM_MSG_HEADER_SIZE;
    if (client->debug) {
        cpm_header_dump(client->lg, header);
    }
    return n;
}

}  // namespace

int cpm_client_read_sync(struct message_endpoint *ep, struct message_entry *, int,
                         struct cpm_msg_header *header, uint16_t *type) {
    auto *handler = static_cast<cpm_client_handler *>(ep->owner);
    int32_t budget = handler->client->timeout_ms;
    int n = read_sync(handler, header, &budget);
    if (n > 0) {
        *type = header->type;
    }
    return n;
}

int cpm_client_read_reply(struct cpm_client_handler *handler, uint32_t msg_id,
                          uint16_t reply_type) {
    cpm_client *client = handler->client;
    // One bound for the whole wait: a server that trickles its reply, or
    // sends everything but the reply, is cut off all the same.
    int32_t budget = client->timeout_ms;
    for (;;) {
        cpm_msg_header header;
        if (read_sync(handler, &header, &budget) < 0) {
            return -1;
        }
        if (header.type == reply_type && header.msg_id == msg_id) {
            break;
        }
        cpm_client_pending_message(handler, &header);
    }
    message_client_read_reregister(handler->mc);
    lib_globals *lg = client->lg;
    if (lg->pend_task == nullptr && handler->pend_msg->head != nullptr) {
        lg->pend_task = thread_add_read_pend(lg, cpm_client_process_pending_msg, handler, 0);
    }
    return 0;
}

struct listnode *cpm_client_pending_message(struct cpm_client_handler *handler,
                                            const struct cpm_msg_header *header) {
    if (handler->client->debug) {
        zlog_info(handler->client->lg, "Pending message %d", header->type);
    }
    cpm_msg_header kept = *header;
    kept.length = handler->len_in > CPM_MSG_HEADER_SIZE ? handler->len_in : CPM_MSG_HEADER_SIZE;
    return cpm_msg_pending_add(handler->pend_msg, MTYPE_CPM_PENDING_MSG, &kept, handler->buf_in,
                               handler->len_in);
}

int cpm_client_process_pending_msg(struct thread *t) {
    auto *handler = static_cast<cpm_client_handler *>(THREAD_ARG(t));
    cpm_client *client = handler->client;
    lib_globals *lg = client->lg;
    lg->pend_task = nullptr;
    listnode *node = handler->pend_msg->head;
    if (node == nullptr) {
        return 0;
    }
    auto *msg = static_cast<cpm_pending_msg *>(node->data);
    list_delete_node(handler->pend_msg, node);
    cpm_msg_header header = msg->header;
    if (client->debug) {
        cpm_header_dump(lg, &header);
        zlog_info(lg, "Processing pending message %d", header.type);
    }
    if (dispatchable(client, header.type)) {
        uint8_t *pnt = msg->buf;
        uint16_t left = static_cast<uint16_t>(header.length - CPM_MSG_HEADER_SIZE);
        if (client->parser[header.type](&pnt, &left, &header, handler,
                                        client->callback[header.type]) < 0) {
            zlog_err(lg, "Parse error for message %d", header.type);
        }
    }
    pal_mem_free(MTYPE_CPM_PENDING_MSG, msg);
    if (handler->pend_msg->head != nullptr && lg->pend_task == nullptr) {
        lg->pend_task = thread_add_read_pend(lg, cpm_client_process_pending_msg, handler, 0);
    }
    return 0;
}

// ---- Disconnection ----

int cpm_client_disconnect_cb(struct message_endpoint *ep, struct message_entry *, int) {
    auto *handler = static_cast<cpm_client_handler *>(ep->owner);
    cpm_client *client = handler->client;
    handler->connected = 0;
    handler->service.client_id = 0;
    cancel_pending_task(client->lg, handler);
    cpm_msg_pending_free(handler->pend_msg, MTYPE_CPM_PENDING_MSG);
    handler->in.start = handler->in.end = 0;
    message_client_stop(ep);
    client->flags &= static_cast<uint8_t>(~CPM_CLIENT_FLAG_SERVER_SHUTDOWN);
    if (client->disconnect_callback != nullptr) {
        client->disconnect_callback();
    } else if (client->t_reconnect == nullptr) {
        client->t_reconnect = thread_add_timer(client->lg, cpm_client_reconnect_timer, client,
                                               static_cast<int32_t>(client->reconnect_interval));
    }
    return 0;
}

int cpm_client_reconnect_timer(struct thread *t) {
    auto *client = static_cast<cpm_client *>(THREAD_ARG(t));
    client->t_reconnect = nullptr;
    return cpm_client_start(client);
}
