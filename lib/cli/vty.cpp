// Terminal server sessions: from the connection to the close, the login
// dialogue, the read task with what the input layer asks of the session,
// and running lines through the command engine. Sockets are non-blocking:
// output waits in the session's buffers and leaves as fast as the peer
// takes it (lib/cli/vty_output.h).
#include "lib/cli/vty.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "lib/cli/cli_exec.h"
#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/cli/host.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/prefix.h"
#include "lib/core/thread.h"
#include "lib/core/vector.h"
#include "lib/core/vr.h"

using host_internal::admin_privilege;
using vty_internal::backlog;
using vty_internal::Busy;
using vty_internal::cancel;
using vty_internal::close_now;
using vty_internal::host_of;
using vty_internal::push;
using vty_internal::push_all;

namespace {

// A closing session whose peer does not take its last output is given up
// after this long.
constexpr int kLingerSec = 5;
// Input a closing socket may still hold is read away, at most this much,
// so that the close sends the peer an orderly end and not a reset.
constexpr int kDrainReads = 16;
// Completion lists six candidates to a row.
constexpr int kCandidatesPerRow = 6;

constexpr const char kWebOnly[] = "%% No such command (only used for Web Management Interface).\n";

bool in_login(const vty *v) {
    return v->ctx.mode == CLI_MODE_LOGIN || v->ctx.mode == CLI_MODE_AUTH;
}

bool has_line_password(const host *h) {
    return h != nullptr && (h->password != nullptr || h->password_encrypt != nullptr);
}

bool has_users(const host *h) {
    return h != nullptr && h->users != nullptr && h->users->count > 0;
}

// The tree lines run through.
cli_tree *tree_of(const vty *v) {
    return v->server != nullptr ? v->server->tree : v->ctx.tree;
}

void drop_login_user(vty *v) {
    if (v->ctx.index != nullptr && in_login(v)) {
        pal_mem_free(MTYPE_VTY, v->ctx.index);
    }
    v->ctx.index = nullptr;
}

int linger_cb(thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->timeout_thread = nullptr;
    close_now(v);
    return 0;
}

// ---- login ----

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
    pause_for(v, vty_login_failed(v->server, v->peer_addr, v->peer_uid), delay_cb);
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
    int64_t wait = vty_login_wait_ms(v->server, v->peer_addr, v->peer_uid);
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
    if (!login && !local && vty_peer_own(v->peer_addr, v->peer_uid) == 0) {
        // Only root and our own user on this machine reach a command line
        // without credentials: for anyone else, other local users and other
        // machines alike, the line password or the local users stand in for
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

// ---- what the input layer asks of the session ----

void free_candidates(char **candidates) {
    for (char **c = candidates; *c != nullptr; c++) {
        pal_mem_free(MTYPE_CLI_COMPLETE, *c);
    }
    pal_mem_free(MTYPE_CLI_COMPLETE, candidates);
}

void show_line_again(vty *v) {
    vty_out(v, "\n");
    vty_prompt(v);
    vty_redraw_line(&v->edit);
}

// Tab: one candidate completes the word, a common prefix goes as far as it
// reaches, otherwise the candidates are listed.
void complete(vty *v) {
    cli_tree *tree = tree_of(v);
    if (tree == nullptr) {
        return;
    }
    vty_edit *ed = &v->edit;
    char **candidates = cli_complete(tree, v->ctx.mode, v->ctx.privilege, ed->line);
    if (candidates == nullptr) {
        return;
    }
    if (candidates[0] != nullptr && candidates[1] == nullptr) {
        show_line_again(v);
        vty_backward_pure_word(ed);
        vty_insert_word_overwrite(ed, candidates[0]);
        vty_self_insert(ed, ' ');
        free_candidates(candidates);
        return;
    }
    int common = vty_lcd(candidates);
    if (common > 0) {
        show_line_again(v);
        int erased = vty_backward_pure_word(ed);
        char saved = candidates[0][common];
        candidates[0][common] = '\0';
        vty_insert_word_overwrite(ed, candidates[0]);
        candidates[0][common] = saved;
        if (erased < common) {
            free_candidates(candidates);
            return;
        }
    }
    vty_out(v, "\n");
    int shown = 0;
    for (char **c = candidates; *c != nullptr; c++) {
        vty_out(v, "%-10s ", *c);
        if (++shown % kCandidatesPerRow == 0) {
            vty_out(v, "\n");
        }
    }
    show_line_again(v);
    free_candidates(candidates);
}

// '?': what may follow on the line, then the line again.
void describe(vty *v) {
    cli_tree *tree = tree_of(v);
    if (tree == nullptr) {
        return;
    }
    v->ctx.out = vty_out;
    v->ctx.out_arg = v;
    cli_describe(&v->ctx, tree, v->ctx.mode, v->ctx.privilege, v->edit.line, v->telnet.width);
    vty_prompt(v);
    vty_redraw_line(&v->edit);
}

// 'q' at a paused page drops what is left of the output.
void stop_output(vty *v) {
    int32_t status = v->ctx.status;
    if (v->ctx.cont != nullptr) {
        v->ctx.status = CLI_STATUS_CLOSE;
        v->ctx.cont(&v->ctx);
    }
    v->ctx.status = status;
    buffer_reset(v->obuf);
    if (v->ctx.status == CLI_STATUS_MORE) {
        vty_prompt(v);
    }
    vty_redraw_line(&v->edit);
}

// Ctrl-D on an empty line: the mode's own exit.
void exit_mode(vty *v) {
    vty_out(v, "\n");
    cli_mode_exit(&v->ctx);
    vty_prompt(v);
    v->edit.cursor = 0;
}

// What the editor must know of the session before it takes keys.
void sync_input(vty *v) {
    int mode = v->ctx.mode;
    v->edit.login = mode >= CLI_MODE_LOGIN && mode <= CLI_MODE_AUTH_ENABLE ? 1 : 0;
    v->edit.secret = mode == CLI_MODE_AUTH || mode == CLI_MODE_AUTH_ENABLE ? 1 : 0;
    v->edit.paused = static_cast<uint8_t>(vty_pager_waiting(v->ctx.status));
}

void act(vty *v, int action) {
    switch (action) {
        case VTY_INPUT_EXECUTE:
            vty_out(v, "\n");
            vty_execute(v);
            break;
        case VTY_INPUT_HELP:
            describe(v);
            break;
        case VTY_INPUT_COMPLETE:
            complete(v);
            break;
        case VTY_INPUT_END_CONFIG:
            vty_end_config(v);
            break;
        case VTY_INPUT_EXIT_MODE:
            exit_mode(v);
            break;
        case VTY_INPUT_STOP:
            stop_output(v);
            break;
        default:
            v->ctx.status = CLI_STATUS_CLOSE;
            break;
    }
}

uint32_t queued(const vty *v) {
    return v->obuf != nullptr ? v->obuf->total : 0;
}

void caret(vty *v, int offset) {
    host *h = host_of(v);
    int width = static_cast<int>(std::strlen(host_prompt(h, &v->ctx))) + offset;
    for (int i = 0; i < width; i++) {
        buffer_putc(v->obuf, ' ');
    }
    vty_out(v, "^\n%% Invalid input detected at '^' marker.\n\n");
}

}  // namespace

namespace vty_internal {

void cancel(thread **t) {
    if (*t != nullptr) {
        thread_cancel(*t);
        *t = nullptr;
    }
}

host *host_of(const vty *v) {
    return v->ctx.vr != nullptr ? v->ctx.vr->host : nullptr;
}

void cancel_tasks(vty *v) {
    cancel(&v->read_thread);
    cancel(&v->write_thread);
    cancel(&v->timeout_thread);
    cancel(&v->login_thread);
    cancel(&v->delay_thread);
}

void close_now(vty *v) {
    cancel_tasks(v);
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
    vty_telnet_clear(&v->telnet);
    buffer_free(v->wbuf);
    vty_edit_free(&v->edit);
    if (v->server != nullptr && v->fd >= 0 &&
        vector_lookup_index(v->server->vtys, static_cast<uint32_t>(v->fd)) == v) {
        vector_unset(v->server->vtys, static_cast<uint32_t>(v->fd));
    }
    if (v->fd >= 0) {
        close(v->fd);
    }
    prefix_free(v->local_addr);
    prefix_free(v->peer_addr);
    vty_config_unlock(v);
    pal_mem_free(MTYPE_VTY, v);
}

// A session that ends still sends what it has queued, unpaged, as far as
// the peer takes it within a short while; then it is freed.
void finish(vty *v) {
    if (v->fd >= 0 && !v->lingering && v->lg != nullptr && v->lg->master != nullptr) {
        if (push_all(v) && !buffer_empty(v->wbuf)) {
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

}  // namespace vty_internal

extern "C" {

// ---- tasks ----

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
            v->read_thread = v->pending_len > 0 ? thread_add_event(lg, vty_read_cb, v, 0)
                                                : thread_add_read_high(lg, vty_read_cb, v, fd);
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

int vty_timeout(struct thread *t) {
    auto *v = static_cast<vty *>(THREAD_ARG(t));
    v->timeout_thread = nullptr;
    v->idle_timeout = 0;
    vty_end(v, VTY_TEXT_TIMED_OUT);
    return 0;
}

// ---- sessions ----

struct vty *vty_new(struct lib_globals *lg) {
    auto *v = static_cast<vty *>(mfh_calloc(MTYPE_VTY, sizeof(vty)));
    v->obuf = buffer_new(VTY_OBUF_BLOCK);
    v->wbuf = buffer_new(VTY_OBUF_BLOCK);
    vty_edit_init(&v->edit, v->obuf);
    vty_telnet_init(&v->telnet);
    v->fd = -1;
    v->peer_uid = VTY_UID_UNKNOWN;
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
    if (server != nullptr) {
        // Told by the accept task for this connection alone.
        v->peer_uid = server->accepting_uid;
        server->accepting_uid = VTY_UID_UNKNOWN;
    }
    v->ctx.privilege = CLI_PRIV_USER;
    host *h = vr != nullptr ? vr->host : nullptr;

    int mode = starting_mode(v, h);
    v->ctx.mode = mode < 0 ? CLI_MODE_AUTH : mode;
    if (mode == CLI_MODE_EXEC) {
        v->ctx.privilege = admin_privilege(vr);
    }
    v->logged_in = mode == CLI_MODE_EXEC ? 1 : 0;
    v->fail_count = 0;
    vty_clear_buf(&v->edit);
    if (server != nullptr && fd >= 0) {
        v->serial = ++server->serial;
        vector_set_index(server->vtys, static_cast<uint32_t>(fd), v);
    }
    v->ctx.status = CLI_STATUS_NORMAL;
    v->idle_timeout = h != nullptr ? h->timeout : 0;
    v->lines = (h == nullptr || h->lines < 0) ? -1 : h->lines;
    v->edit.esc_state = 0;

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
        vty_internal::cancel_tasks(v);
        return;
    }
    vty_internal::finish(v);
}

void vty_end(struct vty *v, const char *text) {
    buffer_reset(v->obuf);
    vty_out(v, "%s", text);
    v->ctx.status = CLI_STATUS_CLOSE;
    vty_close(v);
}

int vty_input_waits(struct vty *v) {
    switch (v->ctx.status) {
        case CLI_STATUS_NORMAL:
            return backlog(v) > VTY_OUTPUT_HOLD || v->ctx.cont != nullptr ? 1 : 0;
        case CLI_STATUS_MORE_START:
            // A continuation's output until its last page and the prompt.
            return 1;
        default:
            return 0;
    }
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

// ---- input ----

// The read task: the session reads; the input layer turns the bytes into
// keys and edits; the session outlives it even when a command closes it.
int vty_read_cb(struct thread *task) {
    auto *v = static_cast<struct vty *>(THREAD_ARG(task));
    v->read_thread = nullptr;
    Busy busy(v);
    if (v->closing) {
        return 0;
    }
    uint8_t buf[VTY_READ_BUFSIZ];
    ssize_t n;
    if (v->pending_len > 0) {
        // What an earlier read left waiting, before anything new is read.
        n = v->pending_len;
        std::memcpy(buf, v->pending, v->pending_len);
        v->pending_len = 0;
    } else {
        n = ::read(v->fd, buf, sizeof(buf));
        if (n > 0) {
            v->heard = 1;
        }
    }
    if (n > 0) {
        size_t done = vty_read_process(v, buf, static_cast<size_t>(n));
        size_t left = static_cast<size_t>(n) - done;
        if (left > 0) {
            if (v->pending == nullptr) {
                v->pending = static_cast<uint8_t *>(mfh_malloc(MTYPE_VTY, VTY_READ_BUFSIZ));
            }
            std::memcpy(v->pending, buf + done, left);
            v->pending_len = static_cast<uint32_t>(left);
        }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        v->ctx.status = CLI_STATUS_CLOSE;
    }
    if (v->ctx.status == CLI_STATUS_CLOSE || v->closing) {
        vty_close(v);
        return 0;
    }
    vty_event(v->lg, VTY_WRITE, v->fd, v);
    vty_event(v->lg, VTY_READ, v->fd, v);
    return 0;
}

size_t vty_read_process(struct vty *v, const uint8_t *bytes, size_t n) {
    v->edit.out_base = queued(v);
    v->edit.out_max = vty_limits_get()->output_max;
    size_t done = 0;
    // A session that a command closed (at once or once its callbacks
    // return) takes no more input.
    while (done < n && v->ctx.status != CLI_STATUS_CLOSE && !v->closing) {
        sync_input(v);
        size_t taken = 0;
        int action = vty_input_feed(&v->telnet, &v->edit, bytes + done, n - done, &taken);
        done += taken;
        if (action == VTY_INPUT_MORE) {
            break;
        }
        act(v, action);
        if (action == VTY_INPUT_EXECUTE) {
            v->edit.out_base = queued(v);
            if (vty_input_waits(v)) {
                // The rest waits until the line's output has left.
                return done;
            }
        } else if (vty_edit_overrun(&v->edit)) {
            v->ctx.status = CLI_STATUS_CLOSE;
        }
    }
    return n;
}

void vty_end_config(struct vty *v) {
    vty_out(v, "\n");
    // Every mode past Exec is a configuration mode (modes 0 to 2 log in,
    // 4 is Exec).
    if (v->ctx.mode > CLI_MODE_EXEC) {
        vty_config_unlock(v);
        v->ctx.mode = CLI_MODE_EXEC;
    }
    vty_clear_buf(&v->edit);
    vty_prompt(v);
}

// ---- lines ----

namespace {

// Right before a handler runs: output paging starts afresh and the session
// knows a handler of its own is running.
void command_prepare(cli_ctx *ctx) {
    auto *v = static_cast<struct vty *>(ctx->owner);
    vty_pager_reset(&v->pager);
    v->running = 1;
}

}  // namespace

int vty_command(struct vty *v, char *line) {
    cli_tree *tree = tree_of(v);
    if (tree == nullptr || line == nullptr) {
        return -1;
    }
    v->ctx.lg = v->lg;
    v->ctx.owner = v;
    v->ctx.out = vty_out;
    v->ctx.out_arg = v;
    v->ctx.tree = tree;
    // On a terminal, "enable" without an enable password would hand out the
    // administrator's privilege to anyone logged in.
    const cli_exec_opts opts = {CLI_EXEC_NO_WEB | (v->type == VTY_TERM ? CLI_EXEC_ENABLE_RULE : 0u),
                                CLI_EXEC_NO_FALLBACK, command_prepare};
    bool entered = (v->ctx.flags & CLI_CTX_FLAG_VR_ENTERED) != 0;
    int outcome = CLI_EXEC_RAN;
    int r = cli_execute(&v->ctx, line, v->ctx.mode, v->ctx.privilege, &opts, &outcome);
    switch (outcome) {
        case CLI_EXEC_RAN:
            v->running = 0;
            vty_internal::note_cut(v);
            // Leaving an entered virtual router never raises the privilege
            // above what the session had when it entered.
            if (entered && (v->ctx.flags & CLI_CTX_FLAG_VR_ENTERED) == 0 &&
                v->ctx.privilege > v->vr_privilege) {
                v->ctx.privilege = v->vr_privilege;
            }
            return r;
        case CLI_EXEC_WEB_ONLY:
            vty_out(v, kWebOnly);
            return CLI_RESULT_ERROR;
        case CLI_EXEC_NO_ENABLE:
            vty_out(v, VTY_TEXT_NO_ENABLE);
            return CLI_RESULT_ERROR;
        default:
            break;
    }
    switch (r) {
        case CLI_PARSE_INCOMPLETE:
            if (tree->leaf != nullptr && (tree->leaf->flags & CLI_NODE_HIDDEN) != 0 &&
                tree->furthest != nullptr) {
                caret(v, static_cast<int>(tree->furthest - line));
            } else {
                vty_out(v, "%% Incomplete command.\n\n");
            }
            return r;
        case CLI_PARSE_INCOMPLETE_PIPE:
            vty_out(v, "%% Incomplete command before pipe.\n\n");
            return r;
        case CLI_PARSE_AMBIGUOUS:
            vty_out(v, "%% Ambiguous command:  \"%s\"\n", line);
            return r;
        case CLI_PARSE_NO_MATCH:
            if (tree->furthest != nullptr && tree->furthest >= line) {
                caret(v, static_cast<int>(tree->furthest - line));
            } else {
                vty_out(v, "%% Unrecognized command\n");
            }
            return r;
        case CLI_PARSE_EMPTY_LINE:
        case CLI_PARSE_NO_MODE:
            return r;
        default:
            vty_out(v, "%% Parser error\n");
            return CLI_RESULT_ERROR;
    }
}

int vty_execute(struct vty *v) {
    Busy busy(v);
    int result = 0;
    int mode = v->ctx.mode;
    char *line = v->edit.line;
    if (mode == CLI_MODE_LOGIN || mode == CLI_MODE_AUTH || mode == CLI_MODE_AUTH_ENABLE) {
        if (v->delay_thread != nullptr) {
            // Typed ahead during a pause: not a try.
            vty_clear_buf(&v->edit);
            return 0;
        }
        int64_t wait =
            mode != CLI_MODE_LOGIN ? vty_login_wait_ms(v->server, v->peer_addr, v->peer_uid) : 0;
        if (wait > 0) {
            // Another session from the same address failed a moment ago:
            // this password waits for that source's pause to end.
            v->held = mfh_strdup(MTYPE_VTY, line);
            vty_clear_buf(&v->edit);
            pause_for(v, wait, judge_cb);
            return 0;
        }
        result = judge(v, line);
    } else {
        if (v->type == VTY_TERM) {
            vty_hist_add(&v->edit);
        }
        result = vty_command(v, line);
    }
    vty_clear_buf(&v->edit);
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

}  // extern "C"
