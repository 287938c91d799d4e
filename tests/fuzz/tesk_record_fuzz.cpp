// The collector's read path on arbitrary input: the first byte picks how the
// stream is cut into arrivals, the rest is the stream. Each arrival is added
// to a connection's input as the message layer does, and the collector's own
// read callback takes the records: judged, counted, formatted and fanned out
// to virtual routers 0 and 3 and a terminal bound to both. A refused record
// ends the connection. What the terminal shows must be lines that end in
// "\r\n" and hold no other control character but TAB.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/message.h"
#include "lib/core/vector.h"
#include "lib/ctx/lib_ctx.h"
#include "teskd/tesk.h"
#include "teskd/tesk_admin.h"
#include "teskd/tesk_server.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// A daemon without sockets or files: the collector's record, an endpoint
// that only carries it, and a pseudo-terminal subscribed to every router.
struct Collector {
    lib_globals *lg = nullptr;
    tesk_server server{};
    message_endpoint ep{};
    int master = -1;
    int slave = -1;
    // The terminal's last byte, kept across reads: a "\r" ends one read, its
    // "\n" begins the next.
    char last = '\n';

    Collector() {
        memory_init(TESK_MODULE_ID);
        lg = lib_create("teskd");
        lib_start(lg);
        lg->module_id = TESK_MODULE_ID;
        tesk_globals_init(lg);
        tesk_add_vr("blue", 3);
        server.lg = lg;
        server.clients = vector_init(TESK_SERVER_CLIENT_SLOTS);
        server.conns = list_new();
        ep.lg = lg;
        ep.fd = -1;
        ep.owner = &server;
        char name[128];
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) == 0) {
            fcntl(master, F_SETFL, O_NONBLOCK);
            tesk_add_term_to_vr(0, name, TESK_TARGET_ALL);
        }
    }

    void check_terminal() {
        char buf[65536];
        ssize_t n;
        while (master >= 0 && (n = read(master, buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; i++) {
                auto b = static_cast<unsigned char>(buf[i]);
                bool ok = b == '\n'   ? last == '\r'
                          : b == '\r' ? last != '\r'
                                      : last != '\r' && (b >= 0x20 || b == '\t') && b != 0x7f;
                if (!ok) {
                    __builtin_trap();
                }
                last = buf[i];
            }
        }
    }
};

// What message_server_read does with the input once bytes have arrived:
// the callback runs while it takes records. False when the connection ends.
bool take(Collector *c, message_entry *entry) {
    message_input *in = &entry->in;
    while (in->end > in->start) {
        in->mark = in->start;
        if (tesk_server_read_msg(&c->ep, entry, -1) < 0) {
            return false;
        }
        if (in->start == in->mark) {
            break;
        }
    }
    // A full input that the callback leaves untouched ends it too.
    return in->end - in->start != in->size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    static Collector c;
    size_t chunk = 1 + data[0] % 64;
    data++;
    size--;
    message_entry *entry = message_entry_new();
    entry->lg = c.lg;
    entry->server = &c.ep;
    entry->fd = -1;
    tesk_server_connect(&c.ep, entry, -1);
    message_input *in = &entry->in;
    for (size_t off = 0; off < size;) {
        if (in->start > 0) {
            memmove(in->data, in->data + in->start, in->end - in->start);
            in->end -= in->start;
            in->start = 0;
        }
        size_t n = size - off < chunk ? size - off : chunk;
        n = n < in->size - in->end ? n : in->size - in->end;
        memcpy(in->data + in->end, data + off, n);
        in->end += static_cast<uint32_t>(n);
        off += n;
        bool open = take(&c, entry);
        c.check_terminal();
        if (!open) {
            break;
        }
    }
    tesk_server_disconnect(&c.ep, entry, -1);
    message_entry_free(entry);
    return 0;
}
