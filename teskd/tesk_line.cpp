// Log lines. The text comes from any module: control characters are shown,
// never passed on, so no record can move an operator's cursor, recolour the
// terminal or forge a line of its own in a file.
#include "teskd/tesk_line.h"

#include <cstring>

#include "lib/fmt/zprintf.h"

namespace {

constexpr uint32_t kLineEndLen = 2;
constexpr int kNameWidth = 6;
constexpr int kNameSep = 2;  // ": " after the name column

bool is_control(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// Sixteen bytes at once, in the vector unit of whatever machine builds it.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// True when one of the sixteen bytes at p may be a control character (a
// TAB counts as one here; the caller looks at the bytes one by one then).
bool block_has_control(const char *p) {
    Bytes16 v;
    memcpy(&v, p, sizeof v);
    Bytes16 hit = (v < 0x20) | (v == 0x7f);
    uint64_t halves[2];
    memcpy(halves, &hit, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The first control character of text from i on, or n. Sixteen bytes are
// judged at once; a block that may hold one (a TAB too) is looked at
// bytewise.
uint32_t next_control(const char *text, uint32_t i, uint32_t n) {
    for (;;) {
        while (i + 16 <= n && !block_has_control(text + i)) {
            i += 16;
        }
        uint32_t stop = n - i > 16 ? i + 16 : n;
        for (; i < stop; i++) {
            if (is_control(static_cast<unsigned char>(text[i]))) {
                return i;
            }
        }
        if (i == n) {
            return n;
        }
    }
}

}  // namespace

uint32_t tesk_line_escape(char *buf, uint32_t len, uint32_t size, const char *text,
                          uint32_t text_len) {
    uint32_t i = 0;
    while (i < text_len) {
        // Plain bytes go over in runs; only a control character is looked at.
        uint32_t run = next_control(text, i, text_len);
        uint32_t n = run - i;
        if (n > size - len) {
            n = size - len;
        }
        memcpy(buf + len, text + i, n);
        len += n;
        if (run != i + n) {
            return len;  // out of room
        }
        i = run;
        if (i == text_len) {
            break;
        }
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\0' || len + 2 > size) {
            break;
        }
        buf[len++] = '^';
        buf[len++] = static_cast<char>(c == 0x7f ? '?' : c + '@');
        i++;
    }
    return len;
}

uint32_t tesk_line_head(char *buf, uint32_t size, const char *vr_name, const char *time,
                        const char *priority, const char *module, uint32_t pid, uint16_t *skip) {
    const char *name = vr_name != nullptr ? vr_name : TESK_LINE_PVR_NAME;
    int head;
    if (priority != nullptr) {
        head = zsnprintf(buf, size, "%-6s: %s %s: %s[%5d]: ", name, time, priority, module,
                         static_cast<int>(pid));
    } else {
        head =
            zsnprintf(buf, size, "%-6s: %s %s[%5d]: ", name, time, module, static_cast<int>(pid));
    }
    uint32_t room = size - kLineEndLen;
    uint32_t len = head < 0 ? 0 : static_cast<uint32_t>(head);
    // The name column is as wide as the name when it is longer than six.
    size_t name_len = strlen(name);
    int column = static_cast<int>(name_len) > kNameWidth ? static_cast<int>(name_len) : kNameWidth;
    *skip = static_cast<uint16_t>(column + kNameSep);
    return len < room ? len : room;
}

int tesk_line_finish(struct tesk_line *line, char *buf, uint32_t size, uint32_t head_len,
                     uint16_t skip, uint16_t vr_id, const char *text, uint32_t text_len) {
    uint32_t len = tesk_line_escape(buf, head_len, size - kLineEndLen, text, text_len);
    buf[len++] = '\r';
    buf[len++] = '\n';
    if (len < size) {
        buf[len] = '\0';
    }
    line->vr_id = vr_id;
    line->skip = skip;
    line->len = static_cast<uint16_t>(len);
    line->text = buf;
    return static_cast<int>(len);
}

int tesk_line_format(struct tesk_line *line, char *buf, uint32_t size, uint16_t vr_id,
                     const char *vr_name, const char *time, const char *priority,
                     const char *module, uint32_t pid, const char *text, uint32_t text_len) {
    uint16_t skip = 0;
    uint32_t head = tesk_line_head(buf, size, vr_name, time, priority, module, pid, &skip);
    return tesk_line_finish(line, buf, size, head, skip, vr_id, text, text_len);
}
