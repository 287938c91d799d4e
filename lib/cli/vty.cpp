// Terminal server: the listener, sessions and their login dialogue, command
// execution, output with paging, time-outs, virtual-router life and monitor
// lines. Sockets are non-blocking: output waits in the session's buffers and
// leaves as fast as the peer takes it.
#include "lib/cli/vty.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/host.h"
#include "lib/cli/host_cli.h"
#include "lib/cli/vty_input.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/sockunion.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_time.h"

namespace {

constexpr uint32_t kSlots = 8;
constexpr int kAcceptPauseSec = 1;
// A closing session whose peer does not take its last output is given up
// after this long.
constexpr int kLingerSec = 5;
// Input a closing socket may still hold is read away, at most this much,
// so that the close sends the peer an orderly end and not a reset.
constexpr int kDrainReads = 16;

constexpr uint8_t kWillEcho[] = {VTY_IAC, VTY_WILL, VTY_TELOPT_ECHO};
constexpr uint8_t kWillSga[] = {VTY_IAC, VTY_WILL, VTY_TELOPT_SGA};
constexpr uint8_t kDontLinemode[] = {VTY_IAC, VTY_DONT, VTY_TELOPT_LINEMODE};
constexpr uint8_t kDoNaws[] = {VTY_IAC, VTY_DO, VTY_TELOPT_NAWS};

constexpr const char kWebOnly[] = "%% No such command (only used for Web Management Interface).\n";

vty_hooks g_hooks{};

// Refusals by an access class that names no list are logged at most this
// often; the lines between are counted into the next.
constexpr int64_t kRefusalLogMs = 1000;

// Contexts whose server listens: address removals reach their sessions.
constexpr int kStartedMax = 16;
lib_globals *g_started[kStartedMax];

struct AcceptPause {
    vty_server *server;
    int fd;
};

// Keeps a session alive while one of its own callbacks runs: a close asked
// for meanwhile happens when the outermost one returns.
void close_now(vty *v);
void finish(vty *v);

class Busy {
  public:
    explicit Busy(vty *v) : v_(v) { v_->busy++; }
    ~Busy() {
        if (--v_->busy == 0 && v_->closing) {
            v_->closing = 0;
            finish(v_);
        }
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

  private:
    vty *v_;
};

host *host_of(vty *v) {
    return v->ctx.vr != nullptr ? v->ctx.vr->host : nullptr;
}

bool in_login(const vty *v) {
    return v->ctx.mode == CLI_MODE_LOGIN || v->ctx.mode == CLI_MODE_AUTH;
}

bool is_pvr(const kva_vr *vr) {
    return vr == nullptr || vr->id == 0;
}

uint8_t admin_privilege(const kva_vr *vr) {
    return is_pvr(vr) ? CLI_PRIV_PVR_ADMIN : CLI_PRIV_VR_ADMIN;
}

bool has_line_password(const host *h) {
    return h != nullptr && (h->password != nullptr || h->password_encrypt != nullptr);
}

bool has_enable_password(const host *h) {
    return h != nullptr && (h->enable != nullptr || h->enable_encrypt != nullptr);
}

bool has_users(const host *h) {
    return h != nullptr && h->users != nullptr && h->users->count > 0;
}

bool is_loopback(const prefix *p) {
    return vty_loopback(p) != 0;
}

int64_t now_ms() {
    pal_timeval tv{};
    pal_time_tzcurrent(&tv, nullptr);
    return static_cast<int64_t>(tv.sec) * 1000 + tv.usec / 1000;
}

void cancel(thread **t) {
    if (*t != nullptr) {
        thread_cancel(*t);
        *t = nullptr;
    }
}

uint32_t backlog(const vty *v) {
    return (v->obuf != nullptr ? v->obuf->total : 0) + (v->wbuf != nullptr ? v->wbuf->total : 0);
}

void raw_out(vty *v, const uint8_t *bytes, size_t n) {
    buffer_write(v->obuf, bytes, n);
}

// Sends what the socket takes now; false when the peer is gone.
bool push(vty *v) {
    if (v->fd < 0 || buffer_empty(v->wbuf)) {
        return true;
    }
    return buffer_write_some(v->wbuf, v->fd) >= 0;
}

// Whether the terminal is shown its output a page at a time.
bool paging(const vty *v) {
    int height = v->lines < 0 ? v->height : v->lines;
    return height != 0;
}

// While a command writes, what waits for its terminal stays under the
// bound: an unpaged terminal is first handed what it takes now; past the
// bound the rest of the command's output is dropped, and the session says
// so when the command ends (note_cut).
bool room_for(vty *v, size_t len) {
    if (!v->running) {
        return true;
    }
    if (v->out_cut) {
        return false;
    }
    uint64_t max = vty_limits_get()->output_max;
    if (backlog(v) + len <= max) {
        return true;
    }
    if (!paging(v) && v->fd >= 0) {
        buffer_page page{};
        buffer_move_window(&page, v->obuf, v->wbuf, 0, 0, 0, 1);
        push(v);
        vty_event(v->lg, VTY_WRITE, v->fd, v);
    }
    if (backlog(v) + len <= max) {
        return true;
    }
    v->out_cut = 1;
    return false;
}

void note_cut(vty *v) {
    if (v->out_cut) {
        v->out_cut = 0;
        vty_out(v, VTY_TEXT_OUTPUT_CUT);
    }
}

void clear_line(vty *v) {
    if (v->line != nullptr) {
        std::memset(v->line, 0, static_cast<size_t>(v->line_size));
    }
    v->cursor = 0;
    v->length = 0;
}

void drop_login_user(vty *v) {
    if (v->ctx.index != nullptr && in_login(v)) {
        pal_mem_free(MTYPE_VTY, v->ctx.index);
    }
    v->ctx.index = nullptr;
}

void close_now(vty *v) {
    cancel(&v->read_thread);
    cancel(&v->write_thread);
    cancel(&v->timeout_thread);
    cancel(&v->login_thread);
    cancel(&v->delay_thread);
    if (v->ctx.cont != nullptr) {
        // A continuation still writing is told to stop, and lets go of
        // what it holds.
        v->ctx.status = CLI_STATUS_CLOSE;
        v->ctx.cont(&v->ctx);
        v->ctx.cont = nullptr;
    }
    if (v->fd >= 0) {
        // What is still queued goes now, as far as the socket takes it.
        if (v->wbuf != nullptr) {
            buffer_flush_all(v->wbuf, v->fd);
        }
        if (v->obuf != nullptr && (v->wbuf == nullptr || buffer_empty(v->wbuf))) {
            buffer_flush_all(v->obuf, v->fd);
        }
        shutdown(v->fd, SHUT_WR);
        char sink[1024];
        for (int i = 0; i < kDrainReads && recv(v->fd, sink, sizeof sink, MSG_DONTWAIT) > 0; i++) {
        }
    }
    drop_login_user(v);
    if (v->held != nullptr) {
        std::memset(v->held, 0, std::strlen(v->held));
        pal_mem_free(MTYPE_VTY, v->held);
    }
    pal_mem_free(MTYPE_VTY, v->pending);
    buffer_free(v->obuf);
    buffer_free(v->sb_buf);
    buffer_free(v->wbuf);
    for (char *&entry : v->history) {
        pal_mem_free(MTYPE_VTY_HIST, entry);
        entry = nullptr;
    }
    if (v->server != nullptr && v->fd >= 0 &&
        vector_lookup_index(v->server->vtys, static_cast<uint32_t>(v->fd)) == v) {
        vector_unset(v->server->vtys, static_cast<uint32_t>(v->fd));
    }
    if (v->fd >= 0) {
        close(v->fd);
    }
    prefix_free(v->local_addr);
    prefix_free(v->peer_addr);
    pal_mem_free(MTYPE_VTY, v->line);
    vty_config_unlock(v);
    pal_mem_free(MTYPE_VTY, v);
}

// Ends a session with a last text: what was queued and not yet sent is
// dropped, the text goes first.
void close_with(vty *v, const char *text) {
    buffer_reset(v->obuf);
    vty_out(v, "%s", text);
    v->ctx.status = CLI_STATUS_CLOSE;
    vty_close(v);
}

int linger_cb(thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->timeout_thread = nullptr;
    close_now(v);
    return 0;
}

// A session that ends still sends what it has queued, unpaged, as far as
// the peer takes it within a short while; then it is freed.
void finish(vty *v) {
    if (v->fd >= 0 && !v->lingering && v->lg != nullptr && v->lg->master != nullptr) {
        buffer_page page{};
        buffer_move_window(&page, v->obuf, v->wbuf, 0, 0, 0, 1);
        if (push(v) && !buffer_empty(v->wbuf)) {
            v->lingering = 1;
            v->ctx.status = CLI_STATUS_CLOSE;
            cancel(&v->read_thread);
            cancel(&v->timeout_thread);
            cancel(&v->login_thread);
            cancel(&v->delay_thread);
            v->timeout_thread = thread_add_timer(v->lg, linger_cb, v, kLingerSec);
            if (v->write_thread == nullptr) {
                v->write_thread = thread_add_write(v->lg, vty_flush_cb, v, v->fd);
            }
            return;
        }
    }
    close_now(v);
}

// The pause after a failed password is over: the prompt comes back and
// input is read again.
int delay_cb(thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->delay_thread = nullptr;
    Busy busy(v);
    vty_prompt(v);
    vty_event(v->lg, VTY_WRITE, v->fd, v);
    vty_event(v->lg, VTY_READ, v->fd, v);
    return 0;
}

// The read task: the input layer does the work; the session outlives it
// even when a command closes it.
int read_task_cb(thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->read_thread = nullptr;
    Busy busy(v);
    if (v->closing) {
        return 0;
    }
    return vty_read_cb(t);
}

// Input waits while the timer runs; the timer's callback goes on.
void pause_for(vty *v, int64_t ms, thread_func then) {
    if (v->fd < 0 || v->lg == nullptr || v->lg->master == nullptr) {
        return;
    }
    cancel(&v->read_thread);
    cancel(&v->delay_thread);
    v->delay_thread = thread_add_timer_timeval(v->lg, then, v, static_cast<int32_t>(ms / 1000),
                                               static_cast<int32_t>(ms % 1000) * 1000);
}

// After a failed password the session waits as long as its source must.
void start_delay(vty *v) {
    pause_for(v, vty_login_failed(v->server, v->peer_addr), delay_cb);
}

void logged_in(vty *v, uint8_t privilege) {
    v->logged_in = 1;
    v->fail_count = 0;
    drop_login_user(v);
    v->unknown_user = 0;
    v->ctx.mode = CLI_MODE_EXEC;
    v->ctx.privilege = privilege;
    cancel(&v->login_thread);
}

// A user name, then that user's password ("login local").
void local_login(vty *v, const char *text) {
    host *h = host_of(v);
    if (v->ctx.mode == CLI_MODE_LOGIN) {
        drop_login_user(v);
        host_user *user = host_user_lookup(h, text);
        v->unknown_user = user == nullptr ? 1 : 0;
        // The name, not the record: the user may be removed meanwhile.
        v->ctx.index = user != nullptr ? mfh_strdup(MTYPE_VTY, text) : nullptr;
        v->ctx.mode = CLI_MODE_AUTH;
        return;
    }
    host_user *user =
        v->ctx.index != nullptr ? host_user_lookup(h, static_cast<char *>(v->ctx.index)) : nullptr;
    if (user != nullptr && host_password_check(user->password, user->password_encrypt, text)) {
        logged_in(v, CLI_PRIV_USER);
        return;
    }
    drop_login_user(v);
    v->unknown_user = 0;
    v->fail_count++;
    v->ctx.mode = CLI_MODE_LOGIN;
    if (v->fail_count >= 3) {
        vty_out(v, VTY_TEXT_BAD_PASSWORDS);
        v->ctx.status = CLI_STATUS_CLOSE;
        return;
    }
    start_delay(v);
}

// A line of the login dialogue: a user name, or a password for the line,
// a local user or "enable".
int judge(vty *v, const char *text) {
    int mode = v->ctx.mode;
    if (mode == CLI_MODE_AUTH_ENABLE ||
        (mode == CLI_MODE_AUTH && v->ctx.index == nullptr && !v->unknown_user)) {
        return vty_auth(v, text);
    }
    local_login(v, text);
    return 0;
}

void prompt_after_line(vty *v) {
    int status = v->ctx.status;
    if (status != CLI_STATUS_CLOSE && status != CLI_STATUS_MORE_START &&
        status != CLI_STATUS_MORE_CONT && v->delay_thread == nullptr && !v->closing) {
        vty_prompt(v);
    }
}

// A password held while its source paused is judged now, unless another
// failure from the source moved the pause on meanwhile.
int judge_cb(thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->delay_thread = nullptr;
    Busy busy(v);
    int64_t wait = vty_login_wait_ms(v->server, v->peer_addr);
    if (wait > 0) {
        pause_for(v, wait, judge_cb);
        return 0;
    }
    char *text = v->held;
    v->held = nullptr;
    judge(v, text != nullptr ? text : "");
    if (text != nullptr) {
        std::memset(text, 0, std::strlen(text));
        pal_mem_free(MTYPE_VTY, text);
    }
    prompt_after_line(v);
    if (v->ctx.status == CLI_STATUS_CLOSE) {
        vty_close(v);
        return 0;
    }
    vty_event(v->lg, VTY_WRITE, v->fd, v);
    vty_event(v->lg, VTY_READ, v->fd, v);
    return 0;
}

// Where the session starts: -1 refuses it.
int starting_mode(vty *v, host *h) {
    bool login = h != nullptr && (h->flags & HOST_FLAG_LOGIN) != 0;
    bool local = h != nullptr && (h->flags & HOST_FLAG_LOGIN_LOCAL) != 0;
    if (!login && !local && !is_loopback(v->peer_addr)) {
        // Nobody reaches a command line from another machine without
        // credentials: the line password or the local users stand in for
        // the missing login setting, and without either the peer is refused.
        if (has_line_password(h)) {
            login = true;
        } else if (has_users(h)) {
            local = true;
        } else {
            return -1;
        }
    }
    if (login) {
        return has_line_password(h) ? CLI_MODE_AUTH : -1;
    }
    if (local) {
        return CLI_MODE_LOGIN;
    }
    return CLI_MODE_EXEC;
}

int accept_resume_cb(thread *t) {
    auto *pause = static_cast<AcceptPause *>(THREAD_ARG(t));
    vty_server *server = pause->server;
    int fd = pause->fd;
    pal_mem_free(MTYPE_VTY_SERVER, pause);
    vector_unset(server->listeners, static_cast<uint32_t>(fd));
    vty_event(THREAD_LG(t), VTY_SERV, fd, reinterpret_cast<vty *>(server));
    return 0;
}

prefix *socket_prefix(int fd, bool local) {
    sockunion su{};
    socklen_t len = sizeof su;
    int r = local ? getsockname(fd, &su.sa, &len) : getpeername(fd, &su.sa, &len);
    return r == 0 ? sockunion2hostprefix(&su) : nullptr;
}

// A refusal by an access class that names no list, in the log with the
// name: the operator sees why nobody gets in.
void log_missing_list(lib_globals *lg, int afi, const char *name, const prefix *peer) {
    static int64_t last_ms = INT64_MIN;
    static uint32_t unlogged = 0;
    int64_t now = now_ms();
    if (last_ms != INT64_MIN && now - last_ms < kRefusalLogMs) {
        unlogged++;
        return;
    }
    last_ms = now;
    char from[INET6_ADDRSTRLEN];
    if (peer->family == AF_INET) {
        zsnprintf(from, sizeof from, "%r", static_cast<const void *>(&peer->u.prefix4));
    } else {
        zsnprintf(from, sizeof from, "%R", static_cast<const void *>(&peer->u.prefix6));
    }
    const char *kind = afi == AFI_IP6 ? "ipv6 " : "";
    if (unlogged > 0) {
        zlog_warn(lg, "vty: %saccess-class %s names no access list: refused %s (and %u before)",
                  kind, name, from, unlogged);
    } else {
        zlog_warn(lg, "vty: %saccess-class %s names no access list: refused %s", kind, name, from);
    }
    unlogged = 0;
}

// The access class of the peer's family: no name lets everybody in; a name
// admits only what the list permits (no matching entry denies). A name of
// no list (a typo, or a list not made yet) refuses other machines but lets
// this one in, so that an operator can still mend it.
bool access_admits(lib_globals *lg, kva_vr *vr, const prefix *peer) {
    host *h = vr != nullptr ? vr->host : nullptr;
    if (h == nullptr || peer == nullptr) {
        return true;
    }
    int afi;
    const char *name;
    if (peer->family == AF_INET) {
        afi = AFI_IP;
        name = h->aclass_ipv4;
    } else if (peer->family == AF_INET6) {
        afi = AFI_IP6;
        name = h->aclass_ipv6;
    } else {
        return true;
    }
    if (name == nullptr) {
        return true;
    }
    int r = g_hooks.access_class_admits != nullptr
                ? g_hooks.access_class_admits(vr, afi, name, peer)
                : -1;
    if (r >= 0) {
        return r == 1;
    }
    if (is_loopback(peer)) {
        return true;
    }
    log_missing_list(lg, afi, name, peer);
    return false;
}

void caret(vty *v, int offset) {
    host *h = host_of(v);
    int width = static_cast<int>(std::strlen(host_prompt(h, &v->ctx))) + offset;
    for (int i = 0; i < width; i++) {
        buffer_putc(v->obuf, ' ');
    }
    vty_out(v, "^\n%% Invalid input detected at '^' marker.\n\n");
}

// The virtual router's sessions, each handed to fn; fn may close them.
template <typename Fn>
void each_session(vty_server *server, Fn fn) {
    if (server == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < server->vtys->active; i++) {
        auto *v = static_cast<vty *>(vector_lookup_index(server->vtys, i));
        if (v != nullptr && !v->closing && !v->lingering) {
            fn(v);
        }
    }
}

}  // namespace

extern "C" {

void vty_hooks_set(const struct vty_hooks *hooks) {
    g_hooks = hooks != nullptr ? *hooks : vty_hooks{};
}

const struct vty_hooks *vty_hooks_get(void) {
    return &g_hooks;
}

// ---- server ----

struct vty_server *vty_server_new(struct cli_tree *tree) {
    if (tree == nullptr) {
        return nullptr;
    }
    auto *server = static_cast<vty_server *>(mfh_calloc(MTYPE_VTY_SERVER, sizeof(vty_server)));
    server->vtys = vector_init(kSlots);
    server->listeners = vector_init(kSlots);
    server->tree = tree;
    return server;
}

// Sessions and listeners go with the server: a stopped server keeps no
// accept task and no socket.
void vty_server_free(struct vty_server **server) {
    if (server == nullptr || *server == nullptr) {
        return;
    }
    vty_server *s = *server;
    for (uint32_t i = 0; i < s->vtys->active; i++) {
        auto *v = static_cast<vty *>(vector_lookup_index(s->vtys, i));
        if (v != nullptr) {
            v->closing = 0;
            v->busy = 0;
            close_now(v);
        }
    }
    for (uint32_t i = 0; i < s->listeners->active; i++) {
        auto *t = static_cast<thread *>(vector_lookup_index(s->listeners, i));
        if (t != nullptr) {
            if (t->callback == accept_resume_cb) {
                pal_mem_free(MTYPE_VTY_SERVER, t->arg);
            }
            lib_globals *lg = t->lg;
            thread_cancel(t);
            close(static_cast<int>(i));
            for (auto &started : g_started) {
                if (started == lg) {
                    started = nullptr;
                }
            }
        }
    }
    vector_free(s->vtys);
    vector_free(s->listeners);
    vty_guard_free(s);
    pal_mem_free(MTYPE_VTY_SERVER, s);
    *server = nullptr;
}

void *vty_server_aux_get(struct lib_globals *lg) {
    return (lg != nullptr && lg->vty_server != nullptr) ? lg->vty_server->aux : nullptr;
}

int vty_server_start(struct lib_globals *lg, uint16_t port) {
    if (lg == nullptr || lg->vty_server == nullptr) {
        return -1;
    }
    if (port != 0) {
        int r = vty_serv_sock_family(lg, lg->vty_server, port, AF_INET);
        if (r < 0) {
            return r;
        }
    }
    // A daemon that can be reached can also be given credentials.
    host_vty_cli_init(lg);
    lg->vr_callbacks[VR_CALLBACK_CLOSE] = vty_vr_close;
    lg->vr_callbacks[VR_CALLBACK_UNBIND] = vty_vr_unbind;
    lg->ifg.ifc_hooks[2] = vty_session_close;
    for (auto &started : g_started) {
        if (started == lg) {
            return 0;
        }
    }
    for (auto &started : g_started) {
        if (started == nullptr) {
            started = lg;
            break;
        }
    }
    return 0;
}

int vty_serv_sock_family(struct lib_globals *lg, struct vty_server *server, uint16_t port,
                         int family) {
    if (family != AF_INET && family != AF_INET6) {
        return -1;
    }
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockunion su{};
    socklen_t len;
    if (family == AF_INET) {
        su.sin.sin_family = AF_INET;
        su.sin.sin_port = htons(port);
        su.sin.sin_addr.s_addr = htonl(INADDR_ANY);
        len = sizeof su.sin;
    } else {
        su.sin6.sin6_family = AF_INET6;
        su.sin6.sin6_port = htons(port);
        su.sin6.sin6_addr = in6addr_any;
        len = sizeof su.sin6;
    }
    if (bind(fd, &su.sa, len) < 0) {
        close(fd);
        return -1;
    }
    if (listen(fd, VTY_LISTEN_BACKLOG) < 0) {
        zlog_warn(lg, "can't listen socket");
        close(fd);
        return -1;
    }
    vty_event(lg, VTY_SERV, fd, reinterpret_cast<vty *>(server));
    return 0;
}

int vty_server_port(struct lib_globals *lg) {
    if (lg == nullptr || lg->vty_server == nullptr) {
        return 0;
    }
    vector *listeners = lg->vty_server->listeners;
    for (uint32_t i = 0; i < listeners->active; i++) {
        if (vector_lookup_index(listeners, i) != nullptr) {
            sockunion su{};
            socklen_t len = sizeof su;
            if (getsockname(static_cast<int>(i), &su.sa, &len) == 0) {
                return ntohs(su.sa.sa_family == AF_INET6 ? su.sin6.sin6_port : su.sin.sin_port);
            }
        }
    }
    return 0;
}

// For VTY_SERV the last argument is the server, as the listener has no
// session.
void vty_event(struct lib_globals *lg, int event, int fd, struct vty *v) {
    if (lg == nullptr || lg->master == nullptr) {
        return;
    }
    switch (event) {
        case VTY_SERV: {
            auto *server = reinterpret_cast<vty_server *>(v);
            thread *t = thread_add_read_high(lg, vty_accept_cb, server, fd);
            vector_set_index(server->listeners, static_cast<uint32_t>(fd), t);
            break;
        }
        case VTY_READ:
            // No reading while a password pauses the session, while it
            // closes, or while a command's output has not left yet: a peer
            // that only writes cannot pile up output here. Input read but
            // not yet processed goes first.
            if (v->closing || v->fd < 0 || v->read_thread != nullptr ||
                v->delay_thread != nullptr || v->ctx.status == CLI_STATUS_CLOSE ||
                vty_input_waits(v)) {
                break;
            }
            v->read_thread = v->pending_len > 0 ? thread_add_event(lg, read_task_cb, v, 0)
                                                : thread_add_read_high(lg, read_task_cb, v, fd);
            if (v->idle_timeout != 0) {
                cancel(&v->timeout_thread);
                v->timeout_thread =
                    thread_add_timer(lg, vty_timeout, v, static_cast<uint32_t>(v->idle_timeout));
            }
            break;
        case VTY_WRITE:
            if (v->closing || v->fd < 0 || v->write_thread != nullptr) {
                break;
            }
            v->write_thread = thread_add_write(lg, vty_flush_cb, v, fd);
            break;
        case VTY_TIMEOUT_RESET:
            if (v->closing || v->fd < 0) {
                break;
            }
            cancel(&v->timeout_thread);
            if (v->idle_timeout != 0) {
                v->timeout_thread =
                    thread_add_timer(lg, vty_timeout, v, static_cast<uint32_t>(v->idle_timeout));
            }
            break;
        default:
            break;
    }
}

int vty_accept_cb(struct thread *t) {
    auto *server = static_cast<vty_server *>(THREAD_ARG(t));
    lib_globals *lg = THREAD_LG(t);
    int lfd = THREAD_FD(t);
    vty_event(lg, VTY_SERV, lfd, reinterpret_cast<vty *>(server));

    int fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors the listener would be ready at once again:
            // it rests a moment instead of spinning.
            auto *queued = static_cast<thread *>(
                vector_lookup_index(server->listeners, static_cast<uint32_t>(lfd)));
            if (queued != nullptr) {
                thread_cancel(queued);
            }
            auto *pause =
                static_cast<AcceptPause *>(mfh_calloc(MTYPE_VTY_SERVER, sizeof(AcceptPause)));
            pause->server = server;
            pause->fd = lfd;
            vector_set_index(server->listeners, static_cast<uint32_t>(lfd),
                             thread_add_timer(lg, accept_resume_cb, pause, kAcceptPauseSec));
        }
        return -1;
    }
    prefix *local = socket_prefix(fd, true);
    prefix *peer = socket_prefix(fd, false);
    kva_vr *vr = nullptr;
    if (local != nullptr && g_hooks.vr_of_local != nullptr) {
        vr = g_hooks.vr_of_local(lg, local);
    }
    if (vr == nullptr) {
        vr = kva_vr_get_privileged(lg);
    }
    if (!access_admits(lg, vr, peer) || vty_admit(server, peer) != 0) {
        close(fd);
        prefix_free(local);
        prefix_free(peer);
        return 0;
    }
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0) {
        zlog_info(lg, "can't set sockopt to vty_sock : %s", std::strerror(errno));
    }
    vty_create(lg, vr, server, fd, local, peer);
    return 0;
}

// ---- sessions ----

struct vty *vty_new(struct lib_globals *lg) {
    auto *v = static_cast<vty *>(mfh_calloc(MTYPE_VTY, sizeof(vty)));
    v->obuf = buffer_new(VTY_OBUF_BLOCK);
    v->wbuf = buffer_new(VTY_OBUF_BLOCK);
    v->line = static_cast<char *>(mfh_calloc(MTYPE_VTY, VTY_BUFSIZ));
    v->line_size = VTY_BUFSIZ;
    v->hist_on = 1;
    v->fd = -1;
    v->lg = lg;
    v->ctx.lg = lg;
    v->ctx.out = vty_out;
    v->ctx.out_arg = v;
    v->ctx.owner = v;
    return v;
}

struct vty *vty_create(struct lib_globals *lg, struct kva_vr *vr, struct vty_server *server, int fd,
                       struct prefix *local_addr, struct prefix *peer_addr) {
    vty *v = vty_new(lg);
    v->fd = fd;
    v->type = VTY_TERM;
    v->server = server;
    v->ctx.vr = vr;
    v->ctx.tree = server != nullptr ? server->tree : nullptr;
    v->local_addr = local_addr;
    v->peer_addr = peer_addr;
    v->ctx.privilege = CLI_PRIV_USER;
    host *h = vr != nullptr ? vr->host : nullptr;

    int mode = starting_mode(v, h);
    v->ctx.mode = mode < 0 ? CLI_MODE_AUTH : mode;
    if (mode == CLI_MODE_EXEC) {
        v->ctx.privilege = admin_privilege(vr);
    }
    v->logged_in = mode == CLI_MODE_EXEC ? 1 : 0;
    v->fail_count = 0;
    clear_line(v);
    if (server != nullptr && fd >= 0) {
        v->serial = ++server->serial;
        vector_set_index(server->vtys, static_cast<uint32_t>(fd), v);
    }
    v->ctx.status = CLI_STATUS_NORMAL;
    v->idle_timeout = h != nullptr ? h->timeout : 0;
    v->lines = (h == nullptr || h->lines < 0) ? -1 : h->lines;
    v->iac = 0;
    v->in_sb = 0;
    v->esc_state = 0;
    v->sb_buf = buffer_new(VTY_OBUF_BLOCK);

    if (mode < 0) {
        vty_out(v, VTY_TEXT_NO_PASSWORD);
        v->ctx.status = CLI_STATUS_CLOSE;
        vty_close(v);
        return nullptr;
    }
    if (h != nullptr && h->motd != nullptr) {
        vty_out(v, "%s\n", h->motd);
    }
    if (mode != CLI_MODE_EXEC) {
        vty_out(v, VTY_TEXT_VERIFY);
    }
    vty_will_echo(v);
    vty_will_suppress_go_ahead(v);
    vty_dont_linemode(v);
    vty_do_window_size(v);
    vty_prompt(v);
    if (mode != CLI_MODE_EXEC) {
        vty_login_timer_start(v);
    }
    vty_event(lg, VTY_WRITE, fd, v);
    vty_event(lg, VTY_READ, fd, v);
    return v;
}

void vty_close(struct vty *v) {
    if (v == nullptr) {
        return;
    }
    if (v->busy > 0) {
        // Freed when its running callback returns; nothing more runs for it.
        v->closing = 1;
        cancel(&v->read_thread);
        cancel(&v->write_thread);
        cancel(&v->timeout_thread);
        cancel(&v->login_thread);
        cancel(&v->delay_thread);
        return;
    }
    finish(v);
}

int vty_input_waits(struct vty *v) {
    int status = v->ctx.status;
    if (status != CLI_STATUS_NORMAL && status != CLI_STATUS_MORE_START) {
        return 0;
    }
    return backlog(v) > VTY_OUTPUT_HOLD || v->ctx.cont != nullptr ? 1 : 0;
}

void vty_end(struct vty *v, const char *text) {
    close_with(v, text);
}

int vty_config_unlock(struct vty *v) {
    if (v == nullptr || v->ctx.vr == nullptr) {
        return 0;
    }
    host *h = v->ctx.vr->host;
    if (h != nullptr && h->lock == &v->ctx) {
        return host_config_unlock(h, &v->ctx);
    }
    return 0;
}

int vty_shell(struct vty *v) {
    return v->type == VTY_SHELL ? 1 : 0;
}

int vty_shell_serv(struct vty *v) {
    return v->type == VTY_SHELL_SERV ? 1 : 0;
}

int vty_monitor_output(struct vty *v) {
    return (v->monitor & VTY_MONITOR_WRITING) != 0 ? 1 : 0;
}

// ---- output ----

int vty_out(void *arg, const char *format, ...) {
    auto *v = static_cast<vty *>(arg);
    if (v == nullptr || format == nullptr) {
        return -1;
    }
    char small[VTY_OUT_STACK];
    char *text = small;
    va_list ap;
    va_start(ap, format);
    int n = zvsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) {
        return -1;
    }
    if (n >= static_cast<int>(sizeof small)) {
        text = static_cast<char *>(mfh_malloc(MTYPE_VTY_OUT, static_cast<size_t>(n) + 1));
        va_start(ap, format);
        zvsnprintf(text, static_cast<size_t>(n) + 1, format, ap);
        va_end(ap);
    }
    // Newlines become CR LF (a text that has its CR already keeps one); on a
    // telnet session a data byte 255 is doubled so that the client does not
    // take it for a command.
    bool telnet = v->type == VTY_TERM;
    size_t room = static_cast<size_t>(n) * 2;
    char conv_small[2 * VTY_OUT_STACK];
    char *conv = room <= sizeof conv_small
                     ? conv_small
                     : static_cast<char *>(mfh_malloc(MTYPE_VTY_OUT, room == 0 ? 1 : room));
    size_t len = 0;
    size_t i = 0;
    auto end = static_cast<size_t>(n);
    while (i < end) {
        // Copy the run up to the next byte that needs care in one step.
        size_t run = i;
        while (run < end && text[run] != '\n' && static_cast<uint8_t>(text[run]) != VTY_IAC) {
            run++;
        }
        std::memcpy(conv + len, text + i, run - i);
        len += run - i;
        if (run == end) {
            break;
        }
        auto c = static_cast<uint8_t>(text[run]);
        if (c == '\n') {
            if (run == 0 || text[run - 1] != '\r') {
                conv[len++] = '\r';
            }
        } else if (telnet) {
            conv[len++] = static_cast<char>(VTY_IAC);
        }
        conv[len++] = static_cast<char>(c);
        i = run + 1;
    }
    if (text != small) {
        pal_mem_free(MTYPE_VTY_OUT, text);
    }
    bool direct = v->type == VTY_SHELL || v->type == VTY_SHELL_SERV;
    if (direct && v->fd >= 0) {
        buffer_write(v->wbuf, conv, len);
        push(v);
        vty_event(v->lg, VTY_WRITE, v->fd, v);
    } else if ((v->monitor & VTY_MONITOR_WRITING) != 0) {
        // A monitor line goes out at once, past any page waiting at
        // " --More-- "; a peer that lets them pile up is let go.
        buffer_write(v->wbuf, conv, len);
        if (v->fd >= 0 && !push(v)) {
            v->ctx.status = CLI_STATUS_CLOSE;
        }
        if (backlog(v) > vty_limits_get()->output_max) {
            v->ctx.status = CLI_STATUS_CLOSE;
        }
        vty_event(v->lg, VTY_WRITE, v->fd, v);
    } else if (room_for(v, len)) {
        buffer_write(v->obuf, conv, len);
    } else {
        len = 0;
    }
    if (conv != conv_small) {
        pal_mem_free(MTYPE_VTY_OUT, conv);
    }
    return v->out_cut ? -1 : static_cast<int>(len);
}

int vty_prompt(struct vty *v) {
    if (v->type != VTY_TERM) {
        return 0;
    }
    return vty_out(v, "%s", host_prompt(host_of(v), &v->ctx));
}

int vty_time_print(struct vty *v, int cr) {
    time_t now = std::time(nullptr);
    struct tm tm {};
    char text[64];
    if (pal_time_loc(now, &tm) != 0 || strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm) == 0) {
        zlog_info(v->lg, "pal_time_strf error");
        return -1;
    }
    return cr ? vty_out(v, "%s\n", text) : vty_out(v, "%s ", text);
}

// A line reaches the sessions with terminal monitor on that belong to the
// virtual router the record was made in; the privileged router's
// administrators see every router's lines. The line ends in "\n", which the
// output turns into CR LF (a "\r\n" would reach the terminal as CR CR LF).
int vty_monitor_log(struct lib_globals *lg, const char *prefix, const char *tag, const char *text) {
    if (lg == nullptr || lg->vty_server == nullptr) {
        return 0;
    }
    uint32_t vr_id = lg->vr_current != nullptr ? lg->vr_current->id : 0;
    each_session(lg->vty_server, [&](vty *v) {
        if ((v->monitor & VTY_MONITOR_ON) == 0) {
            return;
        }
        uint32_t own = v->ctx.vr != nullptr ? v->ctx.vr->id : 0;
        bool all = own == 0 && v->ctx.privilege >= CLI_PRIV_PVR_ADMIN;
        if (own != vr_id && !all) {
            return;
        }
        v->monitor |= VTY_MONITOR_WRITING;
        vty_time_print(v, 0);
        if (prefix != nullptr && prefix[0] != '\0') {
            vty_out(v, "%s: %s: %s\n", prefix, tag != nullptr ? tag : "",
                    text != nullptr ? text : "");
        } else {
            vty_out(v, "%s: %s\n", tag != nullptr ? tag : "", text != nullptr ? text : "");
        }
        v->monitor &= ~static_cast<uint32_t>(VTY_MONITOR_WRITING);
        if (v->ctx.status == CLI_STATUS_CLOSE) {
            // Past the bound the peer is not reading: nothing more is sent.
            if (v->busy > 0) {
                vty_close(v);
            } else {
                close_now(v);
            }
        }
    });
    return 0;
}

int vty_flush_cb(struct thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->write_thread = nullptr;
    if (v->lingering) {
        if (!push(v) || buffer_empty(v->wbuf)) {
            close_now(v);
        } else {
            v->write_thread = thread_add_write(v->lg, vty_flush_cb, v, v->fd);
        }
        return 0;
    }
    Busy busy(v);
    if (v->closing) {
        return 0;
    }
    // Bytes the socket has not taken yet go first; the next page is made
    // only after they are gone and something asks for it again.
    bool draining = !buffer_empty(v->wbuf);
    if (!push(v)) {
        vty_close(v);
        return 0;
    }
    int status = v->ctx.status;
    if (draining || !buffer_empty(v->wbuf)) {
        if (status == CLI_STATUS_CLOSE) {
            vty_close(v);
        } else if (!buffer_empty(v->wbuf)) {
            vty_event(v->lg, VTY_WRITE, v->fd, v);
        } else {
            if (status == CLI_STATUS_NORMAL && !buffer_empty(v->obuf)) {
                vty_event(v->lg, VTY_WRITE, v->fd, v);
            }
            vty_event(v->lg, VTY_READ, v->fd, v);
        }
        return 0;
    }
    if (v->lines == 0 && v->read_thread != nullptr) {
        cancel(&v->read_thread);
    }
    buffer_page page{};
    page.more = (status == CLI_STATUS_MORE || status == CLI_STATUS_MORE_START ||
                 status == CLI_STATUS_MORE_CONT)
                    ? 1
                    : 0;
    page.col = v->page_col;
    page.line = v->page_line;
    int cut;
    if (v->lines != 0) {
        int height = v->lines < 0 ? v->height : v->lines;
        int erase = (status == CLI_STATUS_MORE || status == CLI_STATUS_MORE_CONT) ? 1 : 0;
        cut = buffer_move_window(&page, v->obuf, v->wbuf, v->width, height, erase, 0);
    } else {
        cut = buffer_move_window(&page, v->obuf, v->wbuf, v->width, 0, 0, 1);
    }
    v->page_col = page.col;
    v->page_line = page.line;
    if (!push(v)) {
        vty_close(v);
        return 0;
    }
    if (status == CLI_STATUS_CLOSE) {
        vty_close(v);
        return 0;
    }
    if (buffer_empty(v->obuf) && !cut) {
        if (v->ctx.cont != nullptr) {
            v->running = 1;
            v->ctx.cont(&v->ctx);
            v->running = 0;
            note_cut(v);
            vty_event(v->lg, VTY_WRITE, v->fd, v);
        } else {
            if (status == CLI_STATUS_MORE_START || status == CLI_STATUS_MORE_CONT) {
                vty_prompt(v);
                vty_event(v->lg, VTY_WRITE, v->fd, v);
            }
            v->ctx.status = CLI_STATUS_NORMAL;
        }
    } else {
        v->ctx.status = status == CLI_STATUS_MORE_START ? CLI_STATUS_MORE_CONT : CLI_STATUS_MORE;
    }
    if (!buffer_empty(v->wbuf)) {
        vty_event(v->lg, VTY_WRITE, v->fd, v);
    }
    vty_event(v->lg, VTY_READ, v->fd, v);
    return 0;
}

int vty_timeout(struct thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->timeout_thread = nullptr;
    v->idle_timeout = 0;
    close_with(v, VTY_TEXT_TIMED_OUT);
    return 0;
}

void vty_will_echo(struct vty *v) {
    raw_out(v, kWillEcho, sizeof kWillEcho);
}

void vty_will_suppress_go_ahead(struct vty *v) {
    raw_out(v, kWillSga, sizeof kWillSga);
}

void vty_dont_linemode(struct vty *v) {
    raw_out(v, kDontLinemode, sizeof kDontLinemode);
}

void vty_do_window_size(struct vty *v) {
    raw_out(v, kDoNaws, sizeof kDoNaws);
}

// ---- lines ----

int vty_command(struct vty *v, char *line) {
    cli_tree *tree = v->server != nullptr ? v->server->tree : v->ctx.tree;
    if (tree == nullptr || line == nullptr) {
        return -1;
    }
    int r = cli_parse(tree, v->ctx.mode, v->ctx.privilege, line, 1);
    int result = r;
    switch (r) {
        case CLI_PARSE_SUCCESS: {
            cli_element *cel = tree->leaf != nullptr ? tree->leaf->cel : nullptr;
            if (cel == nullptr || cel->func == nullptr) {
                break;
            }
            if ((cel->flags & CLI_FLAG_WEB_ONLY) != 0) {
                vty_out(v, kWebOnly);
                result = CLI_RESULT_ERROR;
                break;
            }
            v->ctx.lg = v->lg;
            v->ctx.owner = v;
            v->ctx.out = vty_out;
            v->ctx.out_arg = v;
            v->ctx.tree = tree;
            v->ctx.status = CLI_STATUS_NORMAL;
            v->ctx.cmd = cel;
            v->ctx.line = line;
            v->page_col = 0;
            v->page_line = 0;
            if (v->lg != nullptr) {
                v->lg->vr_current = v->ctx.vr;
            }
            // On a terminal, "enable" without an enable password would
            // hand out the administrator's privilege to anyone logged in.
            if (v->type == VTY_TERM && std::strcmp(cel->str, "enable") == 0 &&
                v->ctx.privilege < admin_privilege(v->ctx.vr) && !has_enable_password(host_of(v))) {
                vty_out(v, VTY_TEXT_NO_ENABLE);
                result = CLI_RESULT_ERROR;
                break;
            }
            bool entered = (v->ctx.flags & CLI_CTX_FLAG_VR_ENTERED) != 0;
            v->running = 1;
            result = cel->func(&v->ctx, tree->argc, tree->argv);
            v->running = 0;
            note_cut(v);
            // Leaving an entered virtual router never raises the privilege
            // above what the session had when it entered.
            if (entered && (v->ctx.flags & CLI_CTX_FLAG_VR_ENTERED) == 0 &&
                v->ctx.privilege > v->vr_privilege) {
                v->ctx.privilege = v->vr_privilege;
            }
            break;
        }
        case CLI_PARSE_INCOMPLETE:
            if (tree->leaf != nullptr && (tree->leaf->flags & CLI_NODE_HIDDEN) != 0 &&
                tree->furthest != nullptr) {
                caret(v, static_cast<int>(tree->furthest - line));
            } else {
                vty_out(v, "%% Incomplete command.\n\n");
            }
            break;
        case CLI_PARSE_INCOMPLETE_PIPE:
            vty_out(v, "%% Incomplete command before pipe.\n\n");
            break;
        case CLI_PARSE_AMBIGUOUS:
            vty_out(v, "%% Ambiguous command:  \"%s\"\n", line);
            break;
        case CLI_PARSE_NO_MATCH:
            if (tree->furthest != nullptr && tree->furthest >= line) {
                caret(v, static_cast<int>(tree->furthest - line));
            } else {
                vty_out(v, "%% Unrecognized command\n");
            }
            break;
        case CLI_PARSE_EMPTY_LINE:
        case CLI_PARSE_NO_MODE:
            break;
        default:
            vty_out(v, "%% Parser error\n");
            result = CLI_RESULT_ERROR;
            break;
    }
    cli_free_arguments(tree);
    return result;
}

int vty_execute(struct vty *v) {
    Busy busy(v);
    int result = 0;
    int mode = v->ctx.mode;
    if (mode == CLI_MODE_LOGIN || mode == CLI_MODE_AUTH || mode == CLI_MODE_AUTH_ENABLE) {
        if (v->delay_thread != nullptr) {
            // Typed ahead during a pause: not a try.
            clear_line(v);
            return 0;
        }
        int64_t wait = mode != CLI_MODE_LOGIN ? vty_login_wait_ms(v->server, v->peer_addr) : 0;
        if (wait > 0) {
            // Another session from the same address failed a moment ago:
            // this password waits for that source's pause to end.
            v->held = mfh_strdup(MTYPE_VTY, v->line);
            clear_line(v);
            pause_for(v, wait, judge_cb);
            return 0;
        }
        result = judge(v, v->line);
    } else {
        if (v->type == VTY_TERM) {
            vty_hist_add(v);
        }
        result = vty_command(v, v->line);
    }
    clear_line(v);
    prompt_after_line(v);
    return result;
}

int vty_auth(struct vty *v, const char *text) {
    host *h = host_of(v);
    int mode = v->ctx.mode;
    const char *clear = nullptr;
    const char *encrypted = nullptr;
    uint8_t privilege = CLI_PRIV_USER;
    if (mode == CLI_MODE_AUTH && h != nullptr) {
        clear = h->password;
        encrypted = h->password_encrypt;
    } else if (mode == CLI_MODE_AUTH_ENABLE && h != nullptr) {
        clear = h->enable;
        encrypted = h->enable_encrypt;
        privilege = admin_privilege(v->ctx.vr);
    } else {
        return 0;
    }
    // Hashed or clear, whichever the host keeps; nothing configured never
    // matches.
    if ((clear != nullptr || encrypted != nullptr) && text != nullptr &&
        host_password_check(clear, encrypted, text)) {
        logged_in(v, privilege);
        return 0;
    }
    v->fail_count++;
    if (v->fail_count >= 3) {
        vty_out(v, mode == CLI_MODE_AUTH ? VTY_TEXT_BAD_PASSWORDS : VTY_TEXT_BAD_ENABLE);
        v->ctx.status = CLI_STATUS_CLOSE;
        return 1;
    }
    start_delay(v);
    return 1;
}

// ---- virtual-router and address life ----

int vty_vr_close(struct kva_vr *vr) {
    if (vr == nullptr || vr->lg == nullptr) {
        return 0;
    }
    each_session(vr->lg->vty_server, [&](vty *v) {
        if (v->ctx.vr != nullptr && v->ctx.vr->id == vr->id) {
            close_with(v, VTY_TEXT_VR_CLOSED);
        }
    });
    return 0;
}

int vty_vr_unbind(struct kva_vr *vr) {
    if (vr == nullptr || vr->lg == nullptr) {
        return 0;
    }
    each_session(vr->lg->vty_server, [&](vty *v) {
        if (v->ctx.vr != nullptr && v->ctx.vr->id == vr->id && v->ctx.mode == CLI_MODE_INTERFACE) {
            buffer_reset(v->obuf);
            vty_out(v, "\n");
            v->ctx.mode = CLI_MODE_CONFIG;
            v->ctx.index = nullptr;
            vty_prompt(v);
            vty_event(v->lg, VTY_WRITE, v->fd, v);
        }
    });
    return 0;
}

int vty_session_close(struct connected_address *ifc) {
    prefix gone{};
    if (ifc == nullptr || g_hooks.ifc_address == nullptr || g_hooks.ifc_address(ifc, &gone) != 0) {
        return 0;
    }
    for (lib_globals *lg : g_started) {
        if (lg == nullptr) {
            continue;
        }
        each_session(lg->vty_server, [&](vty *v) {
            const prefix *local = v->local_addr;
            if (local == nullptr || local->family != gone.family) {
                return;
            }
            size_t n = gone.family == AF_INET ? 4 : 16;
            if (std::memcmp(&local->u.prefix, &gone.u.prefix, n) == 0) {
                vty_close(v);
            }
        });
    }
    return 0;
}

}  // extern "C"
