#include "lib/core/message.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>

#include "lib/core/core_log.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/wire.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_socket.h"

namespace {

constexpr uint32_t kQueueMaxLength = 0xffff;

// The address holds the path without its terminator; the bound length counts
// the family field and the path bytes only.
bool unix_address(const char *path, sockaddr_un *addr, socklen_t *len) {
    size_t n = strlen(path);
    if (n == 0 || n > sizeof(addr->sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, path, n);
    *len = static_cast<socklen_t>(n + offsetof(sockaddr_un, sun_path));
    return true;
}

void close_warn(lib_globals *lg, int sock, zprintf_detail::checked_format<const char *> format) {
    int err = errno;
    core_log(lg, CORE_LOG_WARN, format.str, strerror(err));
    close(sock);
}

void cancel(thread **slot) {
    if (*slot != nullptr) {
        thread_cancel(*slot);
        *slot = nullptr;
    }
}

// A channel on this machine alone, where the other end must be root's or
// our own user's: a UNIX-domain path, or TCP on 127.0.0.1. A TCP channel to
// a named peer is open to the network by the caller's choice.
bool local_only(const message_endpoint *ep) {
    return ep->style == MESSAGE_STYLE_DOMAIN ||
           (ep->style == MESSAGE_STYLE_TCP && ep->addr_mode != MESSAGE_ADDR_PEER);
}

bool out_of_descriptors(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

int message_server_accept_resume(thread *t) {
    auto *ep = static_cast<message_endpoint *>(THREAD_ARG(t));
    ep->t_accept_pause = nullptr;
    if (ep->fd >= 0 && ep->t_read == nullptr) {
        ep->t_read = thread_add_read(ep->lg, message_server_accept, ep, ep->fd);
    }
    return 0;
}

message_endpoint *endpoint_new(lib_globals *lg) {
    auto *ep = static_cast<message_endpoint *>(
        mfh_calloc(MTYPE_MESSAGE_ENDPOINT, sizeof(message_endpoint)));
    ep->lg = lg;
    ep->fd = -1;
    ep->style = MESSAGE_STYLE_DOMAIN;
    return ep;
}

char *set_path(message_endpoint *ep, const char *path) {
    pal_mem_free(MTYPE_MESSAGE_PATH, ep->path);
    ep->path = mfh_strdup(MTYPE_MESSAGE_PATH, path);
    return ep->path;
}

int set_callback(message_endpoint *ep, int slot, message_callback_fn fn) {
    if (slot < 0 || slot >= MESSAGE_CALLBACK_MAX) {
        return 0;
    }
    ep->cb[slot] = fn;
    return 1;
}

void client_register(message_endpoint *ep) {
    if (ep->read_mode == MESSAGE_READ_PLAIN) {
        ep->t_read = thread_add_read(ep->lg, message_client_read, ep, ep->fd);
    } else if (ep->read_mode == MESSAGE_READ_HIGH) {
        ep->t_read = thread_add_read_high(ep->lg, message_client_read, ep, ep->fd);
    }
}

void queue_unlink(message_queue *queue, message_queue_entry *node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    queue->bytes -= node->length - node->done;
    pal_mem_free(MTYPE_MESSAGE_QUEUE, node->buf);
    pal_mem_free(MTYPE_MESSAGE_QUEUE, node);
}

// Makes room for the listener at its fixed path. A socket there is a stale
// one of ours and goes. Anything else (a file, a link, a directory that a
// local user planted in the shared /tmp) would keep the service down for as
// long as it stays, so it is moved aside under a fresh name in the same
// directory (root may rename in a sticky directory; a rename never follows
// a link) and the move is logged.
void clear_path(lib_globals *lg, const char *path) {
    struct stat st;
    if (lstat(path, &st) < 0) {
        return;
    }
    if (S_ISSOCK(st.st_mode)) {
        unlink(path);
        return;
    }
    char aside[sizeof(sockaddr_un::sun_path) + 32];
    for (unsigned attempt = 0; attempt < 16; attempt++) {
        uint32_t tag = 0;
        if (getrandom(&tag, sizeof tag, 0) != sizeof tag) {
            tag = static_cast<uint32_t>(getpid()) * 16 + attempt;
        }
        zsnprintf(aside, sizeof aside, "%s.moved-%u", path, tag);
        if (renameat2(AT_FDCWD, path, AT_FDCWD, aside, RENAME_NOREPLACE) == 0) {
            core_log(lg, CORE_LOG_WARN, "moved %s, which was not our socket, to %s", path, aside);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    core_log(lg, CORE_LOG_WARN, "cannot move %s, which is not our socket, aside: %s", path,
             strerror(errno));
}

}  // namespace

// ---- Server side ----

struct message_endpoint *message_server_create(struct lib_globals *lg) {
    message_endpoint *ep = endpoint_new(lg);
    ep->vec = vector_init(1);
    return ep;
}

char *message_server_set_style_domain(struct message_endpoint *ep, const char *path) {
    message_server_stop(ep);
    ep->style = MESSAGE_STYLE_DOMAIN;
    return set_path(ep, path);
}

int message_server_set_style_tcp(struct message_endpoint *ep, uint16_t port) {
    message_server_stop(ep);
    ep->style = MESSAGE_STYLE_TCP;
    ep->port = port;
    return 1;
}

int message_server_set_callback(struct message_endpoint *ep, int slot, message_callback_fn fn) {
    return set_callback(ep, slot, fn);
}

int message_server_socket_unix(struct message_endpoint *ep) {
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0) {
        core_log(ep->lg, CORE_LOG_WARN, "socket create error: %s", strerror(errno));
        return -1;
    }
    sockaddr_un addr;
    socklen_t len;
    if (ep->path == nullptr || !unix_address(ep->path, &addr, &len)) {
        close_warn(ep->lg, sock, "bind socket error: %s");
        return -1;
    }
    clear_path(ep->lg, ep->path);
    if (bind(sock, reinterpret_cast<sockaddr *>(&addr), len) < 0) {
        close_warn(ep->lg, sock, "bind socket error: %s");
        return -1;
    }
    // Nobody can connect before listen, so the mode is in place first.
    if (pal_chmod(ep->path, MESSAGE_SOCKET_MODE) < 0) {
        close_warn(ep->lg, sock, "bind socket error: %s");
        unlink(ep->path);
        return -1;
    }
    return sock;
}

int message_server_socket_tcp(struct message_endpoint *ep) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        core_log(ep->lg, CORE_LOG_WARN, "socket create error: %s", strerror(errno));
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(ep->port);
    addr.sin_addr.s_addr = htonl(ep->addr_mode == MESSAGE_ADDR_PEER ? INADDR_ANY : INADDR_LOOPBACK);
    pal_sock_set_reuseaddr(sock, 1);
    pal_sock_set_reuseport(sock, 1);
    if (bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
        close_warn(ep->lg, sock, "bind socket error: %s");
        return -1;
    }
    return sock;
}

int message_server_start(struct message_endpoint *ep) {
    int sock;
    if (ep->style == MESSAGE_STYLE_DOMAIN) {
        sock = message_server_socket_unix(ep);
    } else if (ep->style == MESSAGE_STYLE_TCP) {
        sock = message_server_socket_tcp(ep);
    } else {
        return -1;
    }
    if (sock < 0) {
        return -1;
    }
    ep->fd = sock;
    if (listen(sock, MESSAGE_LISTEN_BACKLOG) < 0) {
        close_warn(ep->lg, sock, "listen socket error: %s");
        ep->fd = -1;
        return -1;
    }
    // A connection reset between the wake-up and accept must not block the
    // loop in accept.
    pal_sock_set_nonblocking(sock, 1);
    ep->t_read = thread_add_read(ep->lg, message_server_accept, ep, sock);
    return 0;
}

int message_server_stop(struct message_endpoint *ep) {
    if (ep->fd >= 0) {
        close(ep->fd);
        ep->fd = -1;
    }
    // An accept task left on a closed descriptor would fire forever.
    cancel(&ep->t_read);
    cancel(&ep->t_accept_pause);
    return 0;
}

void message_server_delete(struct message_endpoint *ep) {
    pal_mem_free(MTYPE_MESSAGE_PATH, ep->path);
    if (ep->vec != nullptr) {
        vector_free(ep->vec);
    }
    cancel(&ep->t_read);
    cancel(&ep->t_connect);
    cancel(&ep->t_accept_pause);
    pal_mem_free(MTYPE_MESSAGE_ENDPOINT, ep);
}

namespace {

// Takes one pending connection: 1 when one was taken (or refused), 0 when
// none is waiting, -1 when accepting failed.
int accept_one(message_endpoint *ep) {
    int fd = accept(ep->fd, nullptr, nullptr);
    if (fd < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) {
            return 0;
        }
        if (out_of_descriptors(err)) {
            // The pending connection keeps the listener readable: retrying at
            // once would spin and flood the log. Pause, and say so once.
            cancel(&ep->t_read);
            if (ep->t_accept_pause == nullptr) {
                ep->t_accept_pause = thread_add_timer(ep->lg, message_server_accept_resume, ep,
                                                      MESSAGE_ACCEPT_PAUSE_SECONDS);
            }
            if (ep->accept_pause_logged) {
                return -1;
            }
            ep->accept_pause_logged = 1;
        }
        core_log(ep->lg, CORE_LOG_WARN, "accept socket error: %s", strerror(err));
        return -1;
    }
    ep->accept_pause_logged = 0;

    // Any user may connect to a path under /tmp or a port on 127.0.0.1:
    // only root and our own user are served.
    if (local_only(ep) && pal_sock_check_peer(fd) != 0) {
        core_log(ep->lg, CORE_LOG_WARN, "accept socket error: %s", strerror(EACCES));
        close(fd);
        return 1;
    }

    pal_sock_set_nonblocking(fd, 1);
    message_entry *entry = message_entry_register(ep, fd);
    if (ep->cb[MESSAGE_CALLBACK_CONNECT] == nullptr ||
        ep->cb[MESSAGE_CALLBACK_CONNECT](ep, entry, fd) < 0) {
        message_entry_free(entry);
    }
    return 1;
}

}  // namespace

// Every pending connection is taken on one pass (up to a bound, so that a
// flood still leaves room for other tasks): a burst of modules starting
// together is not left waiting one loop turn each.
int message_server_accept(struct thread *t) {
    auto *ep = static_cast<message_endpoint *>(THREAD_ARG(t));
    ep->t_read = nullptr;
    ep->t_read = thread_add_read(ep->lg, message_server_accept, ep, ep->fd);
    for (int i = 0; i < MESSAGE_ACCEPT_BATCH; i++) {
        int r = accept_one(ep);
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            break;
        }
    }
    return 0;
}

int message_server_disconnect(struct message_endpoint *ep, struct message_entry *entry, int fd) {
    cancel(&entry->t_read);
    close(fd);
    entry->fd = -1;
    if (ep->cb[MESSAGE_CALLBACK_DISCONNECT] != nullptr) {
        ep->cb[MESSAGE_CALLBACK_DISCONNECT](ep, entry, fd);
    }
    message_entry_free(entry);
    return 0;
}

// Each call delivers whole records: the connection's input collects what has
// arrived, and a callback that finds a record incomplete (message_entry_read
// returned 0) gets the same bytes again next time. A peer that stalls halfway
// through a record therefore holds up nobody.
int message_server_read(struct thread *t) {
    auto *entry = static_cast<message_entry *>(THREAD_ARG(t));
    message_endpoint *ep = entry->server;
    int fd = entry->fd;
    message_input *in = &entry->in;
    entry->t_read = nullptr;

    if (in->data == nullptr) {
        in->size = MESSAGE_INPUT_SIZE;
        in->data = static_cast<uint8_t *>(mfh_malloc(MTYPE_MESSAGE_ENTRY, in->size));
    }
    bool open = message_input_fill(in, fd) > 0;

    message_callback_fn pre = ep->cb[MESSAGE_CALLBACK_PRE_READ];
    if (pre != nullptr && pre(ep, entry, fd) < 0) {
        message_server_disconnect(ep, entry, fd);
        return -1;
    }
    message_callback_fn read_cb = ep->cb[MESSAGE_CALLBACK_READ];
    if (read_cb == nullptr) {
        in->start = in->end;
    }
    while (in->end > in->start) {
        in->mark = in->start;
        in->waiting = 0;
        if (read_cb(ep, entry, fd) < 0) {
            message_server_disconnect(ep, entry, fd);
            return -1;
        }
        if (in->waiting) {
            in->start = in->mark;
            break;
        }
        if (in->start == in->mark) {
            break;
        }
    }
    in->waiting = 0;
    // Closed by the peer, or a full input that the callback leaves untouched:
    // nothing more can come of this connection.
    if (!open || in->end - in->start == in->size) {
        message_server_disconnect(ep, entry, fd);
        return -1;
    }
    entry->t_read = thread_add_read(ep->lg, message_server_read, entry, fd);
    return 0;
}

struct message_entry *message_entry_new(void) {
    return static_cast<message_entry *>(mfh_calloc(MTYPE_MESSAGE_ENTRY, sizeof(message_entry)));
}

struct message_entry *message_entry_register(struct message_endpoint *ep, int fd) {
    message_entry *entry = message_entry_new();
    entry->lg = ep->lg;
    entry->server = ep;
    entry->fd = fd;
    entry->t_read = thread_add_read(ep->lg, message_server_read, entry, fd);
    return entry;
}

void message_entry_free(struct message_entry *entry) {
    cancel(&entry->t_read);
    if (entry->fd >= 0) {
        close(entry->fd);
    }
    pal_mem_free(MTYPE_MESSAGE_ENTRY, entry->in.data);
    pal_mem_free(MTYPE_MESSAGE_ENTRY, entry);
}

void message_entry_read_reregister(struct message_entry *entry) {
    cancel(&entry->t_read);
    entry->t_read = thread_add_read(entry->lg, message_server_read, entry, entry->fd);
}

int message_entry_read(struct message_entry *entry, void *buf, uint32_t n) {
    message_input *in = &entry->in;
    if (n > MESSAGE_INPUT_MAX) {
        return -1;
    }
    if (in->end - in->start >= n) {
        memcpy(buf, in->data + in->start, n);
        in->start += n;
        return static_cast<int>(n);
    }
    // The record runs from where this callback began; make room for all of it.
    uint32_t need = in->start - in->mark + n;
    if (need > MESSAGE_INPUT_MAX) {
        return -1;
    }
    if (need > in->size) {
        uint32_t size = in->size * 2 > need ? in->size * 2 : need;
        size = size < MESSAGE_INPUT_MAX ? size : MESSAGE_INPUT_MAX;
        in->data = static_cast<uint8_t *>(mfh_realloc(MTYPE_MESSAGE_ENTRY, in->data, size));
        in->size = size;
    }
    in->waiting = 1;
    return 0;
}

uint32_t message_entry_pending(struct message_entry *entry) {
    return entry->in.end - entry->in.start;
}

void message_input_compact(struct message_input *in) {
    if (in->start > 0) {
        memmove(in->data, in->data + in->start, in->end - in->start);
        in->end -= in->start;
        in->start = 0;
    }
}

int message_input_fill(struct message_input *in, int fd) {
    message_input_compact(in);
    while (in->end < in->size) {
        ssize_t r = recv(fd, in->data + in->end, in->size - in->end, MSG_DONTWAIT);
        if (r > 0) {
            in->end += static_cast<uint32_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 1 : 0;
    }
    return 1;
}

// ---- Client side ----

struct message_endpoint *message_client_create(struct lib_globals *lg, int read_mode) {
    message_endpoint *ep = endpoint_new(lg);
    ep->read_mode = read_mode;
    return ep;
}

char *message_client_set_style_domain(struct message_endpoint *ep, const char *path) {
    message_client_stop(ep);
    ep->style = MESSAGE_STYLE_DOMAIN;
    return set_path(ep, path);
}

int message_client_set_style_tcp(struct message_endpoint *ep, uint16_t port) {
    message_client_stop(ep);
    ep->style = MESSAGE_STYLE_TCP;
    ep->port = port;
    return 1;
}

int message_client_set_callback(struct message_endpoint *ep, int slot, message_callback_fn fn) {
    return set_callback(ep, slot, fn);
}

int message_client_socket_unix(struct message_endpoint *ep) {
    sockaddr_un addr;
    socklen_t len;
    // Whoever holds a fixed /tmp path could pose as the server: the socket
    // file must be ours, and so must the process that listens on it.
    if (ep->path == nullptr || !unix_address(ep->path, &addr, &len) ||
        pal_sock_check(ep->path) != 0) {
        return -1;
    }
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0) {
        return -1;
    }
    if (connect(sock, reinterpret_cast<sockaddr *>(&addr), len) < 0 ||
        pal_sock_check_peer(sock) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

int message_client_socket_tcp(struct message_endpoint *ep) {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(ep->port);
    if (ep->addr_mode == MESSAGE_ADDR_PEER) {
        addr.sin_addr = ep->peer;
    } else {
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    // Any user may listen on a free port of 127.0.0.1 first: the listener
    // must be root's or our own user's before anything is sent.
    if (connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 ||
        (local_only(ep) && pal_sock_check_peer(sock) != 0)) {
        close(sock);
        return -1;
    }
    return sock;
}

int message_client_start(struct message_endpoint *ep) {
    if (ep->fd != -1 || ep->t_connect != nullptr) {
        return 0;
    }
    int sock;
    if (ep->style == MESSAGE_STYLE_DOMAIN) {
        sock = message_client_socket_unix(ep);
    } else if (ep->style == MESSAGE_STYLE_TCP) {
        sock = message_client_socket_tcp(ep);
    } else {
        return -1;
    }
    if (sock < 0) {
        return -1;
    }
    ep->fd = sock;
    if (ep->cb[MESSAGE_CALLBACK_CONNECT] != nullptr) {
        ep->cb[MESSAGE_CALLBACK_CONNECT](ep, nullptr, sock);
        return ep->fd;
    }
    return sock;
}

void message_client_read_register(struct message_endpoint *ep) {
    cancel(&ep->t_read);
    client_register(ep);
}

void message_client_read_reregister(struct message_endpoint *ep) {
    if (ep->t_read == nullptr) {
        return;
    }
    cancel(&ep->t_read);
    ep->t_read = thread_add_read(ep->lg, message_client_read, ep, ep->fd);
}

void *message_client_stop(struct message_endpoint *ep) {
    if (ep->fd >= 0) {
        close(ep->fd);
    }
    ep->fd = -1;
    cancel(&ep->t_read);
    cancel(&ep->t_connect);
    return nullptr;
}

void message_client_disconnect(struct message_endpoint *ep) {
    message_client_stop(ep);
    if (ep->cb[MESSAGE_CALLBACK_DISCONNECT] != nullptr) {
        ep->cb[MESSAGE_CALLBACK_DISCONNECT](ep, nullptr, -1);
    }
}

void message_client_delete(struct message_endpoint *ep) {
    message_client_stop(ep);
    pal_mem_free(MTYPE_MESSAGE_PATH, ep->path);
    if (ep->vec != nullptr) {
        vector_free(ep->vec);
    }
    pal_mem_free(MTYPE_MESSAGE_ENDPOINT, ep);
}

int message_client_read(struct thread *t) {
    auto *ep = static_cast<message_endpoint *>(THREAD_ARG(t));
    ep->t_read = nullptr;
    if (ep->cb[MESSAGE_CALLBACK_READ] != nullptr &&
        ep->cb[MESSAGE_CALLBACK_READ](ep, nullptr, ep->fd) < 0) {
        message_client_disconnect(ep);
        return -1;
    }
    client_register(ep);
    return 0;
}

// ---- Write queue ----

void message_queue_init(struct lib_globals *lg, struct message_queue *queue) {
    queue->lg = lg;
    queue->head.next = queue->head.prev = &queue->head;
    queue->t_write = nullptr;
    queue->bytes = 0;
}

struct message_queue_entry *message_queue_top(struct message_queue *queue) {
    return queue->head.next == &queue->head ? nullptr : queue->head.next;
}

int message_queue_enqueue(struct message_queue *queue, int fd, const void *buf, uint32_t len,
                          uint32_t done) {
    // A longer message would be cut by the 16-bit length; one that would push
    // the backlog past its limit means the peer has stopped reading.
    if (len > kQueueMaxLength) {
        return -1;
    }
    done = done < len ? done : len;
    if (queue->bytes + (len - done) > MESSAGE_QUEUE_MAX_BYTES) {
        return -1;
    }
    auto *node = static_cast<message_queue_entry *>(
        mfh_calloc(MTYPE_MESSAGE_QUEUE, sizeof(message_queue_entry)));
    node->buf = static_cast<uint8_t *>(mfh_malloc(MTYPE_MESSAGE_QUEUE, len > 0 ? len : 1));
    if (len > 0) {
        memcpy(node->buf, buf, len);
    }
    node->length = static_cast<uint16_t>(len);
    node->done = static_cast<uint16_t>(done);
    node->prev = queue->head.prev;
    node->next = &queue->head;
    queue->head.prev->next = node;
    queue->head.prev = node;
    queue->bytes += len - done;
    if (queue->t_write == nullptr) {
        queue->t_write = thread_add_write(queue->lg, message_queue_entry_get, queue, fd);
    }
    return 0;
}

void message_queue_finish(struct message_queue *queue) {
    while (message_queue_entry *node = message_queue_top(queue)) {
        queue_unlink(queue, node);
    }
    cancel(&queue->t_write);
}

int message_queue_entry_get(struct thread *t) {
    auto *queue = static_cast<message_queue *>(THREAD_ARG(t));
    int fd = THREAD_FD(t);
    queue->t_write = nullptr;
    message_queue_entry *node = message_queue_top(queue);
    if (node == nullptr) {
        return 0;
    }
    size_t left = node->length - node->done;
    ssize_t r = 0;
    if (left > 0) {
        // No SIGPIPE for a peer that has gone: its error comes back here.
        r = send(fd, node->buf + node->done, left, MSG_NOSIGNAL);
        if (r < 0 && errno == ENOTSOCK) {
            r = write(fd, node->buf + node->done, left);
        }
    }
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        core_log(queue->lg, CORE_LOG_ERR, "RAQ message send error socket %d %s", fd,
                 strerror(errno));
        return -1;
    }
    if (r >= 0 && static_cast<size_t>(r) == left) {
        queue_unlink(queue, node);
    } else if (r > 0) {
        node->done += static_cast<uint16_t>(r);
        queue->bytes -= static_cast<uint32_t>(r);
    }
    if (message_queue_top(queue) != nullptr && queue->t_write == nullptr) {
        queue->t_write = thread_add_write(queue->lg, message_queue_entry_get, queue, fd);
    }
    return 0;
}

// ---- The 14-byte record ----

int message_record14_encode(uint8_t **cursor, uint16_t *remaining,
                            const struct message_record14 *rec) {
    // Nothing is written into a room too small for the whole record.
    if (*remaining < MESSAGE_RECORD14_SIZE) {
        return MESSAGE_ERR_SHORT_BUFFER;
    }
    wire::Writer w(*cursor, *remaining);
    w.bytes(rec->field1, sizeof rec->field1);
    w.bytes(rec->field2, sizeof rec->field2);
    w.w(rec->value);
    return w.finish(cursor, remaining, MESSAGE_ERR_SHORT_BUFFER);
}

int message_record14_decode(uint8_t **cursor, uint16_t *remaining, struct message_record14 *rec) {
    wire::Reader r(*cursor, *remaining);
    message_record14 got;
    r.bytes(got.field1, sizeof got.field1);
    r.bytes(got.field2, sizeof got.field2);
    got.value = r.w();
    if (r.ok()) {
        *rec = got;
    }
    return r.finish(cursor, remaining, MESSAGE_ERR_SHORT_BUFFER);
}
