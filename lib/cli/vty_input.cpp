// Terminal input: keys after the telnet layer drive an Emacs-style line
// editor whose echo goes to the owner's output buffer, with a history ring.
// What the editor cannot do alone it hands back as an action.
#include "lib/cli/vty_input.h"

#include <cstring>

#include "lib/cli/vty_telnet.h"
#include "lib/core/buffer.h"
#include "lib/core/memory.h"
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

// Room the line may take: an unauthenticated peer gets far less.
int32_t line_cap(const vty_edit *ed) {
    return ed->login ? VTY_LINE_MAX_LOGIN : VTY_LINE_MAX;
}

// Makes room for `extra` more characters and the terminating zero, doubling
// the line as needed; false when the line would pass its cap.
bool line_room(vty_edit *ed, int32_t extra) {
    int64_t need = static_cast<int64_t>(ed->length) + extra;
    if (need >= line_cap(ed)) {
        return false;
    }
    while (need >= ed->line_size) {
        int32_t size = ed->line_size > 0 ? ed->line_size * 2 : VTY_BUFSIZ;
        auto *line = static_cast<char *>(mfh_realloc(kMtypeLine, ed->line, size));
        std::memset(line + ed->line_size, 0, size - ed->line_size);
        ed->line = line;
        ed->line_size = size;
    }
    return true;
}

void echo(vty_edit *ed, const char *bytes, size_t n) {
    vty_echo_write(ed, bytes, n);
}

// Runs of blanks or backspaces as long as a line's tail, in pieces.
void echo_repeat(vty_edit *ed, char c, int32_t n) {
    char run[64];
    std::memset(run, c, sizeof run);
    while (n > 0) {
        int32_t piece = n < static_cast<int32_t>(sizeof run) ? n : static_cast<int32_t>(sizeof run);
        echo(ed, run, static_cast<size_t>(piece));
        n -= piece;
    }
}

// Removes `count` characters from the cursor on and shows the rest of the
// line moved left over them, in one redraw however many go; the cursor
// stays.
void delete_span(vty_edit *ed, int32_t count) {
    if (count > ed->length - ed->cursor) {
        count = ed->length - ed->cursor;
    }
    if (count <= 0) {
        return;
    }
    std::memmove(ed->line + ed->cursor, ed->line + ed->cursor + count,
                 ed->length - ed->cursor - count);
    std::memset(ed->line + ed->length - count, 0, count);
    ed->length -= count;
    echo(ed, ed->line + ed->cursor, ed->length - ed->cursor);
    echo_repeat(ed, kSpace, count);
    echo_repeat(ed, kBackspace, ed->length - ed->cursor + count);
}

// Removes `count` characters before the cursor.
void delete_before(vty_edit *ed, int32_t count) {
    if (count > ed->cursor) {
        count = ed->cursor;
    }
    ed->cursor -= count;
    echo_repeat(ed, kBackspace, count);
    delete_span(ed, count);
}

bool blank(char c) {
    return c == ' ';
}

void word_left(vty_edit *ed) {
    while (ed->cursor > 0 && blank(ed->line[ed->cursor - 1])) {
        vty_cursor_left(ed);
    }
    while (ed->cursor > 0 && !blank(ed->line[ed->cursor - 1])) {
        vty_cursor_left(ed);
    }
}

void word_right(vty_edit *ed) {
    while (ed->cursor < ed->length && !blank(ed->line[ed->cursor])) {
        vty_cursor_right(ed);
    }
    while (ed->cursor < ed->length && blank(ed->line[ed->cursor])) {
        vty_cursor_right(ed);
    }
}

// Words go in one piece: blanks under the cursor, then the word after.
void delete_word_right(vty_edit *ed) {
    int32_t end = ed->cursor;
    while (end < ed->length && blank(ed->line[end])) {
        end++;
    }
    while (end < ed->length && !blank(ed->line[end])) {
        end++;
    }
    delete_span(ed, end - ed->cursor);
}

// Ctrl-T: at the end of the line the two characters before the cursor
// change places, elsewhere the one before the cursor and the one under it;
// the cursor ends after the pair.
void transpose(vty_edit *ed) {
    if (ed->length <= 1 || ed->cursor <= 0) {
        return;
    }
    int32_t first = ed->cursor == ed->length ? ed->cursor - 2 : ed->cursor - 1;
    echo_repeat(ed, kBackspace, ed->cursor - first);
    char c = ed->line[first];
    ed->line[first] = ed->line[first + 1];
    ed->line[first + 1] = c;
    echo(ed, ed->line + first, 2);
    ed->cursor = first + 2;
}

// Paused output: 'q', 'Q' or Ctrl-C stop it; every other key is taken
// without effect (the owner sends the next page).
int paused_key(uint8_t c) {
    return c == 'q' || c == 'Q' || c == kCtrlC ? VTY_INPUT_STOP : VTY_INPUT_MORE;
}

void escape_key(vty_edit *ed, uint8_t c) {
    if (ed->esc_state == kEscBracket) {
        ed->esc_state = kEscNone;
        switch (c) {
            case 'A':
                vty_previous_line(ed);
                break;
            case 'B':
                vty_next_line(ed);
                break;
            case 'C':
                vty_cursor_right(ed);
                break;
            case 'D':
                vty_cursor_left(ed);
                break;
            default:
                break;
        }
        return;
    }
    ed->esc_state = kEscNone;
    switch (c) {
        case 'b':
            word_left(ed);
            break;
        case 'f':
            word_right(ed);
            break;
        case 'd':
            delete_word_right(ed);
            break;
        case kCtrlH:
        case kDel:
            vty_erase_word_before_cursor(ed);
            break;
        case '[':
            ed->esc_state = kEscBracket;
            break;
        default:
            break;
    }
}

int normal_key(vty_edit *ed, uint8_t c) {
    switch (c) {
        case kCtrlA:
            vty_cursor_home(ed);
            break;
        case kCtrlB:
            vty_cursor_left(ed);
            break;
        case kCtrlC:
            ed->hist_browse = ed->hist_next;
            return VTY_INPUT_END_CONFIG;
        case kCtrlD:
            // Nothing typed at the login dialogue leaves a mode (mode 0
            // would fall through to configuration), and a password is not
            // edited this way.
            if (ed->secret || (ed->login && ed->length == 0)) {
                break;
            }
            if (ed->length == 0) {
                return VTY_INPUT_EXIT_MODE;
            }
            vty_erase_char_at_cursor(ed);
            break;
        case kCtrlE:
            while (ed->cursor < ed->length) {
                vty_cursor_right(ed);
            }
            break;
        case kCtrlF:
            vty_cursor_right(ed);
            break;
        case kCtrlH:
        case kDel:
            vty_erase_char_before_cursor(ed);
            break;
        case kTab:
            // Nothing typed at the login dialogue is a command.
            return ed->login ? VTY_INPUT_MORE : VTY_INPUT_COMPLETE;
        case kLF:
        case kCR:
            return VTY_INPUT_EXECUTE;
        case kCtrlK:
            vty_erase_to_end(ed);
            break;
        case kCtrlN:
            vty_next_line(ed);
            break;
        case kCtrlP:
            vty_previous_line(ed);
            break;
        case kCtrlT:
            transpose(ed);
            break;
        case kCtrlU:
            vty_cursor_home(ed);
            vty_erase_to_end(ed);
            break;
        case kCtrlW:
            vty_erase_word_before_cursor(ed);
            break;
        case kCtrlZ:
            return VTY_INPUT_END_CONFIG;
        case kEsc:
            ed->esc_state = kEscSeen;
            break;
        case '?':
            if (!ed->login) {
                return VTY_INPUT_HELP;
            }
            vty_self_insert(ed, '?');
            break;
        default:
            if (c >= 32 && c <= 126) {
                vty_self_insert(ed, static_cast<char>(c));
            }
            break;
    }
    return VTY_INPUT_MORE;
}

int key(vty_edit *ed, uint8_t c) {
    if (ed->paused) {
        return paused_key(c);
    }
    if (ed->esc_state != kEscNone) {
        escape_key(ed, c);
        return VTY_INPUT_MORE;
    }
    return normal_key(ed, c);
}

}  // namespace

extern "C" {

void vty_edit_init(struct vty_edit *ed, struct buffer *out) {
    *ed = vty_edit{};
    ed->line = static_cast<char *>(mfh_calloc(kMtypeLine, VTY_BUFSIZ));
    ed->line_size = VTY_BUFSIZ;
    ed->hist_on = 1;
    ed->out = out;
    ed->out_max = UINT32_MAX;
}

void vty_edit_free(struct vty_edit *ed) {
    for (char *&entry : ed->history) {
        pal_mem_free(kMtypeHist, entry);
        entry = nullptr;
    }
    pal_mem_free(kMtypeLine, ed->line);
    ed->line = nullptr;
    ed->line_size = 0;
    ed->length = 0;
    ed->cursor = 0;
}

int vty_input_feed(struct vty_telnet *telnet, struct vty_edit *ed, const uint8_t *bytes, size_t n,
                   size_t *taken) {
    for (size_t i = 0; i < n; i++) {
        uint8_t c = bytes[i];
        // Telnet layer first; its state carries over from one read to the
        // next.
        if (vty_telnet_in(telnet, c) != VTY_TELNET_DATA) {
            continue;
        }
        // CR LF or LF CR typed in one read is one Enter.
        bool plain = ed->esc_state == kEscNone && !ed->paused;
        if (plain && i + 1 < n &&
            ((c == kCR && bytes[i + 1] == kLF) || (c == kLF && bytes[i + 1] == kCR))) {
            i++;
        }
        int action = key(ed, c);
        if (action == VTY_INPUT_MORE && vty_edit_overrun(ed)) {
            // Echo goes to the output before anything is sent: an edit near
            // the start of a long line echoes the whole tail, so a read of
            // such keys could pile up far more than it carries.
            action = VTY_INPUT_CLOSE;
        }
        if (action != VTY_INPUT_MORE) {
            *taken = i + 1;
            return action;
        }
    }
    *taken = n;
    return VTY_INPUT_MORE;
}

int vty_edit_overrun(const struct vty_edit *ed) {
    uint32_t now = ed->out != nullptr ? ed->out->total : 0;
    return now > ed->out_base && now - ed->out_base > ed->out_max ? 1 : 0;
}

void vty_echo_write(struct vty_edit *ed, const char *bytes, size_t n) {
    if (n == 0 || ed->secret) {
        return;
    }
    buffer_write(ed->out, bytes, n);
}

void vty_cursor_left(struct vty_edit *ed) {
    if (ed->cursor > 0) {
        ed->cursor--;
        echo(ed, &kBackspace, 1);
    }
}

void vty_cursor_home(struct vty_edit *ed) {
    while (ed->cursor > 0) {
        vty_cursor_left(ed);
    }
}

void vty_cursor_right(struct vty_edit *ed) {
    if (ed->cursor < ed->length) {
        echo(ed, ed->line + ed->cursor, 1);
        ed->cursor++;
    }
}

void vty_erase_to_end(struct vty_edit *ed) {
    int32_t n = ed->length - ed->cursor;
    if (n <= 0) {
        return;
    }
    echo_repeat(ed, kSpace, n);
    echo_repeat(ed, kBackspace, n);
    std::memset(ed->line + ed->cursor, 0, n);
    ed->length = ed->cursor;
}

void vty_self_insert(struct vty_edit *ed, char c) {
    if (!line_room(ed, 1)) {
        return;
    }
    int32_t tail = ed->length - ed->cursor;
    std::memmove(ed->line + ed->cursor + 1, ed->line + ed->cursor, tail);
    ed->line[ed->cursor] = c;
    ed->length++;
    echo(ed, ed->line + ed->cursor, tail + 1);
    echo_repeat(ed, kBackspace, tail);
    ed->cursor++;
}

void vty_overwrite_char(struct vty_edit *ed, char c) {
    if (ed->cursor >= ed->length && !line_room(ed, 1)) {
        return;
    }
    ed->line[ed->cursor++] = c;
    if (ed->cursor > ed->length) {
        ed->length = ed->cursor;
    }
    echo(ed, &c, 1);
}

void vty_insert_word_overwrite(struct vty_edit *ed, const char *word) {
    // The line ends after the word; trim the word rather than pass the cap.
    int32_t len = static_cast<int32_t>(std::strlen(word));
    int32_t room = line_cap(ed) - 1 - ed->cursor;
    if (len > room) {
        len = room > 0 ? room : 0;
    }
    int32_t old_length = ed->length;
    ed->length = ed->cursor;
    line_room(ed, len);
    std::memcpy(ed->line + ed->cursor, word, len);
    echo(ed, word, len);
    ed->cursor += len;
    if (old_length > ed->cursor) {
        std::memset(ed->line + ed->cursor, 0, old_length - ed->cursor);
    }
    ed->length = ed->cursor;
    ed->line[ed->length] = '\0';
}

void vty_redraw_line(struct vty_edit *ed) {
    echo(ed, ed->line, ed->length);
    ed->cursor = ed->length;
}

void vty_clear_buf(struct vty_edit *ed) {
    ed->cursor = 0;
    ed->length = 0;
    if (ed->line != nullptr) {
        std::memset(ed->line, 0, ed->line_size);
    }
}

void vty_erase_char_at_cursor(struct vty_edit *ed) {
    delete_span(ed, 1);
}

void vty_erase_char_before_cursor(struct vty_edit *ed) {
    delete_before(ed, 1);
}

void vty_erase_word_before_cursor(struct vty_edit *ed) {
    int32_t start = ed->cursor;
    while (start > 0 && blank(ed->line[start - 1])) {
        start--;
    }
    while (start > 0 && !blank(ed->line[start - 1])) {
        start--;
    }
    delete_before(ed, ed->cursor - start);
}

int vty_backward_pure_word(struct vty_edit *ed) {
    int moved = 0;
    while (ed->cursor > 0 && !blank(ed->line[ed->cursor - 1])) {
        vty_cursor_left(ed);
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

void vty_hist_add(struct vty_edit *ed) {
    if (ed->hist_on != 1 || ed->length == 0 || ed->line == nullptr) {
        return;
    }
    int32_t last = (ed->hist_next + VTY_MAXHIST - 1) % VTY_MAXHIST;
    if (ed->history[last] != nullptr && std::strcmp(ed->history[last], ed->line) == 0) {
        ed->hist_browse = ed->hist_next;
        return;
    }
    if (ed->history[ed->hist_next] != nullptr) {
        pal_mem_free(kMtypeHist, ed->history[ed->hist_next]);
    }
    ed->history[ed->hist_next] = mfh_strdup(kMtypeHist, ed->line);
    ed->hist_next = (ed->hist_next + 1) % VTY_MAXHIST;
    ed->hist_browse = ed->hist_next;
}

// Browsing runs from the newest entry back to the oldest and stops there:
// the slot at hist_next is where browsing starts (a fresh line) and holds
// only the entry to be overwritten next, so neither direction steps into
// it and the ring never wraps round under the operator's keys.
void vty_previous_line(struct vty_edit *ed) {
    int32_t index = (ed->hist_browse + VTY_MAXHIST - 1) % VTY_MAXHIST;
    if (index == ed->hist_next || ed->history[index] == nullptr) {
        return;
    }
    ed->hist_browse = index;
    vty_history_load(ed);
}

void vty_next_line(struct vty_edit *ed) {
    if (ed->hist_browse == ed->hist_next) {
        return;
    }
    int32_t index = (ed->hist_browse + 1) % VTY_MAXHIST;
    if (index == ed->hist_next || ed->history[index] == nullptr) {
        return;
    }
    ed->hist_browse = index;
    vty_history_load(ed);
}

void vty_history_load(struct vty_edit *ed) {
    const char *entry = ed->history[ed->hist_browse];
    if (entry == nullptr) {
        return;
    }
    vty_cursor_home(ed);
    vty_erase_to_end(ed);
    int32_t len = static_cast<int32_t>(std::strlen(entry));
    if (len >= line_cap(ed)) {
        len = line_cap(ed) - 1;
    }
    line_room(ed, len);
    std::memcpy(ed->line, entry, len);
    ed->line[len] = '\0';
    ed->length = len;
    vty_redraw_line(ed);
}

}  // extern "C"
