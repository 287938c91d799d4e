// Output of a terminal session. A command's text collects in the session's
// output buffer; the write task hands it on, a page at a time, to a second
// buffer that leaves as fast as the socket takes it. Monitor lines and the
// shell types go straight to that second buffer.
#include "lib/cli/vty_output.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "lib/cli/host.h"
#include "lib/cli/vty.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"
#include "pal/pal_time.h"

using vty_internal::backlog;
using vty_internal::Busy;
using vty_internal::close_now;
using vty_internal::push;

namespace {

// Bits of a continuation's output one turn of the write task sends, at most,
// while the socket takes them: the loop turns between them cost more than
// the bits, and other sessions still get their turn.
constexpr int kRoundsPerTurn = 8;

// Whether the terminal is shown its output a page at a time.
bool paging(const vty *v) {
    int height = v->lines < 0 ? v->telnet.height : v->lines;
    return height != 0;
}

// While a command writes, what waits for its terminal stays under the
// bound: an unpaged terminal is first handed what it takes now; past the
// bound the rest of the command's output is dropped, and the session says
// so when the command ends (note_cut). `len` is the text before its line
// ends become CR LF: the bound may be passed by those few bytes.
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
        vty_internal::push_all(v);
        vty_event(v->lg, VTY_WRITE, v->fd, v);
    }
    if (backlog(v) + len <= max) {
        return true;
    }
    v->out_cut = 1;
    return false;
}

}  // namespace

namespace vty_internal {

uint32_t backlog(const vty *v) {
    return (v->obuf != nullptr ? v->obuf->total : 0) + (v->wbuf != nullptr ? v->wbuf->total : 0);
}

bool push(vty *v) {
    if (v->fd < 0 || buffer_empty(v->wbuf)) {
        return true;
    }
    return buffer_write_some(v->wbuf, v->fd) >= 0;
}

bool push_all(vty *v) {
    buffer_page page{};
    buffer_move_window(&page, v->obuf, v->wbuf, 0, 0, 0, 1);
    return push(v);
}

void note_cut(vty *v) {
    if (v->out_cut) {
        v->out_cut = 0;
        vty_out(v, VTY_TEXT_OUTPUT_CUT);
    }
}

}  // namespace vty_internal

namespace {

constexpr const zprintf_heap &kOutHeap = mfh_zprintf_heap<MTYPE_VTY_OUT>;

}  // namespace

extern "C" {

int vty_out(void *arg, const char *format, ...) {
    auto *v = static_cast<vty *>(arg);
    if (v == nullptr || format == nullptr) {
        return -1;
    }
    // Formatted whole, like every printf-style output of the library: on
    // the stack when it fits, else in one block of its own.
    char small[VTY_OUT_STACK];
    ztext whole{small, 0, nullptr};
    va_list ap;
    va_start(ap, format);
    int n = zformat_whole(&whole, small, sizeof small, &kOutHeap, format, ap);
    va_end(ap);
    if (n < 0) {
        ztext_release(&whole);
        return -1;
    }
    // The text may be mended where it lies: its array ends past the text.
    char *text = whole.str;
    size_t size = whole.heap != nullptr ? static_cast<size_t>(n) + 1 : sizeof small;
    // Newlines become CR LF (a text that has its CR already keeps one); on a
    // telnet session a data byte 255 is doubled so that the client does not
    // take it for a command.
    bool telnet = v->type == VTY_TERM;
    size_t len = 0;
    bool direct = v->type == VTY_SHELL || v->type == VTY_SHELL_SERV;
    if (direct && v->fd >= 0) {
        len = vty_telnet_write(v->wbuf, text, static_cast<size_t>(n), size, telnet);
        push(v);
        vty_event(v->lg, VTY_WRITE, v->fd, v);
    } else if ((v->monitor & VTY_MONITOR_WRITING) != 0) {
        // A monitor line goes out at once, past any page waiting at
        // " --More-- "; a peer that lets them pile up is let go.
        len = vty_telnet_write(v->wbuf, text, static_cast<size_t>(n), size, telnet);
        if (v->fd >= 0 && !push(v)) {
            v->ctx.status = CLI_STATUS_CLOSE;
        }
        if (backlog(v) > vty_limits_get()->output_max) {
            v->ctx.status = CLI_STATUS_CLOSE;
        }
        vty_event(v->lg, VTY_WRITE, v->fd, v);
    } else if (room_for(v, static_cast<size_t>(n))) {
        len = vty_telnet_write(v->obuf, text, static_cast<size_t>(n), size, telnet);
    }
    ztext_release(&whole);
    return v->out_cut ? -1 : static_cast<int>(len);
}

int vty_prompt(struct vty *v) {
    if (v->type != VTY_TERM) {
        return 0;
    }
    return vty_out(v, "%s", host_prompt(vty_internal::host_of(v), &v->ctx));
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
    vty_internal::each_session(lg->vty_server, [&](vty *v) {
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

// The write task: what the socket has not taken yet goes first; the next
// page is made only after it is gone and something asks for it again.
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
    bool draining = !buffer_empty(v->wbuf);
    if (!push(v)) {
        vty_close(v);
        return 0;
    }
    int status = v->ctx.status;
    if (draining || !buffer_empty(v->wbuf)) {
        if (status == CLI_STATUS_CLOSE) {
            vty_close(v);
            return 0;
        }
        if (!buffer_empty(v->wbuf)) {
            vty_event(v->lg, VTY_WRITE, v->fd, v);
            return 0;
        }
        // Gone: the next page, or the continuation's next bit, goes on at
        // once, unless a page waits for a key.
        if (vty_pager_waiting(status) || (buffer_empty(v->obuf) && v->ctx.cont == nullptr)) {
            vty_event(v->lg, VTY_READ, v->fd, v);
            return 0;
        }
    }
    for (int round = 1;; round++) {
        if (v->lines == 0 && v->read_thread != nullptr) {
            vty_internal::cancel(&v->read_thread);
        }
        int todo = 0;
        int next = vty_pager_step(&v->pager, status, v->obuf, v->wbuf, v->lines, v->telnet.width,
                                  v->telnet.height, v->ctx.cont != nullptr ? 1 : 0, &todo);
        if (!push(v)) {
            vty_close(v);
            return 0;
        }
        if (status == CLI_STATUS_CLOSE) {
            vty_close(v);
            return 0;
        }
        v->ctx.status = next;
        if ((todo & VTY_PAGER_CONTINUE) != 0) {
            v->running = 1;
            v->ctx.cont(&v->ctx);
            v->running = 0;
            vty_internal::note_cut(v);
            // While the socket takes all it is given, the continuation's
            // next bit goes on in the same turn, a few times at most.
            if (buffer_empty(v->wbuf) && round < kRoundsPerTurn) {
                status = v->ctx.status;
                continue;
            }
            vty_event(v->lg, VTY_WRITE, v->fd, v);
        }
        if ((todo & VTY_PAGER_PROMPT) != 0) {
            vty_prompt(v);
            vty_event(v->lg, VTY_WRITE, v->fd, v);
        }
        break;
    }
    if (!buffer_empty(v->wbuf)) {
        vty_event(v->lg, VTY_WRITE, v->fd, v);
    }
    vty_event(v->lg, VTY_READ, v->fd, v);
    return 0;
}

}  // extern "C"
