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

// The first control character of text from i on, or n. Eight bytes are
// judged at once: a word with no byte below 0x20 and none equal to 0x7f
// holds none; a word that may hold one (a TAB too) is looked at bytewise.
uint32_t next_control(const char *text, uint32_t i, uint32_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    for (;;) {
        while (i + 8 <= n) {
            uint64_t w;
            memcpy(&w, text + i, sizeof w);
            uint64_t del = w ^ (kOnes * 0x7f);
            if ((((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kHighs) {
                break;
            }
            i += 8;
        }
        uint32_t stop = n - i > 8 ? i + 8 : n;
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

int tesk_line_format(struct tesk_line *line, char *buf, uint32_t size, uint16_t vr_id,
                     const char *vr_name, const char *time, const char *priority,
                     const char *module, uint32_t pid, const char *text, uint32_t text_len) {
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
    len = len < room ? len : room;
    len = tesk_line_escape(buf, len, room, text, text_len);
    buf[len++] = '\r';
    buf[len++] = '\n';
    if (len < size) {
        buf[len] = '\0';
    }
    // The name column is as wide as the name when it is longer than six.
    size_t name_len = strlen(name);
    int column = static_cast<int>(name_len) > kNameWidth ? static_cast<int>(name_len) : kNameWidth;
    line->vr_id = vr_id;
    line->skip = static_cast<uint16_t>(column + kNameSep);
    line->len = static_cast<uint16_t>(len);
    line->text = buf;
    return static_cast<int>(len);
}
