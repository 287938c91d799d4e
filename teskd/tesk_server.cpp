// The collector server. The message-socket layer reads whatever has arrived
// into the connection's input and calls the read callback while whole
// records remain, so a module that stalls mid-record holds up nobody.
#include "teskd/tesk_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/message.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/log/tesk_msg.h"
#include "lib/log/zlog.h"
#include "pal/pal_memory.h"
#include "teskd/tesk_fanout.h"
#include "teskd/tesk_vr.h"

namespace {

// Each read takes up to this much of what has arrived: the most that an
// abrupt end can lose of one connection's records.
constexpr uint32_t kInputSize = 64 * 1024;

void delete_client(tesk_server *server, tesk_server_client *client) {
    if (client->module != 0 && server != nullptr &&
        vector_lookup_index(server->clients, client->module) == client) {
        vector_unset(server->clients, client->module);
    }
    if (server != nullptr) {
        listnode_delete(server->conns, client);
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

// The path is the collector's: anything at it but a directory (a file, a
// link, a socket left behind) goes. unlink never follows a link.
bool start(tesk_server *server) {
    struct stat st {};
    if (lstat(TESK_SERVER_PATH, &st) == 0 && !S_ISDIR(st.st_mode)) {
        unlink(TESK_SERVER_PATH);
    }
    if (message_server_start(server->ep) == 0) {
        return true;
    }
    zlog_err(server->lg, "cannot listen on %s: retrying every %d seconds", TESK_SERVER_PATH,
             TESK_SERVER_RETRY_SECONDS);
    server->t_retry = thread_add_timer(server->lg, start_cb, server, TESK_SERVER_RETRY_SECONDS);
    return false;
}

int start_cb(struct thread *t) {
    auto *server = static_cast<tesk_server *>(THREAD_ARG(t));
    server->t_retry = nullptr;
    start(server);
    return 0;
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

int tesk_server_connect(struct message_endpoint *ep, struct message_entry *entry, int) {
    auto *client = static_cast<tesk_server_client *>(
        mfh_calloc(MTYPE_TESK_SERVER_CLIENT, sizeof(tesk_server_client)));
    client->entry = entry;
    client->server = static_cast<tesk_server *>(ep->owner);
    client->connect_time = time(nullptr);
    if (client->server != nullptr) {
        listnode_add(client->server->conns, client);
    }
    entry->owner = client;
    if (entry->in.data == nullptr) {
        entry->in.data = static_cast<uint8_t *>(mfh_malloc(MTYPE_MESSAGE_ENTRY, kInputSize));
        entry->in.size = kInputSize;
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
    return result;
}
