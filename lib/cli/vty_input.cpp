// Terminal input: what a session does with the bytes it reads. The telnet
// layer strips commands and collects sub-negotiations (the window size);
// the keys that remain drive an Emacs-style line editor whose echo goes to
// the output buffer, with a history ring, Tab completion and '?' help.
#include "lib/cli/vty_input.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "lib/cli/cli_mode.h"
#include "lib/cli/vty.h"
#include "lib/core/buffer.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "pal/pal_memory.h"

namespace {

constexpr int kMtypeLine = MTYPE_VTY;
constexpr int kMtypeHist = MTYPE_VTY_HIST;

// Keys.
constexpr uint8_t kCtrlA = 1;
constexpr uint8_t kCtrlB = 2;
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kCtrlE = 5;
constexpr uint8_t kCtrlF = 6;
constexpr uint8_t kCtrlH = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLF = 10;
constexpr uint8_t kCtrlK = 11;
constexpr uint8_t kCR = 13;
constexpr uint8_t kCtrlN = 14;
constexpr uint8_t kCtrlP = 16;
constexpr uint8_t kCtrlT = 20;
constexpr uint8_t kCtrlU = 21;
constexpr uint8_t kCtrlW = 23;
constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kDel = 127;

// States of esc_state.
constexpr uint8_t kEscNone = 0;
constexpr uint8_t kEscSeen = 1;
constexpr uint8_t kEscBracket = 2;

constexpr char kBackspace = 0x08;
constexpr char kSpace = ' ';

// Completion lists six candidates to a row.
constexpr int kCandidatesPerRow = 6;

bool password_mode(const vty *v) {
    return v->ctx.mode == CLI_MODE_AUTH || v->ctx.mode == CLI_MODE_AUTH_ENABLE;
}

// The login dialogue: user name and both password prompts. Nothing typed
// there is a command, so neither Tab nor '?' nor leaving the mode applies.
bool login_mode(const vty *v) {
    return v->ctx.mode >= CLI_MODE_LOGIN && v->ctx.mode <= CLI_MODE_AUTH_ENABLE;
}

// Every mode past Exec is a configuration mode (modes 0 to 2 log in, 4 is
// Exec); Ctrl-C and Ctrl-Z leave any of them.
bool config_mode(int mode) {
    return mode > CLI_MODE_EXEC;
}

// Room the line may take: an unauthenticated peer gets far less.
int32_t line_cap(const vty *v) {
    return login_mode(v) ? VTY_LINE_MAX_LOGIN : VTY_LINE_MAX;
}

// Makes room for `extra` more characters and the terminating zero, doubling
// the line as needed; false when the line would pass its cap.
bool line_room(vty *v, int32_t extra) {
    int64_t need = static_cast<int64_t>(v->length) + extra;
    if (need >= line_cap(v)) {
        return false;
    }
    while (need >= v->line_size) {
        int32_t size = v->line_size > 0 ? v->line_size * 2 : VTY_BUFSIZ;
        auto *line = static_cast<char *>(mfh_realloc(kMtypeLine, v->line, size));
        std::memset(line + v->line_size, 0, size - v->line_size);
        v->line = line;
        v->line_size = size;
    }
    return true;
}

void echo(vty *v, const char *bytes, size_t n) {
    vty_echo_write(v, bytes, n);
}

// Runs of blanks or backspaces as long as a line's tail, in pieces.
void echo_repeat(vty *v, char c, int32_t n) {
    char run[64];
    std::memset(run, c, sizeof run);
    while (n > 0) {
        int32_t piece = n < static_cast<int32_t>(sizeof run) ? n : static_cast<int32_t>(sizeof run);
        echo(v, run, static_cast<size_t>(piece));
        n -= piece;
    }
}

// Removes `count` characters from the cursor on and shows the rest of the
// line moved left over them, in one redraw however many go; the cursor
// stays.
void delete_span(vty *v, int32_t count) {
    if (count > v->length - v->cursor) {
        count = v->length - v->cursor;
    }
    if (count <= 0) {
        return;
    }
    std::memmove(v->line + v->cursor, v->line + v->cursor + count, v->length - v->cursor - count);
    std::memset(v->line + v->length - count, 0, count);
    v->length -= count;
    echo(v, v->line + v->cursor, v->length - v->cursor);
    echo_repeat(v, kSpace, count);
    echo_repeat(v, kBackspace, v->length - v->cursor + count);
}

void delete_at_cursor(vty *v) {
    delete_span(v, 1);
}

// Removes `count` characters before the cursor.
void delete_before(vty *v, int32_t count) {
    if (count > v->cursor) {
        count = v->cursor;
    }
    v->cursor -= count;
    echo_repeat(v, kBackspace, count);
    delete_span(v, count);
}

bool blank(char c) {
    return c == ' ';
}

void word_left(vty *v) {
    while (v->cursor > 0 && blank(v->line[v->cursor - 1])) {
        vty_cursor_left(v);
    }
    while (v->cursor > 0 && !blank(v->line[v->cursor - 1])) {
        vty_cursor_left(v);
    }
}

void word_right(vty *v) {
    while (v->cursor < v->length && !blank(v->line[v->cursor])) {
        vty_cursor_right(v);
    }
    while (v->cursor < v->length && blank(v->line[v->cursor])) {
        vty_cursor_right(v);
    }
}

// Words go in one piece: blanks under the cursor, then the word after.
void delete_word_right(vty *v) {
    int32_t end = v->cursor;
    while (end < v->length && blank(v->line[end])) {
        end++;
    }
    while (end < v->length && !blank(v->line[end])) {
        end++;
    }
    delete_span(v, end - v->cursor);
}

// Ctrl-T: at the end of the line the two characters before the cursor
// change places, elsewhere the one before the cursor and the one under it;
// the cursor ends after the pair.
void transpose(vty *v) {
    if (v->length <= 1 || v->cursor <= 0) {
        return;
    }
    int32_t first = v->cursor == v->length ? v->cursor - 2 : v->cursor - 1;
    echo_repeat(v, kBackspace, v->cursor - first);
    char c = v->line[first];
    v->line[first] = v->line[first + 1];
    v->line[first + 1] = c;
    echo(v, v->line + first, 2);
    v->cursor = first + 2;
}

// The tree lines run through (vty_command's choice).
cli_tree *tree_of(const vty *v) {
    return v->server != nullptr ? v->server->tree : v->ctx.tree;
}

void free_candidates(char **candidates) {
    for (char **c = candidates; *c != nullptr; c++) {
        pal_mem_free(MTYPE_CLI_COMPLETE, *c);
    }
    pal_mem_free(MTYPE_CLI_COMPLETE, candidates);
}

void show_line_again(vty *v) {
    vty_out(v, "\n");
    vty_prompt(v);
    vty_redraw_line(v);
}

// The window size of a NAWS sub-negotiation: option, width (high, low
// byte), height (high, low byte). Only the low bytes count. The height
// feeds a terminal that follows the window (lines -1); a length the
// operator set with "terminal length" stays.
void sub_negotiation_end(vty *v) {
    v->in_sb = 0;
    buffer_data *d = v->sb_buf != nullptr ? v->sb_buf->head : nullptr;
    if (d == nullptr || d->cp < 5 || d->data[0] != VTY_TELOPT_NAWS) {
        return;
    }
    v->width = d->data[2];
    v->height = d->data[4];
}

void sub_negotiation_store(vty *v, uint8_t c) {
    if (v->sb_buf != nullptr && v->sb_buf->total < VTY_SB_MAX) {
        buffer_putc(v->sb_buf, c);
    }
}

// Paused output: 'q', 'Q' or Ctrl-C drop what is left; every other key is
// taken without effect and the write task sends the next page.
void paused_key(vty *v, uint8_t c) {
    if (c != 'q' && c != 'Q' && c != kCtrlC) {
        return;
    }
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
    vty_redraw_line(v);
}

void escape_key(vty *v, uint8_t c) {
    if (v->esc_state == kEscBracket) {
        v->esc_state = kEscNone;
        switch (c) {
            case 'A':
                vty_previous_line(v);
                break;
            case 'B':
                vty_next_line(v);
                break;
            case 'C':
                vty_cursor_right(v);
                break;
            case 'D':
                vty_cursor_left(v);
                break;
            default:
                break;
        }
        return;
    }
    v->esc_state = kEscNone;
    switch (c) {
        case 'b':
            word_left(v);
            break;
        case 'f':
            word_right(v);
            break;
        case 'd':
            delete_word_right(v);
            break;
        case kCtrlH:
        case kDel:
            vty_erase_word_before_cursor(v);
            break;
        case '[':
            v->esc_state = kEscBracket;
            break;
        default:
            break;
    }
}

void normal_key(vty *v, uint8_t c) {
    switch (c) {
        case kCtrlA:
            vty_cursor_home(v);
            break;
        case kCtrlB:
            vty_cursor_left(v);
            break;
        case kCtrlC:
            vty_end_config(v);
            v->hist_browse = v->hist_next;
            break;
        case kCtrlD:
            vty_erase_char_at_cursor(v);
            break;
        case kCtrlE:
            while (v->cursor < v->length) {
                vty_cursor_right(v);
            }
            break;
        case kCtrlF:
            vty_cursor_right(v);
            break;
        case kCtrlH:
        case kDel:
            vty_erase_char_before_cursor(v);
            break;
        case kTab:
            vty_complete_command(v);
            break;
        case kLF:
        case kCR:
            vty_out(v, "\n");
            vty_execute(v);
            break;
        case kCtrlK:
            vty_erase_to_end(v);
            break;
        case kCtrlN:
            vty_next_line(v);
            break;
        case kCtrlP:
            vty_previous_line(v);
            break;
        case kCtrlT:
            transpose(v);
            break;
        case kCtrlU:
            vty_cursor_home(v);
            vty_erase_to_end(v);
            break;
        case kCtrlW:
            vty_erase_word_before_cursor(v);
            break;
        case kCtrlZ:
            vty_end_config(v);
            break;
        case kEsc:
            v->esc_state = kEscSeen;
            break;
        case '?':
            if (login_mode(v)) {
                vty_self_insert(v, '?');
            } else {
                vty_describe_command(v);
            }
            break;
        default:
            if (c >= 32 && c <= 126) {
                vty_self_insert(v, static_cast<char>(c));
            }
            break;
    }
}

// Echo and help go to the output buffer within one read, before the write
// task runs: an edit near the start of a long line echoes the whole tail,
// so a read of such keys could pile up far more than it carries. Past the
// session's output bound the session closes. Only what the keys queued since
// the last command counts: a command's report is paged out, however long.
uint32_t queued(const vty *v) {
    return v->obuf != nullptr ? v->obuf->total : 0;
}
bool output_overrun(const vty *v, uint32_t base) {
    uint32_t now = queued(v);
    return now > base && now - base > vty_limits_get()->output_max;
}

void key(vty *v, uint8_t c) {
    if (v->ctx.status == CLI_STATUS_MORE || v->ctx.status == CLI_STATUS_MORE_CONT) {
        paused_key(v, c);
    } else if (v->esc_state != kEscNone) {
        escape_key(v, c);
    } else {
        normal_key(v, c);
    }
}

}  // namespace

extern "C" {

size_t vty_read_process(struct vty *vty, const uint8_t *bytes, size_t n) {
    // A session that a command closed (at once or once its callbacks
    // return) takes no more input.
    uint32_t base = queued(vty);
    for (size_t i = 0; i < n && vty->ctx.status != CLI_STATUS_CLOSE && !vty->closing; i++) {
        uint8_t c = bytes[i];

        // Telnet layer first; its state carries over from one read to the next.
        if (vty->iac == VTY_IAC_OPTION) {
            vty->iac = VTY_IAC_NONE;
            continue;
        }
        if (vty->iac == VTY_IAC_SEEN) {
            vty->iac = VTY_IAC_NONE;
            if (c == VTY_IAC) {
                if (vty->in_sb) {
                    sub_negotiation_store(vty, c);
                } else {
                    key(vty, c);
                }
            } else if (c == VTY_SB) {
                if (vty->sb_buf != nullptr) {
                    buffer_reset(vty->sb_buf);
                }
                vty->in_sb = 1;
            } else if (c == VTY_SE) {
                if (vty->in_sb) {
                    sub_negotiation_end(vty);
                }
            } else if (c >= VTY_WILL && c <= VTY_DONT) {
                vty->iac = VTY_IAC_OPTION;
            }
            continue;
        }
        if (c == VTY_IAC) {
            vty->iac = VTY_IAC_SEEN;
            continue;
        }
        if (vty->in_sb) {
            sub_negotiation_store(vty, c);
            continue;
        }

        // CR LF or LF CR typed in one read is one Enter.
        bool plain = vty->esc_state == kEscNone && vty->ctx.status != CLI_STATUS_MORE &&
                     vty->ctx.status != CLI_STATUS_MORE_CONT;
        if (plain && i + 1 < n &&
            ((c == kCR && bytes[i + 1] == kLF) || (c == kLF && bytes[i + 1] == kCR))) {
            i++;
        }
        key(vty, c);
        if (plain && (c == kCR || c == kLF)) {
            base = queued(vty);
            if (vty_input_waits(vty)) {
                // The rest waits until the command's output has left.
                return i + 1;
            }
        } else if (output_overrun(vty, base)) {
            vty->ctx.status = CLI_STATUS_CLOSE;
        }
    }
    return n;
}

int vty_read_cb(struct thread *task) {
    auto *vty = static_cast<struct vty *>(THREAD_ARG(task));
    vty->read_thread = nullptr;
    uint8_t buf[VTY_READ_BUFSIZ];
    const uint8_t *bytes = buf;
    ssize_t n;
    if (vty->pending_len > 0) {
        // What an earlier read left waiting, before anything new is read.
        n = vty->pending_len;
        std::memcpy(buf, vty->pending, vty->pending_len);
        vty->pending_len = 0;
    } else {
        n = ::read(vty->fd, buf, sizeof(buf));
        if (n > 0) {
            vty->heard = 1;
        }
    }
    if (n > 0) {
        size_t done = vty_read_process(vty, bytes, static_cast<size_t>(n));
        size_t left = static_cast<size_t>(n) - done;
        if (left > 0) {
            if (vty->pending == nullptr) {
                vty->pending = static_cast<uint8_t *>(mfh_malloc(kMtypeLine, VTY_READ_BUFSIZ));
            }
            std::memcpy(vty->pending, bytes + done, left);
            vty->pending_len = static_cast<uint32_t>(left);
        }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        vty->ctx.status = CLI_STATUS_CLOSE;
    }
    if (vty->ctx.status == CLI_STATUS_CLOSE || vty->closing) {
        vty_close(vty);
        return 0;
    }
    vty_event(vty->lg, VTY_WRITE, vty->fd, vty);
    vty_event(vty->lg, VTY_READ, vty->fd, vty);
    return 0;
}

void vty_end_config(struct vty *vty) {
    vty_out(vty, "\n");
    if (config_mode(vty->ctx.mode)) {
        vty_config_unlock(vty);
        vty->ctx.mode = CLI_MODE_EXEC;
    }
    vty_clear_buf(vty);
    vty_prompt(vty);
}

void vty_echo_write(struct vty *vty, const char *bytes, size_t n) {
    if (n == 0 || password_mode(vty)) {
        return;
    }
    buffer_write(vty->obuf, bytes, n);
}

void vty_cursor_left(struct vty *vty) {
    if (vty->cursor > 0) {
        vty->cursor--;
        echo(vty, &kBackspace, 1);
    }
}

void vty_cursor_home(struct vty *vty) {
    while (vty->cursor > 0) {
        vty_cursor_left(vty);
    }
}

void vty_cursor_right(struct vty *vty) {
    if (vty->cursor < vty->length) {
        echo(vty, vty->line + vty->cursor, 1);
        vty->cursor++;
    }
}

void vty_erase_to_end(struct vty *vty) {
    int32_t n = vty->length - vty->cursor;
    if (n <= 0) {
        return;
    }
    echo_repeat(vty, kSpace, n);
    echo_repeat(vty, kBackspace, n);
    std::memset(vty->line + vty->cursor, 0, n);
    vty->length = vty->cursor;
}

void vty_self_insert(struct vty *vty, char c) {
    if (!line_room(vty, 1)) {
        return;
    }
    int32_t tail = vty->length - vty->cursor;
    std::memmove(vty->line + vty->cursor + 1, vty->line + vty->cursor, tail);
    vty->line[vty->cursor] = c;
    vty->length++;
    echo(vty, vty->line + vty->cursor, tail + 1);
    echo_repeat(vty, kBackspace, tail);
    vty->cursor++;
}

void vty_overwrite_char(struct vty *vty, char c) {
    if (vty->cursor >= vty->length && !line_room(vty, 1)) {
        return;
    }
    vty->line[vty->cursor++] = c;
    if (vty->cursor > vty->length) {
        vty->length = vty->cursor;
    }
    echo(vty, &c, 1);
}

void vty_insert_word_overwrite(struct vty *vty, const char *word) {
    // The line ends after the word; trim the word rather than pass the cap.
    int32_t len = static_cast<int32_t>(std::strlen(word));
    int32_t room = line_cap(vty) - 1 - vty->cursor;
    if (len > room) {
        len = room > 0 ? room : 0;
    }
    int32_t old_length = vty->length;
    vty->length = vty->cursor;
    line_room(vty, len);
    std::memcpy(vty->line + vty->cursor, word, len);
    echo(vty, word, len);
    vty->cursor += len;
    if (old_length > vty->cursor) {
        std::memset(vty->line + vty->cursor, 0, old_length - vty->cursor);
    }
    vty->length = vty->cursor;
    vty->line[vty->length] = '\0';
}

void vty_redraw_line(struct vty *vty) {
    echo(vty, vty->line, vty->length);
    vty->cursor = vty->length;
}

void vty_clear_buf(struct vty *vty) {
    vty->cursor = 0;
    vty->length = 0;
    if (vty->line != nullptr) {
        std::memset(vty->line, 0, vty->line_size);
    }
}

void vty_erase_char_at_cursor(struct vty *vty) {
    // Nothing typed at the login dialogue leaves a mode: mode 0 would fall
    // through to configuration.
    if (login_mode(vty) && vty->length == 0) {
        return;
    }
    if (password_mode(vty)) {
        return;
    }
    if (vty->length == 0) {
        vty_out(vty, "\n");
        cli_mode_exit(&vty->ctx);
        vty_prompt(vty);
        vty->cursor = 0;
        return;
    }
    delete_at_cursor(vty);
}

void vty_erase_char_before_cursor(struct vty *vty) {
    delete_before(vty, 1);
}

void vty_erase_word_before_cursor(struct vty *vty) {
    int32_t start = vty->cursor;
    while (start > 0 && blank(vty->line[start - 1])) {
        start--;
    }
    while (start > 0 && !blank(vty->line[start - 1])) {
        start--;
    }
    delete_before(vty, vty->cursor - start);
}

int vty_backward_pure_word(struct vty *vty) {
    int moved = 0;
    while (vty->cursor > 0 && !blank(vty->line[vty->cursor - 1])) {
        vty_cursor_left(vty);
        moved++;
    }
    return moved;
}

int vty_lcd(char **candidates) {
    if (candidates == nullptr || candidates[0] == nullptr || candidates[1] == nullptr) {
        return 0;
    }
    size_t common = std::strlen(candidates[0]);
    for (char **c = candidates + 1; *c != nullptr; c++) {
        size_t i = 0;
        while (i < common && (*c)[i] == candidates[0][i]) {
            i++;
        }
        common = i;
    }
    return static_cast<int>(common);
}

void vty_complete_command(struct vty *vty) {
    cli_tree *tree = tree_of(vty);
    if (login_mode(vty) || tree == nullptr) {
        return;
    }
    char **candidates = cli_complete(tree, vty->ctx.mode, vty->ctx.privilege, vty->line);
    if (candidates == nullptr) {
        return;
    }
    if (candidates[0] != nullptr && candidates[1] == nullptr) {
        show_line_again(vty);
        vty_backward_pure_word(vty);
        vty_insert_word_overwrite(vty, candidates[0]);
        vty_self_insert(vty, ' ');
        free_candidates(candidates);
        return;
    }
    int common = vty_lcd(candidates);
    if (common > 0) {
        show_line_again(vty);
        int erased = vty_backward_pure_word(vty);
        char saved = candidates[0][common];
        candidates[0][common] = '\0';
        vty_insert_word_overwrite(vty, candidates[0]);
        candidates[0][common] = saved;
        if (erased < common) {
            free_candidates(candidates);
            return;
        }
    }
    vty_out(vty, "\n");
    int shown = 0;
    for (char **c = candidates; *c != nullptr; c++) {
        vty_out(vty, "%-10s ", *c);
        if (++shown % kCandidatesPerRow == 0) {
            vty_out(vty, "\n");
        }
    }
    show_line_again(vty);
    free_candidates(candidates);
}

void vty_describe_command(struct vty *vty) {
    cli_tree *tree = tree_of(vty);
    if (login_mode(vty) || tree == nullptr) {
        return;
    }
    vty->ctx.out = vty_out;
    vty->ctx.out_arg = vty;
    cli_describe(&vty->ctx, tree, vty->ctx.mode, vty->ctx.privilege, vty->line, vty->width);
    vty_prompt(vty);
    vty_redraw_line(vty);
}

void vty_hist_add(struct vty *vty) {
    if (vty->hist_on != 1 || vty->length == 0 || vty->line == nullptr) {
        return;
    }
    int32_t last = (vty->hist_next + VTY_MAXHIST - 1) % VTY_MAXHIST;
    if (vty->history[last] != nullptr && std::strcmp(vty->history[last], vty->line) == 0) {
        vty->hist_browse = vty->hist_next;
        return;
    }
    if (vty->history[vty->hist_next] != nullptr) {
        pal_mem_free(kMtypeHist, vty->history[vty->hist_next]);
    }
    vty->history[vty->hist_next] = mfh_strdup(kMtypeHist, vty->line);
    vty->hist_next = (vty->hist_next + 1) % VTY_MAXHIST;
    vty->hist_browse = vty->hist_next;
}

// Browsing runs from the newest entry back to the oldest and stops there:
// the slot at hist_next is where browsing starts (a fresh line) and holds
// only the entry to be overwritten next, so neither direction steps into
// it and the ring never wraps round under the operator's keys.
void vty_previous_line(struct vty *vty) {
    int32_t index = (vty->hist_browse + VTY_MAXHIST - 1) % VTY_MAXHIST;
    if (index == vty->hist_next || vty->history[index] == nullptr) {
        return;
    }
    vty->hist_browse = index;
    vty_history_load(vty);
}

void vty_next_line(struct vty *vty) {
    if (vty->hist_browse == vty->hist_next) {
        return;
    }
    int32_t index = (vty->hist_browse + 1) % VTY_MAXHIST;
    if (index == vty->hist_next || vty->history[index] == nullptr) {
        return;
    }
    vty->hist_browse = index;
    vty_history_load(vty);
}

void vty_history_load(struct vty *vty) {
    const char *entry = vty->history[vty->hist_browse];
    if (entry == nullptr) {
        return;
    }
    vty_cursor_home(vty);
    vty_erase_to_end(vty);
    int32_t len = static_cast<int32_t>(std::strlen(entry));
    if (len >= line_cap(vty)) {
        len = line_cap(vty) - 1;
    }
    line_room(vty, len);
    std::memcpy(vty->line, entry, len);
    vty->line[len] = '\0';
    vty->length = len;
    vty_redraw_line(vty);
}

}  // extern "C"
