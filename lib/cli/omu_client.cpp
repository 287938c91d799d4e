// The management-module client. Only the real management module may speak
// the line, since each record says at which privilege its command runs: the
// socket's owner is checked before connecting and the peer's credentials
// after, and anything else is retried on the reconnect timer.
#include "lib/cli/omu_client.h"

#include <errno.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "lib/cli/host.h"
#include "lib/cli/omu_confses.h"
#include "lib/cli/omu_savecmd.h"
#include "lib/core/avl.h"
#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/core/wire.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_io.h"
#include "pal/pal_memory.h"
#include "pal/pal_socket.h"

namespace {

// Module whose client, when created with start_now zero, connects from a zero-second timer instead
// of inside omu_client_create.
constexpr int kModuleStartsLater = MODULE_ID_TRILL;

// omu_client_create sets the endpoint's owner to the client before it installs any callback, so
// each callback can recover its client here.
struct omu_client *client_of(struct message_endpoint *ep) {
    return static_cast<struct omu_client *>(ep->owner);
}

int reconnect_expire(struct thread *t) {
    auto *oc = static_cast<struct omu_client *>(THREAD_ARG(t));
    // The handle is cleared before retrying so that a failed start can arm a fresh timer through
    // arm_reconnect.
    oc->t_reconnect = nullptr;
    omu_client_start(oc);
    return 0;
}

void arm_reconnect(struct omu_client *oc, int seconds) {
    // At most one reconnect timer is pending; a request made while one is armed is ignored.
    if (!oc->t_reconnect) {
        oc->t_reconnect =
            thread_add_timer(oc->rec.lg, reconnect_expire, oc, static_cast<uint32_t>(seconds));
    }
}

void tx_clear(struct omu_client *oc) {
    // Queued bytes belong to the old socket, so they are dropped and the write task is cancelled
    // when a connection starts, ends, or the client is freed.
    oc->tx_len = 0;
    if (oc->t_write) {
        thread_cancel(oc->t_write);
        oc->t_write = nullptr;
    }
}

// Sends what the socket takes now; false when the connection failed.
bool tx_send(struct omu_client *oc) {
    uint32_t done = 0;
    // EINTR retries and EAGAIN stops with the rest kept; any other error, or a send of zero bytes,
    // reports failure.
    while (done < oc->tx_len) {
        ssize_t n =
            send(oc->rec.sock, oc->tx + done, oc->tx_len - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(n);
    }
    // The unsent tail moves to the front: with tx_len 100 and 60 sent, 40 bytes move to offset 0
    // and tx_len becomes 40.
    memmove(oc->tx, oc->tx + done, oc->tx_len - done);
    oc->tx_len -= done;
    return true;
}

int tx_write(struct thread *t);

void tx_arm(struct omu_client *oc) {
    // A write task is armed only when bytes remain, none is pending and a socket is open.
    if (oc->tx_len > 0 && !oc->t_write && oc->rec.sock >= 0) {
        oc->t_write = thread_add_write(oc->rec.lg, tx_write, oc, oc->rec.sock);
    }
}

int tx_write(struct thread *t) {
    auto *oc = static_cast<struct omu_client *>(THREAD_ARG(t));
    // The task has fired, so the handle is cleared first and tx_arm may arm a new one.
    oc->t_write = nullptr;
    if (!tx_send(oc)) {
        message_client_disconnect(oc->ep);
        return 0;
    }
    tx_arm(oc);
    return 0;
}

// Queues the record and sends what the socket takes now. -1 when the
// connection failed or the module has left more than the queue's bound
// unread: the caller drops the connection, which is then made again.
int write_record(struct omu_client *oc) {
    // The length is read only after the header has been encoded from the record's fields.
    line_header_encode(&oc->rec);
    uint32_t len = oc->rec.length;
    // With 262000 bytes queued, a 200-byte record makes 262200, which is past the 262144-byte
    // bound, so the record is refused.
    if (oc->rec.sock < 0 || oc->tx_len + len > OMU_REPLY_QUEUE_MAX) {
        return -1;
    }
    if (oc->tx_len + len > oc->tx_cap) {
        // Capacity doubles or grows to exactly what is needed, whichever is larger. A capacity of
        // 0 and a 120-byte record give 120. A capacity of 120 with 100 bytes queued and 50 more
        // give 240.
        uint32_t cap = oc->tx_cap * 2 > oc->tx_len + len ? oc->tx_cap * 2 : oc->tx_len + len;
        auto *grown = static_cast<uint8_t *>(pal_mem_realloc(MTYPE_OMU_CLIENT, oc->tx, cap));
        if (!grown) {
            return -1;
        }
        oc->tx = grown;
        oc->tx_cap = cap;
    }
    memcpy(oc->tx + oc->tx_len, oc->rec.buf, len);
    oc->tx_len += len;
    // A pending write task means the socket was last found full, so new bytes wait behind the
    // queued ones and order is kept.
    if (!oc->t_write && !tx_send(oc)) {
        return -1;
    }
    tx_arm(oc);
    return 0;
}

// "no ..." or "n ..." in any case, after leading white space.
bool is_negation(const char *text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') {
        text++;
    }
    if (tolower(static_cast<unsigned char>(text[0])) != 'n') {
        return false;
    }
    // "n " counts. "no " counts through the check below. A bare "no" with nothing after it, or a
    // word such as "none", does not.
    if (text[1] == ' ') {
        return true;
    }
    return tolower(static_cast<unsigned char>(text[1])) == 'o' && text[2] == ' ';
}

void make_privileged_current(struct omu_client *oc) {
    struct lib_globals *lg = oc->rec.lg;
    // Virtual router 0 becomes current in both the client and the library globals. This applies
    // whenever no received record's router is in force: at create, connect and disconnect.
    oc->vr_current = kva_vr_lookup_by_id(lg, 0);
    lg->vr_current = oc->vr_current;
}

int omu_client_connect(struct message_endpoint *ep, struct message_entry *, int fd) {
    struct omu_client *oc = client_of(ep);
    struct lib_globals *lg = oc->rec.lg;
    // The peer's credentials are checked and the socket is made non-blocking before anything is
    // sent. If either step fails, the endpoint stops and -1 is returned.
    if (pal_sock_check_peer(fd) != 0 || pal_sock_set_nonblocking(fd, 1) != 0) {
        message_client_stop(ep);
        return -1;
    }
    struct line_record *rec = &oc->rec;
    rec->sock = fd;
    rec->lg = lg;
    rec->pm = modbmap_id2bit(lg->module_id);
    rec->code = LINE_CODE_REGISTER;
    rec->text = nullptr;
    rec->pid = 0;
    rec->vr_id = 0;
    // A partial record left from an earlier connection is forgotten before reading starts.
    oc->rx_have = 0;
    tx_clear(oc);
    make_privileged_current(oc);
    if (write_record(oc) != 0) {
        message_client_stop(ep);
        return -1;
    }
    message_client_read_register(ep);
    // connected is set only after registration is queued, so configuration requests fail until
    // then.
    oc->connected = 1;
    return fd;
}

int omu_client_disconnect(struct message_endpoint *ep, struct message_entry *, int) {
    struct omu_client *oc = client_of(ep);
    struct lib_globals *lg = oc->rec.lg;
    message_client_stop(ep);
    tx_clear(oc);
    // All shell sessions are dropped with the connection they were tracked over.
    omu_confses_db_empty(oc->sessions);
    // The disconnect callback runs only for a connection that got as far as registering.
    if (oc->connected && oc->event_cb[OMU_EVENT_DISCONNECT]) {
        oc->event_cb[OMU_EVENT_DISCONNECT](lg);
    }
    oc->connected = 0;
    oc->rx_have = 0;
    oc->rec.vr_id = 0;
    oc->rec.pid = 0;
    oc->rec.sock = -1;
    make_privileged_current(oc);
    arm_reconnect(oc, oc->reconnect_interval);
    return 0;
}

// Receives what has arrived of the current record. 1 when it is whole, 0
// when more is to come, -1 when the connection must go.
int receive(struct omu_client *oc, int fd) {
    uint8_t *buf = oc->rec.buf;
    for (;;) {
        // A nonzero result means the buffer holds a whole record, or one that is invalid when
        // negative.
        int whole = line_record_get(buf, oc->rx_have);
        if (whole != 0) {
            // The first byte past the record's length gets a terminator, so the received text can
            // be used as a C string.
            return whole < 0 ? -1 : 1;
        }
        // Never past this record: its header first, then what its length
        // (checked by line_record_get) says.
        uint32_t want = oc->rx_have < LINE_HEADER_LEN ? LINE_HEADER_LEN
                                                      : wire::Reader(buf, LINE_HEADER_LEN).w();
        ssize_t n = recv(fd, buf + oc->rx_have, want - oc->rx_have, MSG_DONTWAIT);
        // A zero-byte read means the peer closed the stream.
        if (n == 0) {
            return -1;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // On EAGAIN, rx_have is kept and the next read event continues the same record.
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
        oc->rx_have += static_cast<uint32_t>(n);
    }
}

void handle_command(struct omu_client *oc) {
    struct line_record *rec = &oc->rec;
    auto pid = static_cast<int32_t>(rec->pid);
    auto vr_id = static_cast<int32_t>(rec->vr_id);
    // A negating command is refused while another shell has a session on the same router, and the
    // error names that shell's pid.
    if (is_negation(rec->text)) {
        int32_t other = omu_confses_check(oc->sessions, pid, vr_id);
        if (other != 0) {
            omu_client_set_error(
                oc, "%% OMUSH (pid:%d) in nested config mode - \"no ...\" commands are disabled\n",
                other);
            return;
        }
    }
    // omu_confses_get returns this shell's session, or creates an empty one for it.
    struct omu_confses *session = omu_confses_get(oc->sessions, pid, vr_id);
    if (!session) {
        omu_client_set_error(oc, "%% Cannot retrieve/install config session state\n");
        return;
    }
    // line_parser runs the command against the session; the outcome is left in rec->code, which is
    // checked below.
    line_parser(rec, session);
    int32_t other = 0;
    int rc = omu_confses_save(oc->sessions, session, &other);
    // A save failure is reported only if the command succeeded, so the parser's own error text is
    // not overwritten.
    if (rc != 0 && rec->code == LINE_CODE_SUCCESS) {
        if (rc == OMU_CONFSES_INTERFERING) {
            omu_client_set_error(oc, "%% Interfering with OMUSH session - pid:%d\n", other);
        } else {
            omu_client_set_error(oc, "%% Cannot save config session state\n");
        }
    }
}

int omu_client_read(struct message_endpoint *ep, struct message_entry *, int fd) {
    struct omu_client *oc = client_of(ep);
    struct lib_globals *lg = oc->rec.lg;
    struct line_record *rec = &oc->rec;
    int got = receive(oc, fd);
    // 0 waits for more bytes; -1 makes the caller drop the connection.
    if (got <= 0) {
        return got;
    }
    // rx_have is reset before handling, so the next record starts at the buffer's head on every
    // path below.
    oc->rx_have = 0;
    line_header_decode(rec);
    // The text ends inside the buffer, whatever the peer sent.
    rec->buf[rec->length] = '\0';
    // A record whose module bitmap lacks this module is answered by dropping the connection.
    if (!modbmap_check(rec->pm, modbmap_id2bit(lg->module_id))) {
        return -1;
    }
    struct kva_vr *vr = kva_vr_lookup_by_id(lg, rec->vr_id);
    rec->vr = vr;
    oc->vr_current = vr;
    lg->vr_current = vr;
    // For an unknown router, the shell's session is dropped and a success reply is sent without
    // running anything.
    if (!vr) {
        omu_confses_del(oc->sessions, static_cast<int32_t>(rec->pid));
        rec->code = LINE_CODE_SUCCESS;
        return omu_client_send_reply(oc);
    }
    switch (rec->code) {
        case LINE_CODE_COMMAND:
        case LINE_CODE_COMMAND_2:
            handle_command(oc);
            break;
        // Configuration end marks the host, drops the session and runs the callback, and sends no
        // reply; session end likewise sends no reply.
        case LINE_CODE_CONFIG_END:
            if (vr->host) {
                vr->host->flags |= HOST_FLAG_CONFIG_RECEIVED;
            }
            omu_confses_del(oc->sessions, static_cast<int32_t>(rec->pid));
            if (oc->event_cb[OMU_EVENT_CONFIG_END]) {
                oc->event_cb[OMU_EVENT_CONFIG_END](lg);
            }
            return 0;
        case LINE_CODE_SESSION_END:
            omu_confses_del(oc->sessions, static_cast<int32_t>(rec->pid));
            return 0;
        default:
            omu_client_set_error(oc, "%% Invalid input\n");
            break;
    }
    // Commands and unknown codes reach here with rec->code and the text already set for the reply.
    return omu_client_send_reply(oc);
}

int first_start(struct thread *t) {
    auto *oc = static_cast<struct omu_client *>(THREAD_ARG(t));
    // The zero-second timer is held in t_reconnect so that omu_client_delete can cancel it.
    oc->t_reconnect = nullptr;
    omu_client_start(oc);
    return 0;
}

}  // namespace

extern "C" {

int omu_client_start(struct omu_client *oc) {
    // A socket at the path that is not the module's own is never spoken to.
    if (oc->ep->fd < 0 && pal_sock_check(OMU_LINE_PATH) != 0) {
        arm_reconnect(oc, oc->reconnect_interval);
        return -1;
    }
    // Any failure retries after reconnect_interval seconds, which is OMU_RECONNECT_INTERVAL unless
    // changed.
    if (message_client_start(oc->ep) < 0) {
        arm_reconnect(oc, oc->reconnect_interval);
        return -1;
    }
    return 0;
}

int omu_client_create(struct lib_globals *lg, int start_now) {
    auto *oc = static_cast<struct omu_client *>(
        pal_mem_calloc(MTYPE_OMU_CLIENT, sizeof(struct omu_client)));
    if (!oc) {
        return -1;
    }
    oc->rec.lg = lg;
    oc->rec.sock = -1;
    oc->ep = message_client_create(lg, MESSAGE_READ_PLAIN);
    // lg->omu_client is not yet set, so this failure path frees the endpoint and the client by
    // hand.
    if (!oc->ep || !message_client_set_style_domain(oc->ep, OMU_LINE_PATH)) {
        if (oc->ep) {
            message_client_delete(oc->ep);
        }
        pal_mem_free(MTYPE_OMU_CLIENT, oc);
        return -1;
    }
    oc->ep->owner = oc;
    message_client_set_callback(oc->ep, MESSAGE_CALLBACK_CONNECT, omu_client_connect);
    message_client_set_callback(oc->ep, MESSAGE_CALLBACK_DISCONNECT, omu_client_disconnect);
    message_client_set_callback(oc->ep, MESSAGE_CALLBACK_READ, omu_client_read);
    // From here lg->omu_client is set, which lets the failure below free everything through
    // omu_client_delete.
    lg->omu_client = oc;
    oc->reconnect_interval = OMU_RECONNECT_INTERVAL;
    oc->sessions = omu_confses_db_init();
    if (!oc->sessions || avl_create(&oc->save_cmds, 0, omu_cli_cmd_idx_cmp) != 0) {
        omu_client_delete(lg);
        return -1;
    }
    make_privileged_current(oc);
    // Only that module with start_now zero defers its start; every other case starts at once.
    if (lg->module_id == kModuleStartsLater && !start_now) {
        oc->t_reconnect = thread_add_timer(lg, first_start, oc, 0);
    } else {
        omu_client_start(oc);
    }
    return 0;
}

int omu_client_delete(struct lib_globals *lg) {
    struct omu_client *oc = lg->omu_client;
    if (!oc) {
        return -1;
    }
    // Teardown cancels the timer and the write task before freeing the buffer, the endpoint, the
    // sessions and the saved-command tree. It returns -1 when there is no client.
    if (oc->t_reconnect) {
        thread_cancel(oc->t_reconnect);
        oc->t_reconnect = nullptr;
    }
    tx_clear(oc);
    pal_mem_free(MTYPE_OMU_CLIENT, oc->tx);
    if (oc->ep) {
        message_client_delete(oc->ep);
    }
    omu_confses_db_delete(oc->sessions);
    if (oc->save_cmds) {
        avl_tree_free(&oc->save_cmds, omu_save_cmd_ctx_free);
    }
    pal_mem_free(MTYPE_OMU_CLIENT, oc);
    lg->omu_client = nullptr;
    return 0;
}

int omu_client_send_config_request(struct kva_vr *vr) {
    if (!vr || !vr->lg || !vr->lg->omu_client) {
        return -1;
    }
    struct omu_client *oc = vr->lg->omu_client;
    // A request is sent only on a connection that has registered. A write failure drops the
    // connection.
    if (!oc->connected) {
        return -1;
    }
    oc->rec.code = LINE_CODE_CONFIG_REQUEST;
    oc->rec.text = nullptr;
    oc->rec.vr_id = vr->id;
    if (write_record(oc) != 0) {
        message_client_disconnect(oc->ep);
        return -1;
    }
    return 0;
}

int omu_client_register_event_ntf_cb(struct lib_globals *lg, int index, omu_event_fn cb) {
    // The index must be below OMU_EVENT_MAX, and a later registration replaces an earlier one.
    if (index < 0 || index >= OMU_EVENT_MAX || !cb || !lg->omu_client) {
        return -1;
    }
    lg->omu_client->event_cb[index] = cb;
    return 0;
}

// The parenthesized name keeps the C++ checking macro from applying here. The code becomes an
// error, and the formatter's result is returned.
int(omu_client_set_error)(struct omu_client *oc, const char *format, ...) {
    oc->rec.code = LINE_CODE_ERROR;
    va_list ap;
    va_start(ap, format);
    int n = line_text_vformat(&oc->rec, format, ap);
    va_end(ap);
    return n;
}

int omu_client_send_reply(struct omu_client *oc) {
    // The reply is the client's record as it stands.
    return write_record(oc);
}

}  // extern "C"
