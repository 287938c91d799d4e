// The collector's record reader on arbitrary input: the first byte picks how
// the stream is cut into arrivals, the rest is the stream. Each arrival is
// appended to a connection buffer and every whole record is taken, as the
// server does; a refused record ends the connection.
#include <cstdint>
#include <cstring>
#include <vector>
#include "tests/fuzz/fuzz_target.h"

#include "lib/log/tesk_msg.h"
#include "teskd/tesk_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t chunk = 1 + data[0] % 64;
    data++;
    size--;
    std::vector<uint8_t> conn;
    static char line_buf[TESK_LINE_SIZE];
    for (size_t off = 0; off < size; off += chunk) {
        size_t n = size - off < chunk ? size - off : chunk;
        conn.insert(conn.end(), data + off, data + off + n);
        size_t start = 0;
        for (;;) {
            tesk_msg msg{};
            int used = tesk_msg_parse(conn.data() + start,
                                      static_cast<uint32_t>(conn.size() - start), &msg);
            if (used < 0) {
                return 0;
            }
            if (used == 0) {
                break;
            }
            if (msg.hdr.type == TESK_MSG_TYPE_DATA) {
                tesk_line line{};
                tesk_line_format(&line, line_buf, sizeof line_buf, 0, nullptr,
                                 "2026/12/17 05:40:59", msg.hdr.priority < 0 ? nullptr : "errors",
                                 "BGP", msg.hdr.pid, msg.text, msg.hdr.length);
                if (line.len < 2 || memcmp(line.text + line.len - 2, "\r\n", 2) != 0) {
                    __builtin_trap();
                }
            }
            start += static_cast<size_t>(used);
        }
        conn.erase(conn.begin(), conn.begin() + static_cast<long>(start));
    }
    return 0;
}
