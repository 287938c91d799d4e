/*
 * Collects configuration text as a vector of heap lines built from formatted pieces:
 * cfg_vect_add_cmd appends each piece to the open line until a piece ending in a newline closes
 * it. pending_len holds the open line's length and pending_index its slot; a length of 0 means no
 * line is open. cfg_vect_out writes every line through the callback and frees it, leaving the
 * vector empty for the next round. cfg_vect_reset drops the lines without writing them.
 */
#include "lib/core/cfg_vect.h"

#include <cstdarg>
#include <cstring>

#include "lib/core/memory.h"
#include "lib/core/vector.h"
#include "lib/fmt/zprintf.h"

namespace {

constexpr uint32_t kInitialSlots = 100;

char *line_at(struct cfg_vect *vect, uint32_t index) {
    return static_cast<char *>(vector_lookup_index(vect->lines, index));
}

// Frees every stored line and closes the open one.
void drop_lines(struct cfg_vect *vect) {
    for (uint32_t i = 0; i < vect->lines->active; i++) {
        char *line = line_at(vect, i);
        if (line != nullptr) {
            vector_unset(vect->lines, i);
            pal_mem_free(MTYPE_CONFIG, line);
        }
    }
    vect->pending_len = 0;
    vect->pending_index = 0;
}

}  // namespace

struct cfg_vect *cfg_vect_init(struct cfg_vect *vect) {
    if (vect == nullptr) {
        vect = static_cast<struct cfg_vect *>(mfh_calloc(MTYPE_CONFIG, sizeof *vect));
    }
    if (vect->lines == nullptr) {
        vect->lines = vector_init(kInitialSlots);
    }
    drop_lines(vect);
    return vect;
}

// The parentheses around the name keep a function-like macro of that name from expanding in this
// definition.
void(cfg_vect_add_cmd)(struct cfg_vect *vect, const char *format, ...) {
    char text[CFG_VECT_TEXT_MAX + 1];
    va_list ap;
    va_start(ap, format);
    va_list again;
    // The first formatting uses up ap, so the copy serves the second pass, which runs only for
    // overlong text.
    va_copy(again, ap);
    int full = zvsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (full <= 0) {
        va_end(again);
        return;
    }
    size_t len = static_cast<size_t>(full);
    // Worked case, were the limit 5: "abcdef\n" formats to 7 bytes and text holds "abcde". The
    // full pass shows a newline at the end, so the stored piece becomes "abcd\n".
    if (len > CFG_VECT_TEXT_MAX) {
        // The cut must not eat the newline that ends the line, or the next
        // line would be glued onto this one.
        char *whole = static_cast<char *>(mfh_malloc(MTYPE_CONFIG, len + 1));
        zvsnprintf(whole, len + 1, format, again);
        bool ends_line = whole[len - 1] == '\n';
        pal_mem_free(MTYPE_CONFIG, whole);
        len = CFG_VECT_TEXT_MAX;
        if (ends_line) {
            text[len - 1] = '\n';
        }
    }
    va_end(again);

    char *line = vect->pending_len > 0 ? line_at(vect, vect->pending_index) : nullptr;
    if (line != nullptr) {
        // The open line grows by the piece; realloc may move it, so its slot is set again.
        line = static_cast<char *>(mfh_realloc(MTYPE_CONFIG, line, vect->pending_len + len + 1));
        std::memcpy(line + vect->pending_len, text, len);
        line[vect->pending_len + len] = '\0';
        vector_set_index(vect->lines, vect->pending_index, line);
    } else {
        line = static_cast<char *>(mfh_malloc(MTYPE_CONFIG, len + 1));
        std::memcpy(line, text, len);
        line[len] = '\0';
        vect->pending_index = vector_set(vect->lines, line);
        vect->pending_len = 0;
    }

    // A piece ending in a newline closes the line; otherwise its length is added so the next call
    // appends to this slot.
    if (text[len - 1] == '\n') {
        vect->pending_len = 0;
    } else {
        vect->pending_len += len;
    }
}

void cfg_vect_out(struct cfg_vect *vect, cfg_vect_out_fn out, void *arg) {
    for (uint32_t i = 0; i < vect->lines->active; i++) {
        char *line = line_at(vect, i);
        if (line == nullptr) {
            continue;
        }
        zprintf_out(out, arg, "%s", line);
        vector_unset(vect->lines, i);
        pal_mem_free(MTYPE_CONFIG, line);
    }
    vect->pending_len = 0;
    vect->pending_index = 0;
}

void cfg_vect_reset(struct cfg_vect *vect) {
    drop_lines(vect);
}

uint32_t cfg_vect_count(struct cfg_vect *vect) {
    return vector_count(vect->lines);
}

// Lines are freed here before cfg_vect_free releases the vector and the record.
void cfg_vect_del(struct cfg_vect *vect) {
    if (vect == nullptr) {
        return;
    }
    cfg_vect_reset(vect);
    cfg_vect_free(vect);
}

void cfg_vect_free(struct cfg_vect *vect) {
    if (vect == nullptr) {
        return;
    }
    vector_free(vect->lines);
    pal_mem_free(MTYPE_CONFIG, vect);
}

void cfg_vect_add_text(struct cfg_vect *vect, const char *text) {
    char piece[CFG_VECT_TEXT_MAX + 1];
    size_t left = std::strlen(text);
    while (left > 0) {
        // Pieces no longer than the limit are never cut in cfg_vect_add_cmd. Only a piece's last
        // byte decides whether the line closes, so text of the limit plus 3 bytes goes out as two
        // pieces joined in one stored line. Passing it through "%s" keeps percent signs literal.
        size_t n = left < CFG_VECT_TEXT_MAX ? left : CFG_VECT_TEXT_MAX;
        std::memcpy(piece, text, n);
        piece[n] = '\0';
        cfg_vect_add_cmd(vect, "%s", piece);
        text += n;
        left -= n;
    }
}
