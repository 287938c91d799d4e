// Management line records from arbitrary bytes: the framing stays within
// what it was given, the header decodes, lengths outside the record's
// bounds are told apart, and the text always ends inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "tests/fuzz/fuzz_target.h"

#include "lib/cli/line.h"
#include "lib/core/lib.h"
#include "lib/core/modbmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static lib_globals lg;
    static line_record rec;
    lg.module_id = MODULE_ID_TESK;
    rec.lg = &lg;
    // The framing never claims more than it was given, nor a length the
    // record format does not allow.
    int whole = line_record_get(data, size);
    if (whole > 0 &&
        (static_cast<size_t>(whole) > size || whole < LINE_HEADER_LEN || whole > LINE_MSG_MAX)) {
        __builtin_trap();
    }
    size_t n = size < sizeof rec.buf ? size : sizeof rec.buf;
    if (n < LINE_HEADER_LEN) {
        return 0;
    }
    memset(rec.buf, 0xff, sizeof rec.buf);
    memcpy(rec.buf, data, n);
    line_header_decode(&rec);
    if (rec.length < LINE_HEADER_LEN || rec.length > LINE_MSG_MAX) {
        return 0;
    }
    rec.buf[rec.length] = '\0';
    size_t len = strlen(rec.text);
    if (rec.text + len > reinterpret_cast<char *>(rec.buf) + rec.length || rec.privilege > 16) {
        __builtin_trap();
    }
    line_header_encode(&rec);
    return 0;
}
