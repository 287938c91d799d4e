// The CPM server.
#include "lib/clients/cpm_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/message.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/log/zlog.h"

namespace {

// Unlinks a node from the entry's circular queue, whose sentinel is entry->queue, and frees it.
// Only the unsent remainder is taken off queue_bytes, because cpm_server_dequeue already
// subtracted the bytes it wrote. For example, with length 100 and written 60, this subtracts 40.
void queue_unlink(cpm_server_entry *entry, cpm_msg_queue_node *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    entry->queue_bytes -= node->length - node->written;
    pal_mem_free(MTYPE_CPM_MSG_QUEUE_BUF, node->data);
    pal_mem_free(MTYPE_CPM_MSG_QUEUE_NODE, node);
}

// The sentinel points to itself when the queue is empty. cpm_server_connect sets it up this way,
// so the check holds before anything is ever queued.
bool queue_empty(const cpm_server_entry *entry) {
    return entry->queue.next == &entry->queue;
}

// Takes the entry out of its group. An emptied group is freed, and its slot
// cleared only while the slot still names it: a client that registered
// afresh may own the slot by now.
void group_leave(cpm_server_entry *entry) {
    cpm_server_group *group = entry->group;
    if (group == nullptr) {
        return;
    }
    // A member with no prev is the head, and one with no next is the tail. Each of the two ends is
    // patched separately.
    if (entry->prev != nullptr) {
        entry->prev->next = entry->next;
    } else {
        group->head = entry->next;
    }
    if (entry->next != nullptr) {
        entry->next->prev = entry->prev;
    } else {
        group->tail = entry->prev;
    }
    entry->next = entry->prev = nullptr;
    entry->group = nullptr;
    if (group->head == nullptr) {
        cpm_server *server = entry->server;
        if (vector_lookup_index(server->groups, group->client_id) == group) {
            vector_unset(server->groups, group->client_id);
        }
        pal_mem_free(MTYPE_CPM_SERVER_GROUP, group);
    }
}

// Unlinks the entry from the server-wide list of every connection, registered or not. The else-if
// leaves the list head alone for an entry that is not on the list. Because the links are cleared
// afterwards, a second call changes nothing.
void entries_unlink(cpm_server_entry *entry) {
    cpm_server *server = entry->server;
    if (entry->all_prev != nullptr) {
        entry->all_prev->all_next = entry->all_next;
    } else if (server->entries == entry) {
        server->entries = entry->all_next;
    }
    if (entry->all_next != nullptr) {
        entry->all_next->all_prev = entry->all_prev;
    }
    entry->all_next = entry->all_prev = nullptr;
}

// A refused registration joins nothing, and the reply block the owner
// answers with carries no client id: never the one of the client before.
cpm_server_group *refuse(cpm_server_entry *entry) {
    entry->service.client_id = 0;
    entry->server->service.cindex = 0;
    entry->server->service.client_id = 0;
    return nullptr;
}

// A type outside the tables, or one lacking a parser or a callback, is not dispatched.
// cpm_server_read_cb counts such a message and goes on with the next one, and the connection
// stays.
bool dispatchable(const cpm_server *server, uint16_t type) {
    return type < server->max_msg_type && server->parser != nullptr &&
           server->callback != nullptr && server->parser[type] != nullptr &&
           server->callback[type] != nullptr;
}

}  // namespace

struct cpm_server *cpm_server_create(struct lib_globals *lg, const char *path, void *,
                                     uint16_t server_size, uint16_t entry_size, uint16_t group_size,
                                     cpm_server_entry_fn connect_cb,
                                     cpm_server_entry_fn disconnect_cb,
                                     cpm_server_entry_fn free_cb) {
    // The message server is started before the server block exists. On any failure it is stopped
    // or deleted again, and nullptr is returned.
    message_endpoint *ms = message_server_create(lg);
    if (ms == nullptr) {
        return nullptr;
    }
    if (path == nullptr) {
        message_server_delete(ms);
        return nullptr;
    }
    message_server_set_style_domain(ms, path);
    message_server_set_callback(ms, MESSAGE_CALLBACK_CONNECT, cpm_server_connect);
    message_server_set_callback(ms, MESSAGE_CALLBACK_DISCONNECT, cpm_server_disconnect_cb);
    message_server_set_callback(ms, MESSAGE_CALLBACK_READ, cpm_server_read_cb);
    if (message_server_start(ms) < 0) {
        message_server_stop(ms);
        message_server_delete(ms);
        return nullptr;
    }
    // The block is at least the base struct. A larger server_size leaves zeroed room behind it for
    // the owner's part.
    size_t alloc = server_size > sizeof(cpm_server) ? server_size : sizeof(cpm_server);
    auto *server = static_cast<cpm_server *>(mfh_calloc(MTYPE_CPM_SERVER, alloc));
    server->lg = lg;
    server->ms = ms;
    server->server_size = server_size;
    server->entry_size = entry_size;
    server->group_size = group_size;
    server->connect_cb = connect_cb;
    server->disconnect_cb = disconnect_cb;
    server->free_cb = free_cb;
    // The socket callbacks find the server through ep->owner. cpm_server_connect refuses the
    // connection when it is null.
    ms->owner = server;
    server->groups = vector_init(1);
    server->len = CPM_MSG_BUF_SIZE;
    return server;
}

void cpm_server_set_version(struct cpm_server *server, uint16_t version) {
    // The version and protocol are kept in the service block the server answers registrations
    // with.
    server->service.version = version;
}

void cpm_server_set_protocol(struct cpm_server *server, uint32_t protocol) {
    server->service.protocol = protocol;
}

int cpm_server_connect(struct message_endpoint *ep, struct message_entry *me, int) {
    auto *server = static_cast<cpm_server *>(ep->owner);
    // A connection is refused with -1 when the owner's entry size is below the minimum.
    if (server == nullptr || server->entry_size < CPM_SERVER_ENTRY_MIN_SIZE) {
        return -1;
    }
    size_t alloc = server->entry_size > sizeof(cpm_server_entry) ? server->entry_size
                                                                 : sizeof(cpm_server_entry);
    // The allocation is zeroed, so counters, group links and t_write all start null or 0.
    auto *entry = static_cast<cpm_server_entry *>(mfh_calloc(MTYPE_CPM_SERVER_ENTRY, alloc));
    entry->send_size = CPM_MSG_BUF_SIZE;
    entry->send_pnt = entry->send_buf;
    entry->recv_pnt = entry->recv_buf;
    entry->me = me;
    me->owner = entry;
    // The input holds a whole message of the largest length and what
    // follows it.
    if (me->in.data == nullptr) {
        me->in.size = CPM_SERVER_INPUT_SIZE;
        me->in.data = static_cast<uint8_t *>(mfh_malloc(MTYPE_MESSAGE_ENTRY, me->in.size));
    }
    entry->server = server;
    entry->connect_time = static_cast<int64_t>(time(nullptr));
    // The empty queue sentinel must exist before any send, because cpm_server_send_message tests
    // it first.
    entry->queue.next = entry->queue.prev = &entry->queue;
    // The new entry is pushed at the head of the server-wide list that cpm_server_delete walks.
    entry->all_next = server->entries;
    if (server->entries != nullptr) {
        server->entries->all_prev = entry;
    }
    server->entries = entry;
    // connect_cb runs last, so it sees an entry that is already linked both ways and listed.
    if (server->connect_cb != nullptr) {
        server->connect_cb(entry);
    }
    return 0;
}

// One pass over every whole message pending on the connection, as the
// collector reads: each is taken from the input and dispatched, a partial
// one stays for the next read, so a slow client holds up nobody. A length
// outside 16..4112 means the stream has lost its framing: the connection
// goes, as it does when a parser fails.
int cpm_server_read_cb(struct message_endpoint *, struct message_entry *me, int) {
    auto *entry = static_cast<cpm_server_entry *>(me->owner);
    if (entry == nullptr || entry->server == nullptr) {
        return -1;
    }
    cpm_server *server = entry->server;
    message_input *in = &me->in;
    for (;;) {
        cpm_msg_header header;
        int n = cpm_msg_get(in->data + in->start, in->end - in->start, CPM_SERVER_MSG_MAX_SIZE,
                            &header);
        // A negative result means the framing is broken, and -1 ends the connection.
        if (n < 0) {
            return -1;
        }
        // No whole message is left. A partial one, such as 10 bytes that are still short of a
        // header, stays from in->start for the next read.
        if (n == 0) {
            return 0;
        }
        // A message of header only (a stale-route removal, an empty route
        // request) is a whole message and goes to its parser with no body.
        uint16_t body = static_cast<uint16_t>(n - CPM_MSG_HEADER_SIZE);
        // The body is copied out before in->start moves on. The message is therefore consumed even
        // when its parser fails, and it is never taken twice.
        memcpy(entry->recv_buf, in->data + in->start + CPM_MSG_HEADER_SIZE, body);
        in->start += static_cast<uint32_t>(n);
        if (server->debug) {
            cpm_header_dump(server->lg, &header);
        }
        // The parser advances recv_pnt and lowers recv_len, so both are reset for each message.
        entry->recv_pnt = entry->recv_buf;
        entry->recv_len = body;
        entry->recv_msg_count++;
        entry->last_recv_type = header.type;
        if (dispatchable(server, header.type)) {
            int ret = server->parser[header.type](&entry->recv_pnt, &entry->recv_len, &header,
                                                  entry, server->callback[header.type]);
            // A failing parser ends the pass with its own negative code.
            if (ret < 0) {
                return ret;
            }
        }
    }
}

struct cpm_server_group *cpm_server_service_register(struct cpm_msg_header *,
                                                     struct cpm_server_entry *entry,
                                                     struct cpm_service *service) {
    cpm_server *server = entry->server;
    // The whole block the client sent is kept. Its client_id is replaced below when a new group is
    // founded.
    entry->service = *service;
    if (server->debug) {
        cpm_service_dump(server->lg, service);
    }
    // A second service request moves the connection: it never sits in two
    // groups.
    group_leave(entry);

    // A client id is the module number of the client that founded the
    // group: a client of another module presenting it founds its own group
    // rather than joining (and hearing) someone else's.
    cpm_server_group *group = nullptr;
    // A client joins only if it presents the client id equal to its own protocol, within the
    // vector's active range. For example, protocol 7 with client id 7 joins group 7 when that
    // group exists. Protocol 7 presenting 9 falls through and founds a new group at 7.
    if (service->client_id != 0 && service->client_id == service->protocol &&
        service->client_id < server->groups->active) {
        group = static_cast<cpm_server_group *>(
            vector_lookup_index(server->groups, service->client_id));
    }
    if (group == nullptr) {
        // The client's module number names the group; one beyond the module
        // numbers would make the vector as large as the client asks.
        uint32_t index = service->protocol;
        if (index >= CPM_SERVER_GROUP_MAX) {
            return refuse(entry);
        }
        size_t alloc = server->group_size > sizeof(cpm_server_group) ? server->group_size
                                                                     : sizeof(cpm_server_group);
        group = static_cast<cpm_server_group *>(pal_mem_calloc(MTYPE_CPM_SERVER_GROUP, alloc));
        if (group == nullptr) {
            return refuse(entry);
        }
        // If the slot still holds a group, for example when the client sent client id 0, the new
        // group takes the slot. The old group lives on with its members until they leave, and the
        // slot check in group_leave then keeps it from clearing the new group.
        vector_set_index(server->groups, index, group);
        group->client_id = index;
        entry->service.client_id = index;
    }
    // Members are appended at the tail, so they stay in order of registration.
    entry->prev = group->tail;
    entry->next = nullptr;
    if (group->tail != nullptr) {
        group->tail->next = entry;
    } else {
        group->head = entry;
    }
    group->tail = entry;
    entry->group = group;
    // The reply block carries no presence bits and names the id the entry now holds.
    server->service.cindex = 0;
    server->service.client_id = entry->service.client_id;
    return group;
}

int cpm_server_send_message(struct cpm_server_entry *entry, uint32_t vr_id, uint32_t vrf_id,
                            uint16_t type, uint32_t msg_id, uint16_t body_len) {
    // The body lies in the send buffer behind the header.
    if (body_len > CPM_MSG_BUF_SIZE - CPM_MSG_HEADER_SIZE || entry->me == nullptr ||
        entry->me->fd < 0) {
        return -1;
    }
    uint16_t length = static_cast<uint16_t>(
        cpm_msg_compose(entry->send_buf, CPM_MSG_BUF_SIZE, vr_id, vrf_id, type, msg_id, body_len));
    // While anything is queued, a direct send would overtake it on the stream. The new message
    // goes behind the queue instead.
    if (!queue_empty(entry)) {
        return cpm_server_enqueue(entry, entry->send_buf, length, 0);
    }
    int fd = entry->me->fd;
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
    ssize_t r = send(fd, entry->send_buf, length, MSG_NOSIGNAL);
    if (r == length) {
        // Only a message sent whole right away is counted here. A queued message is not counted
        // when it later leaves.
        entry->send_msg_count++;
        entry->last_send_type = type;
        return 0;
    }
    if (r > 0) {
        // After a partial write, the rest is queued. For example, with length 100 and r 60, a node
        // with 40 unsent bytes is queued.
        return cpm_server_enqueue(entry, entry->send_buf, length, static_cast<uint16_t>(r));
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // If the socket would block or the call was interrupted, the whole message is queued.
        return cpm_server_enqueue(entry, entry->send_buf, length, 0);
    }
    zlog_err(entry->server->lg, "CPM message send error socket %d %s", fd, strerror(errno));
    return -1;
}

int cpm_server_enqueue(struct cpm_server_entry *entry, const uint8_t *data, uint16_t length,
                       uint16_t written) {
    lib_globals *lg = entry->server->lg;
    // Clamping keeps length - written from going negative.
    if (written > length) {
        written = length;
    }
    // The limit applies to unsent bytes only, so a half-sent message counts just its remainder.
    if (entry->queue_bytes + (length - written) > MESSAGE_QUEUE_MAX_BYTES) {
        zlog_err(lg, "CPM message queue of socket %d is full", entry->me->fd);
        return -1;
    }
    auto *node = static_cast<cpm_msg_queue_node *>(
        pal_mem_calloc(MTYPE_CPM_MSG_QUEUE_NODE, sizeof(cpm_msg_queue_node)));
    if (node == nullptr) {
        zlog_err(lg, "Memory for CPM message queue is exhausted");
        return -1;
    }
    // The message is copied, because send_buf is reused by the next send. A zero length still gets
    // a 1-byte block.
    node->data =
        static_cast<uint8_t *>(pal_mem_malloc(MTYPE_CPM_MSG_QUEUE_BUF, length > 0 ? length : 1));
    if (node->data == nullptr) {
        zlog_err(lg, "Memory for CPM message queue buffer is exhausted");
        pal_mem_free(MTYPE_CPM_MSG_QUEUE_NODE, node);
        return -1;
    }
    memcpy(node->data, data, length);
    node->length = length;
    node->written = written;
    // The node is appended before the sentinel, which keeps messages in order.
    node->next = &entry->queue;
    node->prev = entry->queue.prev;
    entry->queue.prev->next = node;
    entry->queue.prev = node;
    entry->queue_bytes += length - written;
    // Each entry has at most one write task, so a message queued while a task is pending only
    // waits for it.
    if (entry->t_write == nullptr) {
        entry->t_write = thread_add_write(lg, cpm_server_dequeue, entry, entry->me->fd);
    }
    return 0;
}

int cpm_server_dequeue(struct thread *t) {
    auto *entry = static_cast<cpm_server_entry *>(THREAD_ARG(t));
    // The task has fired, so it is forgotten before anything else happens. This lets
    // cpm_server_enqueue schedule again.
    entry->t_write = nullptr;
    if (queue_empty(entry)) {
        return 0;
    }
    cpm_msg_queue_node *node = entry->queue.next;
    int fd = entry->me->fd;
    size_t left = node->length - node->written;
    // Each wake writes the remainder of the head node only.
    ssize_t r = send(fd, node->data + node->written, left, MSG_NOSIGNAL);
    if (r < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            zlog_err(entry->server->lg, "CPM message send error socket %d %s", fd, strerror(errno));
            // A hard error returns without rescheduling. The queued nodes stay until
            // cpm_server_entry_free drains them.
            return -1;
        }
    } else if (static_cast<size_t>(r) == left) {
        queue_unlink(entry, node);
    } else {
        node->written = static_cast<uint16_t>(node->written + r);
        // The bytes sent leave queue_bytes now, which keeps the later subtraction in queue_unlink
        // correct.
        entry->queue_bytes -= static_cast<uint32_t>(r);
    }
    if (!queue_empty(entry)) {
        entry->t_write = thread_add_write(entry->server->lg, cpm_server_dequeue, entry, fd);
    }
    return 0;
}

int cpm_server_disconnect_cb(struct message_endpoint *, struct message_entry *me, int) {
    auto *entry = static_cast<cpm_server_entry *>(me->owner);
    if (entry == nullptr) {
        return 0;
    }
    cpm_server *server = entry->server;
    if (entry->group != nullptr) {
        if (server->debug) {
            zlog_info(server->lg, "CPM client ID %d disconnect", entry->service.client_id);
        }
        // disconnect_cb runs only for a registered entry, and before group_leave, so the owner
        // still sees its group.
        if (server->disconnect_cb != nullptr) {
            server->disconnect_cb(entry);
        }
        group_leave(entry);
    } else if (server->debug) {
        zlog_info(server->lg, "CPM Client Server disconnect");
    }
    // A connection that never registered is released all the same.
    cpm_server_entry_free(entry);
    // Clearing the owner makes any later read callback on this socket fail with -1, and a later
    // disconnect does nothing.
    me->owner = nullptr;
    return 0;
}

void cpm_server_entry_free(struct cpm_server_entry *entry) {
    // Queued messages are dropped unsent.
    while (!queue_empty(entry)) {
        queue_unlink(entry, entry->queue.next);
    }
    // The pending write task is cancelled so that cpm_server_dequeue never runs on freed memory.
    if (entry->t_write != nullptr) {
        thread_cancel(entry->t_write);
        entry->t_write = nullptr;
    }
    // The entry does not leave its group here. Both callers call group_leave first.
    entries_unlink(entry);
    cpm_server *server = entry->server;
    // free_cb sees the entry while its memory is still valid.
    if (server != nullptr && server->free_cb != nullptr) {
        server->free_cb(entry);
    }
    pal_mem_free(MTYPE_CPM_SERVER_ENTRY, entry);
}

void cpm_server_delete(struct cpm_server *server) {
    if (server == nullptr) {
        return;
    }
    // Every connection, in a group or not; the last one of a group frees it.
    while (cpm_server_entry *entry = server->entries) {
        // Each pass frees the head, and cpm_server_entry_free unlinks it, so the loop moves on.
        // disconnect_cb is not called on this path.
        group_leave(entry);
        message_entry_free(entry->me);
        entry->me = nullptr;
        cpm_server_entry_free(entry);
    }
    vector_free(server->groups);
    message_server_stop(server->ms);
    message_server_delete(server->ms);
    pal_mem_free(MTYPE_CPM_SERVER, server);
}

void cpm_service_dump(struct lib_globals *lg, const struct cpm_service *service) {
    zlog_info(lg, "CPM Service");
    zlog_info(lg, " Version: %d", service->version);
    zlog_info(lg, " Owner: %d", service->owner_id);
    // modname_strl gives the module name for the protocol number.
    zlog_info(lg, " Protocol ID: %s (%d)", modname_strl(static_cast<int>(service->protocol)),
              static_cast<int>(service->protocol));
    zlog_info(lg, " Client ID: %d", service->client_id);
    zlog_info(lg, " Bits: %d", service->bits);
}
