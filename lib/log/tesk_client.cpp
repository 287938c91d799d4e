/*
 * Connects every module except MODULE_ID_TESK to the collector socket and sends its log records
 * there as whole records. tesk_client_create builds one client per lib_globals, hooks the connect,
 * read and disconnect callbacks onto a message endpoint and starts it. A failed start or a
 * disconnect arms a timer that calls tesk_client_start again after reconnect_interval. Records go
 * out through send_bytes, which never waits long: a full socket drops the record and counts it,
 * and a half-sent record closes the connection. The first record that goes through after drops
 * writes a warning with their count to the local outputs.
 */
#include "lib/log/tesk_client.h"

#include <poll.h>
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
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog_types.h"
#include "pal/pal_memory.h"
#include "pal/pal_socket.h"

// The record is sent as the raw bytes of this struct, so its size must match the wire header
// exactly.
static_assert(sizeof(tesk_msg_hdr) == TESK_MSG_HDR_SIZE, "the collector header is 24 bytes");

namespace {

// Whatever the collector writes back is read in chunks of this size and thrown away.
constexpr size_t kReadDiscard = 256;
// A record the socket took only in part must still be finished, or the
// collector loses the framing; this long at most, then the link goes.
constexpr int kFinishWaitMs = 50;
// MSG_DONTWAIT keeps a logging call from stalling on a full socket; MSG_NOSIGNAL makes a closed
// peer an EPIPE error instead of a SIGPIPE.
constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;

tesk_client *client_of(lib_globals *lg) {
    return lg != nullptr ? lg->tesk_client : nullptr;
}

// Records from MODULE_ID_TESK never go to the collector: create refuses it, and send and delete
// return 0 for it.
bool is_tesk(lib_globals *lg) {
    return lg != nullptr && lg->module_id == MODULE_ID_TESK;
}

// kNone leaves the stream on a record boundary, so the next record can follow cleanly; kBroken
// means the boundary is lost.
enum class Sent { kAll, kNone, kBroken };

// Sends without blocking: all of it, none of it (the socket is full), or a
// part that could not be finished in time (the stream is unusable).
Sent send_record(int fd, const uint8_t *buf, size_t len) {
    ssize_t n = send(fd, buf, len, kSendFlags);
    if (n == static_cast<ssize_t>(len)) {
        return Sent::kAll;
    }
    // A retryable error with nothing sent only drops this record; any other error counts as a
    // broken link.
    if (n < 0) {
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Sent::kNone
                                                                           : Sent::kBroken;
    }
    // A partial write: the rest must go within one shared 50 ms budget, timed on the monotonic
    // clock so wall-clock jumps neither stretch nor cut it.
    size_t done = static_cast<size_t>(n);
    struct timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (done < len) {
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Elapsed milliseconds, e.g. start 10.990 s and now 11.020 s give 1000 + (20 - 990) = 30
        // ms.
        long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        struct pollfd p {
            fd, POLLOUT, 0
        };
        // poll waits only for what is left of the budget: with 30 ms spent, at most 20 ms. A
        // timeout (0) or a poll error (-1) gives up.
        if (spent >= kFinishWaitMs || poll(&p, 1, static_cast<int>(kFinishWaitMs - spent)) <= 0) {
            return Sent::kBroken;
        }
        n = send(fd, buf + done, len - done, kSendFlags);
        // Retryable errors and a zero-byte send add nothing and go back to poll.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return Sent::kBroken;
        }
        if (n > 0) {
            done += static_cast<size_t>(n);
        }
    }
    return Sent::kAll;
}

void report_dropped(tesk_client *client) {
    lib_globals *lg = client->lg;
    // The count is reset first, so the warning is written once per run of drops and later drops
    // start a new total.
    uint32_t n = client->dropped;
    client->dropped = 0;
    // The warning goes straight to pal_log_output rather than through zlog_output, so it is never
    // itself sent to the collector. Without a handle the count is simply lost.
    zlog_handle *zl = lg->zlog != nullptr ? lg->zlog : lg->zlog_default;
    if (zl == nullptr) {
        return;
    }
    char text[128];
    zsnprintf(text, sizeof text, ": %u log records were dropped: the collector was not taking them",
              n);
    pal_log_output(lg, zl, zlog_get_priority_str(ZLOG_WARN), modname_strl(lg->module_id), text);
}

int add_reconnect_timer(tesk_client *client) {
    client->reconnect_timer =
        thread_add_timer(client->lg, tesk_client_reconnect_cb, client, client->reconnect_interval);
    return client->reconnect_timer != nullptr ? 0 : -1;
}

// One whole record to the collector, or none: a socket that is full drops
// it, one that took only part of it is given up.
int send_bytes(tesk_client *client, const uint8_t *buf, size_t len) {
    // A client with no open socket returns -1 without counting a drop, unlike a full socket.
    if (client == nullptr || client->ep == nullptr || client->ep->fd < 0) {
        return -1;
    }
    switch (send_record(client->ep->fd, buf, len)) {
        case Sent::kAll:
            return 0;
        case Sent::kNone:
            client->dropped++;
            return -1;
        case Sent::kBroken:
            client->dropped++;
            // Once part of a record has gone, the collector is left mid-record, so the connection
            // is closed.
            message_client_disconnect(client->ep);
            return -1;
    }
    return -1;
}

}  // namespace

extern "C" {

// A second call for the same lg returns the existing client, so every handle opened on lg shares
// one. The block comes zeroed, so reconnect_timer and dropped start at zero.
struct tesk_client *tesk_client_create(struct lib_globals *lg) {
    if (lg == nullptr || is_tesk(lg)) {
        return nullptr;
    }
    if (lg->tesk_client != nullptr) {
        return lg->tesk_client;
    }
    auto *client = static_cast<tesk_client *>(mfh_calloc(MTYPE_TESK_CLIENT, sizeof(tesk_client)));
    client->lg = lg;
    client->ep = message_client_create(lg, MESSAGE_READ_PLAIN);
    message_client_set_style_domain(client->ep, TESK_SERVER_PATH);
    message_client_set_callback(client->ep, MESSAGE_CALLBACK_CONNECT, tesk_client_connect_cb);
    message_client_set_callback(client->ep, MESSAGE_CALLBACK_DISCONNECT, tesk_client_disconnect_cb);
    message_client_set_callback(client->ep, MESSAGE_CALLBACK_READ, tesk_client_read_cb);
    // Lets the disconnect callback find the client from its endpoint.
    client->ep->owner = client;
    // Both this pointer and reconnect_interval must be set before tesk_client_start: a connection
    // that comes up at once sends its register record through client_of(lg), and a failed start
    // arms a timer with reconnect_interval.
    lg->tesk_client = client;
    client->reconnect_interval = TESK_CLIENT_RECONNECT_INTERVAL;
    tesk_client_start(client);
    return client;
}

// A connected socket needs no timer; otherwise one is armed only when none is pending, so repeated
// failures never stack timers.
int tesk_client_start(struct tesk_client *client) {
    message_client_start(client->ep);
    if (client->ep->fd >= 0) {
        return 0;
    }
    if (client->reconnect_timer == nullptr) {
        return add_reconnect_timer(client);
    }
    return 0;
}

int tesk_client_reconnect_cb(struct thread *task) {
    // The timer has fired, so its handle is cleared before tesk_client_start may arm a new one.
    auto *client = static_cast<tesk_client *>(THREAD_ARG(task));
    client->reconnect_timer = nullptr;
    return tesk_client_start(client);
}

int tesk_client_reconnect_start(struct tesk_client *client) {
    // Restarts the wait from now, replacing any pending timer.
    if (client->reconnect_timer != nullptr) {
        thread_cancel(client->reconnect_timer);
        client->reconnect_timer = nullptr;
    }
    return add_reconnect_timer(client);
}

int tesk_client_connect_cb(struct message_endpoint *ep, struct message_entry *, int fd) {
    // The path is in /tmp, where anyone may bind: our records go only to a
    // collector run by root or by our own user.
    if (pal_sock_check_peer(fd) != 0) {
        // A refused peer stops the client here without arming a reconnect.
        message_client_stop(ep);
        return -1;
    }
    message_client_read_register(ep);
    // The register record goes out before any data record on this connection.
    tesk_client_send_ctrl_msg(ep->lg);
    return 0;
}

int tesk_client_read_cb(struct message_endpoint *, struct message_entry *, int fd) {
    char buf[kReadDiscard];
    // Reading keeps the collector's writes from filling the receive buffer: retryable errors
    // return 0, a byte count is returned as is, and end of stream or a hard error gives -1.
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    return n > 0 ? static_cast<int>(n) : -1;
}

int tesk_client_disconnect_cb(struct message_endpoint *ep, struct message_entry *, int) {
    if (ep == nullptr || ep->owner == nullptr) {
        return -1;
    }
    auto *client = static_cast<tesk_client *>(ep->owner);
    // The pending timer goes first, so only one reconnect is ever waiting.
    if (client->reconnect_timer != nullptr) {
        thread_cancel(client->reconnect_timer);
        client->reconnect_timer = nullptr;
    }
    message_client_stop(ep);
    add_reconnect_timer(client);
    return 0;
}

int tesk_client_send_message(struct tesk_client *client, struct tesk_msg_hdr *record) {
    // Precondition: the text follows the header in the same buffer. A length of 1000 sends 1024
    // bytes.
    size_t len = (record->length + TESK_MSG_HDR_SIZE) & 0xffffu;
    return send_bytes(client, reinterpret_cast<const uint8_t *>(record), len);
}

int tesk_client_send_data_msg(struct lib_globals *lg, int priority, const char *text,
                              uint32_t length) {
    if (is_tesk(lg)) {
        return 0;
    }
    // The header needs the current VR's id.
    if (lg == nullptr || lg->vr_current == nullptr) {
        return -1;
    }
    tesk_client *client = client_of(lg);
    if (client == nullptr) {
        // No client, never created or already deleted, is not an error.
        return 0;
    }
    // Capped before it is narrowed: a long text is cut, never wrapped.
    uint32_t len = length > TESK_MSG_TEXT_MAX ? TESK_MSG_TEXT_MAX : length;
    tesk_msg_hdr hdr{};
    hdr.vr_id = lg->vr_current->id;
    hdr.type = TESK_MSG_TYPE_DATA;
    hdr.module = static_cast<uint32_t>(lg->module_id);
    hdr.pid = static_cast<uint32_t>(getpid());
    hdr.priority = static_cast<int8_t>(priority);
    // The cap above keeps this narrowing exact: a length of 5000 becomes 1023, a 1047-byte record.
    hdr.length = static_cast<uint16_t>(len);
    // Big enough for the largest record; compose copies the text up to its first zero byte and
    // pads the rest with zeros.
    uint8_t rec[TESK_MSG_HDR_SIZE + TESK_MSG_TEXT_MAX];
    int n = tesk_msg_compose(rec, sizeof rec, &hdr, text);
    // The drop warning waits for a record that went through, so a stalled collector does not cause
    // one warning per record. A dropped record still returns 0.
    if (n > 0 && send_bytes(client, rec, static_cast<size_t>(n)) == 0 && client->dropped > 0) {
        report_dropped(client);
    }
    return 0;
}

int tesk_client_send_ctrl_msg(struct lib_globals *lg) {
    // Header only: no VR and no text.
    tesk_msg_hdr hdr{};
    hdr.vr_id = 0;
    hdr.type = TESK_MSG_TYPE_REGISTER;
    hdr.module = static_cast<uint32_t>(lg->module_id);
    hdr.pid = static_cast<uint32_t>(getpid());
    hdr.priority = 0;
    hdr.length = 0;
    uint8_t rec[TESK_MSG_HDR_SIZE];
    int n = tesk_msg_compose(rec, sizeof rec, &hdr, nullptr);
    if (n > 0) {
        // Whether it went out is not reported; the call always returns 0.
        send_bytes(client_of(lg), rec, static_cast<size_t>(n));
    }
    return 0;
}

int tesk_client_delete(struct lib_globals *lg) {
    if (is_tesk(lg)) {
        return 0;
    }
    tesk_client *client = client_of(lg);
    if (client == nullptr) {
        return -1;
    }
    // The timer is cancelled before the client is freed, so its callback never runs on freed
    // memory; clearing lg->tesk_client lets a later create build a new one.
    if (client->reconnect_timer != nullptr) {
        thread_cancel(client->reconnect_timer);
        client->reconnect_timer = nullptr;
    }
    message_client_delete(client->ep);
    pal_mem_free(MTYPE_TESK_CLIENT, client);
    lg->tesk_client = nullptr;
    return 0;
}

}  // extern "C"
