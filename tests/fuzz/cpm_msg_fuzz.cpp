// Feeds a byte string to the CPM server's read callback as one connection's
// input, the way the message layer does, and checks the header codec's
// round trip on every header the server takes. Then feeds it to a client's
// input in arrivals of one size (picked by the length) and checks that the
// messages taken are the stream's own bytes, in order, each whole.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "tests/fuzz/fuzz_target.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "lib/clients/cpm_server.h"
#include "lib/core/memory.h"
#include "lib/core/message.h"

namespace {

int consume(uint8_t **pnt, uint16_t *size, cpm_msg_header *header, void *, cpm_callback_fn) {
    if (*size != header->length - CPM_MSG_HEADER_SIZE) {
        abort();
    }
    *pnt += *size;
    *size = 0;
    return header->type == 1 ? -1 : 0;
}

int nothing(cpm_msg_header *, void *, void *) {
    return 0;
}

void client_input(const uint8_t *data, size_t size) {
    std::vector<uint8_t> room(CPM_MSG_INPUT_SIZE);
    message_input input{};
    message_input *in = &input;
    in->data = room.data();
    in->size = static_cast<uint32_t>(room.size());
    std::vector<uint8_t> msg(CPM_MSG_MAX_SIZE);
    const size_t arrival = 1 + size % 97;
    size_t fed = 0;
    size_t taken = 0;
    while (fed < size) {
        message_input_compact(in);
        size_t n = std::min({arrival, size - fed, size_t{in->size - in->end}});
        memcpy(in->data + in->end, data + fed, n);
        in->end += static_cast<uint32_t>(n);
        fed += n;
        for (;;) {
            cpm_msg_header h{};
            int r = cpm_msg_input_take(in, CPM_MSG_MAX_SIZE, msg.data(), &h);
            if (r < 0) {
                return;
            }
            if (r == 0) {
                break;
            }
            if (r < CPM_MSG_HEADER_SIZE || r > CPM_MSG_MAX_SIZE || r != h.length ||
                memcmp(msg.data(), data + taken, static_cast<size_t>(r)) != 0) {
                abort();
            }
            taken += static_cast<size_t>(r);
        }
        // What waits is less than one message: the next arrival has room.
        if (in->end - in->start >= CPM_MSG_MAX_SIZE) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= CPM_MSG_HEADER_SIZE) {
        std::vector<uint8_t> head(data, data + CPM_MSG_HEADER_SIZE);
        uint8_t *cur = head.data();
        uint16_t left = CPM_MSG_HEADER_SIZE;
        cpm_msg_header h;
        uint8_t out[CPM_MSG_HEADER_SIZE];
        uint8_t *ocur = out;
        uint16_t oleft = sizeof out;
        if (cpm_decode_header(&cur, &left, &h) != CPM_MSG_HEADER_SIZE ||
            cpm_encode_header(&ocur, &oleft, &h) != CPM_MSG_HEADER_SIZE ||
            memcmp(out, data, sizeof out) != 0) {
            abort();
        }
    }

    cpm_parser_fn parsers[3] = {consume, consume, nullptr};
    cpm_callback_fn callbacks[3] = {nothing, nothing, nothing};
    auto server = std::make_unique<cpm_server>();
    server->max_msg_type = 3;
    server->parser = parsers;
    server->callback = callbacks;
    auto entry = std::make_unique<cpm_server_entry>();
    entry->server = server.get();
    message_entry me{};
    me.fd = -1;
    me.owner = entry.get();
    // The input grows by realloc when a message is incomplete: it must be
    // the library's block, as the message layer's is.
    me.in.size = size > 0 ? static_cast<uint32_t>(size) : 1;
    me.in.data = static_cast<uint8_t *>(mfh_malloc(MTYPE_MESSAGE_ENTRY, me.in.size));
    memcpy(me.in.data, data, size);
    me.in.end = static_cast<uint32_t>(size);
    entry->me = &me;

    while (me.in.end > me.in.start) {
        me.in.mark = me.in.start;
        me.in.waiting = 0;
        int r = cpm_server_read_cb(nullptr, &me, -1);
        if (r < 0 || me.in.waiting || me.in.start == me.in.mark) {
            break;
        }
        if (r > CPM_MSG_BUF_SIZE) {
            abort();
        }
    }
    pal_mem_free(MTYPE_MESSAGE_ENTRY, me.in.data);

    client_input(data, size);
    return 0;
}
