// Stand-in for the terminal server until it lands: the server record's
// creation and release, which every daemon's start-up and teardown need.
#include "lib/cli/vty.h"

#include "lib/core/memory.h"
#include "lib/core/vector.h"

namespace {
constexpr uint32_t kSlots = 8;
}

extern "C" {

struct vty_server *vty_server_new(struct cli_tree *tree) {
    if (tree == nullptr) {
        return nullptr;
    }
    auto *server = static_cast<vty_server *>(mfh_calloc(MTYPE_VTY_SERVER, sizeof(vty_server)));
    server->vtys = vector_init(kSlots);
    server->listeners = vector_init(kSlots);
    server->tree = tree;
    return server;
}

void vty_server_free(struct vty_server **server) {
    if (server == nullptr || *server == nullptr) {
        return;
    }
    vector_free((*server)->vtys);
    vector_free((*server)->listeners);
    pal_mem_free(MTYPE_VTY_SERVER, *server);
    *server = nullptr;
}

}  // extern "C"
