// A daemon skeleton: the library context with virtual router 0, a timer and
// socket tasks on the event loop, a message server on a local path, and a
// stop on SIGTERM through a self-pipe read task.
//   skeleton_daemon PATH
// Requests are 4 bytes: "ping" is answered "pong", "tick" with the number
// of timer ticks so far (4 bytes, host order).
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/log/zlog.h"
#include "tests/peers/peer_stop.h"

namespace {

uint32_t ticks = 0;

int tick(struct thread *t) {
    ticks++;
    thread_add_timer_timeval(THREAD_LG(t), tick, nullptr, 0, 10000);
    return 0;
}

// Accepted connections are the server user's to keep and to free.
std::set<message_entry *> entries;

int on_connect(message_endpoint *, message_entry *entry, int) {
    entries.insert(entry);
    return 0;
}

int on_disconnect(message_endpoint *, message_entry *entry, int) {
    entries.erase(entry);
    return 0;
}

int on_read(message_endpoint *, message_entry *entry, int fd) {
    char req[4];
    if (message_entry_read(entry, req, sizeof req) != sizeof req) {
        return 0;
    }
    char reply[4];
    if (std::memcmp(req, "ping", 4) == 0) {
        std::memcpy(reply, "pong", 4);
    } else if (std::memcmp(req, "tick", 4) == 0) {
        std::memcpy(reply, &ticks, 4);
    } else {
        return -1;
    }
    return write(fd, reply, sizeof reply) == sizeof reply ? 0 : -1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        return 2;
    }
    lib_globals *lg = lib_create("skeleton");
    if (lg == nullptr || lib_start(lg) != 0) {
        return 1;
    }
    lg->module_id = MODULE_ID_TESK;
    lg->zlog = openzlog(lg, 0, MODULE_ID_TESK, 1);
    lg->zlog->flags = 0;
    if (kva_vr_get_privileged(lg) != lg->vr_current) {
        return 3;
    }

    if (!peer_stop::on(lg, {SIGTERM})) {
        return 1;
    }
    thread_add_timer_timeval(lg, tick, nullptr, 0, 10000);

    message_endpoint *ep = message_server_create(lg);
    message_server_set_style_domain(ep, argv[1]);
    message_server_set_callback(ep, MESSAGE_CALLBACK_CONNECT, on_connect);
    message_server_set_callback(ep, MESSAGE_CALLBACK_DISCONNECT, on_disconnect);
    message_server_set_callback(ep, MESSAGE_CALLBACK_READ, on_read);
    if (message_server_start(ep) != 0) {
        return 1;
    }
    // Ready: the test connects once the socket is there.
    peer_stop::run(lg);
    for (message_entry *e : entries) {
        message_entry_free(e);
    }
    entries.clear();
    message_server_stop(ep);
    message_server_delete(ep);
    lib_stop(lg);
    return 0;
}
