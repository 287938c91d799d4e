// Decodes a byte string as a run of 14-byte records and checks that each one
// encodes back to the same bytes and that a short tail is refused untouched.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <vector>

#include "lib/core/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> in(data, data + size);
    uint16_t left = size > 0xffff ? 0xffff : static_cast<uint16_t>(size);
    uint8_t *cur = in.data();
    for (;;) {
        uint8_t *before = cur;
        uint16_t left_before = left;
        message_record14 rec;
        int r = message_record14_decode(&cur, &left, &rec);
        if (r == MESSAGE_ERR_SHORT_BUFFER) {
            if (left_before >= MESSAGE_RECORD14_SIZE || cur != before || left != left_before) {
                abort();
            }
            break;
        }
        if (r != MESSAGE_RECORD14_SIZE || cur != before + 14 || left != left_before - 14) {
            abort();
        }
        uint8_t out[MESSAGE_RECORD14_SIZE];
        uint8_t *ocur = out;
        uint16_t oleft = sizeof out;
        if (message_record14_encode(&ocur, &oleft, &rec) != MESSAGE_RECORD14_SIZE || oleft != 0 ||
            memcmp(out, before, sizeof out) != 0) {
            abort();
        }
    }
    return 0;
}
