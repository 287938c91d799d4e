// The collector server. The message-socket layer reads whatever has arrived
// into the connection's input and calls the read callback while whole
// records remain, so a module that stalls mid-record holds up nobody.
#include "teskd/tesk_server.h"

#include <errno.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/tesk_msg.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"
#include "teskd/tesk_fanout.h"
#include "teskd/tesk_notice.h"
#include "teskd/tesk_vr.h"

namespace {

// Each read takes what has arrived, up to the connection's input: small for
// a new connection (a flood of idle ones holds little), grown fourfold each
// time a read fills it, up to the most that an abrupt end can lose of one
// connection's records. Busy senders are then read in large steps, with
// fewer turns of the loop and larger writes to the files.
constexpr uint32_t kInputFirst = 16 * 1024;
constexpr uint32_t kInputMax = 256 * 1024;
// A shortage is told at most this often while it lasts.
constexpr time_t kShortToldSeconds = 60;

void delete_client(tesk_server *server, tesk_server_client *client) {
    if (client->module != 0 && server != nullptr &&
        vector_lookup_index(server->clients, client->module) == client) {
        vector_unset(server->clients, client->module);
    }
    if (server != nullptr && client->node != nullptr) {
        if (server->quiet == client->node) {
            server->quiet = client->node->next;
        }
        list_delete_node(server->conns, client->node);
        client->node = nullptr;
    }
    if (client->entry != nullptr && client->entry->owner == client) {
        client->entry->owner = nullptr;
    }
    pal_mem_free(MTYPE_TESK_SERVER_CLIENT, client);
}

struct walk_arg {
    tesk_server_walk_fn fn;
    void *arg;
};

void walk_cb(void *item, void *arg) {
    auto *w = static_cast<walk_arg *>(arg);
    if (item != nullptr) {
        w->fn(static_cast<tesk_server_client *>(item), w->arg);
    }
}

void finish_cb(void *item, void *arg) {
    if (item != nullptr) {
        delete_client(static_cast<tesk_server *>(arg), static_cast<tesk_server_client *>(item));
    }
}

int start_cb(struct thread *t);

// The message-socket layer moves whatever is at the path and is not our
// socket aside. A bind that fails all the same is told once, with the
// reason, and retried until it works.
bool start(tesk_server *server) {
    if (message_server_start(server->ep) == 0) {
        if (server->listen_failed) {
            zlog_info(server->lg, "listening on %s", TESK_SERVER_PATH);
            server->listen_failed = 0;
        }
        return true;
    }
    int err = errno;
    if (!server->listen_failed) {
        char then[64];
        zsnprintf(then, sizeof then, "retrying every %d seconds", TESK_SERVER_RETRY_SECONDS);
        tesk_notice_failure(server->lg, "listen on", TESK_SERVER_PATH, err, then);
        server->listen_failed = 1;
    }
    server->t_retry = thread_add_timer(server->lg, start_cb, server, TESK_SERVER_RETRY_SECONDS);
    return false;
}

int start_cb(struct thread *t) {
    auto *server = static_cast<tesk_server *>(THREAD_ARG(t));
    server->t_retry = nullptr;
    start(server);
    return 0;
}

// Grows a connection's input fourfold (the bytes not yet taken stay), up to
// the largest read.
void grow_input(message_input *in) {
    uint32_t size = in->size * 4 < kInputMax ? in->size * 4 : kInputMax;
    in->data = static_cast<uint8_t *>(mfh_realloc(MTYPE_MESSAGE_ENTRY, in->data, size));
    in->size = size;
}

// The first descriptor of the reserve, or -1 when there is no limit.
int64_t reserve_start(const tesk_server *server) {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) {
        return -1;
    }
    auto limit = static_cast<int64_t>(rl.rlim_cur);
    // A small limit keeps half for the connections.
    int64_t reserve = server->fd_reserve < limit / 2 ? server->fd_reserve : limit / 2;
    return limit - reserve;
}

// accept hands out the lowest free descriptor: one in the reserve means
// that every descriptor below it is taken. Connections are closed from the
// tail of conns (those that never sent a record, oldest first, then the
// longest silent) until as many descriptors are free again as this one
// lies inside the reserve, so that the connections waiting in the backlog,
// a module's among them, get in. The new connection is spared: it has had
// no time to send.
void make_room(tesk_server *server, tesk_server_client *fresh, int fd) {
    int64_t first = reserve_start(server);
    if (first < 0 || fd < first) {
        return;
    }
    time_t now = time(nullptr);
    if (server->short_told == 0 || now - server->short_told >= kShortToldSeconds) {
        zlog_warn(server->lg, "descriptors run short: closing the connections silent longest");
        server->short_told = now;
    }
    for (int64_t n = fd - first + 1; n > 0; n--) {
        listnode *victim = server->conns->tail;
        if (victim == fresh->node) {
            victim = victim->prev;
        }
        if (victim == nullptr) {
            break;
        }
        auto *idle = static_cast<tesk_server_client *>(victim->data);
        message_entry *entry = idle->entry;
        server->evicted++;
        if (entry != nullptr && entry->owner == idle) {
            message_server_disconnect(server->ep, entry, entry->fd);
        } else {
            delete_client(server, idle);
        }
    }
}

// A connection that delivered a whole record is the latest sender.
void touch(tesk_server *server, tesk_server_client *client) {
    if (!client->spoke) {
        client->spoke = 1;
        if (server->quiet == client->node) {
            server->quiet = client->node->next;
        }
    }
    if (server->conns->head != client->node) {
        listnode_unlink(server->conns, client->node);
        listnode_link_head(server->conns, client->node);
    }
}

}  // namespace

struct tesk_server *tesk_server_init(struct lib_globals *lg) {
    message_endpoint *ep = message_server_create(lg);
    if (ep == nullptr) {
        return nullptr;
    }
    message_server_set_style_domain(ep, TESK_SERVER_PATH);
    message_server_set_callback(ep, MESSAGE_CALLBACK_CONNECT, tesk_server_connect);
    message_server_set_callback(ep, MESSAGE_CALLBACK_READ, tesk_server_read_msg);
    message_server_set_callback(ep, MESSAGE_CALLBACK_DISCONNECT, tesk_server_disconnect);
    auto *server = static_cast<tesk_server *>(mfh_calloc(MTYPE_TESK_SERVER, sizeof(tesk_server)));
    server->lg = lg;
    server->ep = ep;
    server->clients = vector_init(TESK_SERVER_CLIENT_SLOTS);
    server->conns = list_new();
    server->fd_reserve = TESK_SERVER_FD_RESERVE;
    ep->owner = server;
    start(server);
    return server;
}

int tesk_server_finish(struct tesk_server *server) {
    if (server == nullptr) {
        return 0;
    }
    // The connections close with the collector: nothing is left to read
    // them, and their records go with them.
    if (server->t_retry != nullptr) {
        thread_cancel(server->t_retry);
        server->t_retry = nullptr;
    }
    message_endpoint *ep = server->ep;
    while (server->conns->head != nullptr) {
        auto *client = static_cast<tesk_server_client *>(server->conns->head->data);
        message_entry *entry = client->entry;
        if (ep != nullptr && entry != nullptr && entry->owner == client) {
            message_server_disconnect(ep, entry, entry->fd);
        } else {
            delete_client(server, client);
        }
    }
    list_free(server->conns);
    vector_walk(server->clients, finish_cb, server);
    vector_free(server->clients);
    if (ep != nullptr) {
        ep->owner = nullptr;
        message_server_delete(ep);
    }
    pal_mem_free(MTYPE_TESK_SERVER, server);
    return 0;
}

int tesk_server_walk_clients(struct tesk_server *server, tesk_server_walk_fn fn, void *arg) {
    if (server == nullptr || fn == nullptr) {
        return -1;
    }
    walk_arg w{fn, arg};
    return vector_walk(server->clients, walk_cb, &w);
}

int tesk_server_connect(struct message_endpoint *ep, struct message_entry *entry, int fd) {
    auto *client = static_cast<tesk_server_client *>(
        mfh_calloc(MTYPE_TESK_SERVER_CLIENT, sizeof(tesk_server_client)));
    auto *server = static_cast<tesk_server *>(ep->owner);
    client->entry = entry;
    client->server = server;
    client->connect_time = time(nullptr);
    entry->owner = client;
    if (entry->in.data == nullptr) {
        entry->in.data = static_cast<uint8_t *>(mfh_malloc(MTYPE_MESSAGE_ENTRY, kInputFirst));
        entry->in.size = kInputFirst;
    }
    if (server != nullptr) {
        // The newest of those that sent nothing yet.
        client->node = server->quiet != nullptr
                           ? listnode_add_before(server->conns, server->quiet, client)
                           : listnode_add(server->conns, client);
        server->quiet = client->node;
        make_room(server, client, fd);
    }
    return 0;
}

int tesk_server_disconnect(struct message_endpoint *, struct message_entry *entry, int) {
    if (entry->owner != nullptr) {
        auto *client = static_cast<tesk_server_client *>(entry->owner);
        delete_client(client->server, client);
    }
    return 0;
}

// One pass over every whole record pending on the connection: each is
// judged and taken in place, a partial one stays for the next read. The
// lines of all of them reach the files, with one write per file, before
// this returns and anything more is read.
int tesk_server_read_msg(struct message_endpoint *ep, struct message_entry *entry, int) {
    auto *server = static_cast<tesk_server *>(ep->owner);
    auto *client = static_cast<tesk_server_client *>(entry->owner);
    message_input *in = &entry->in;
    int result = 0;
    bool took = false;
    // A read that filled the input left more waiting in the socket.
    bool full = in->end == in->size;
    tesk_fanout_batch_begin();
    for (;;) {
        tesk_msg msg{};
        int n = tesk_msg_parse(in->data + in->start, in->end - in->start, &msg);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (server != nullptr) {
                server->refused++;
            }
            result = -1;
            break;
        }
        in->start += static_cast<uint32_t>(n);
        result = n;
        took = true;
        if (client != nullptr) {
            if (client->module == 0 && server != nullptr) {
                client->module = msg.hdr.module;
                vector_set_index(server->clients, msg.hdr.module, client);
            }
            client->msg_count++;
            client->read_time = time(nullptr);
        }
        if (msg.hdr.type == TESK_MSG_TYPE_REGISTER) {
            continue;
        }
        // Virtual routers are looked up, never made from the wire.
        tesk_vr *tvr = tesk_vrs_lookup_vr(msg.hdr.vr_id);
        if (tvr == nullptr) {
            if (server != nullptr) {
                server->unknown_vr_drops++;
            }
            continue;
        }
        tesk_vr_forward_record(tvr, msg.hdr.module, msg.hdr.pid, msg.hdr.priority, msg.text,
                               msg.hdr.length);
    }
    tesk_fanout_batch_end();
    if (took && result >= 0 && server != nullptr && client != nullptr && client->node != nullptr) {
        touch(server, client);
    }
    if (full && result >= 0 && in->size < kInputMax) {
        grow_input(in);
    }
    return result;
}
