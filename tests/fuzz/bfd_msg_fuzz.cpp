// Runs a byte string through one of the BFD body parsers (the first byte
// picks it: b % 3 is service, session, session manage) and checks that every
// session record handed over encodes back to the bytes it was read from,
// that a parse that succeeds uses the whole body, and that a failing one
// leaves the cursor where the bad record begins.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <vector>

#include "lib/clients/bfd_msg.h"

namespace {

// Where the record being handed over began.
const uint8_t *record_start;
uint8_t *const *cursor_now;

int check_session(bfd_msg_header *, void *, void *rec) {
    auto *s = static_cast<bfd_msg_session *>(rec);
    uint8_t out[BFD_MSG_SESSION_IPV6_SIZE];
    uint8_t *ocur = out;
    uint16_t oleft = sizeof out;
    int n = bfd_encode_session(&ocur, &oleft, s);
    if (n <= 0 || *cursor_now != record_start + n || memcmp(out, record_start, n) != 0) {
        abort();
    }
    record_start = *cursor_now;
    return 0;
}

int accept_any(bfd_msg_header *, void *, void *) {
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::vector<uint8_t> body(data + 1, data + size);
    uint16_t left = body.size() > 0xffff ? 0xffff : static_cast<uint16_t>(body.size());
    const uint16_t total = left;
    uint8_t *cur = body.data();
    cursor_now = &cur;
    record_start = cur;
    bfd_msg_header h{};
    int r;
    switch (data[0] % 3) {
        case 0:
            r = bfd_parse_service(&cur, &left, &h, nullptr, accept_any);
            break;
        case 1:
            r = bfd_parse_session(&cur, &left, &h, nullptr, check_session);
            break;
        default:
            r = bfd_parse_session_manage(&cur, &left, &h, nullptr, accept_any);
            break;
    }
    // Success uses the whole body; a failing record is left unread.
    if (cur < body.data() || cur - body.data() + left != total || (r == 0 && left != 0) ||
        (r < 0 && data[0] % 3 == 1 && cur != record_start)) {
        abort();
    }
    return 0;
}
