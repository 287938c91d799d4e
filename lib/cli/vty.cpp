// Terminal server: sessions, login dialogue, output and paging.
#include "lib/cli/vty.h"

#include "lib/core/memory.h"
#include "lib/core/vector.h"

namespace {

constexpr uint32_t kSlots = 8;
vty_hooks g_hooks{};
int g_login_timeout = VTY_LOGIN_TIMEOUT;

}  // namespace

extern "C" {

void vty_hooks_set(const struct vty_hooks *hooks) {
    g_hooks = hooks != nullptr ? *hooks : vty_hooks{};
}

const struct vty_hooks *vty_hooks_get(void) {
    return &g_hooks;
}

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

void *vty_server_aux_get(struct lib_globals *) {
    return nullptr;
}
int vty_server_start(struct lib_globals *, uint16_t) {
    return -1;
}
int vty_serv_sock_family(struct lib_globals *, struct vty_server *, uint16_t, int) {
    return -1;
}
void vty_event(struct lib_globals *, int, int, struct vty *) {}
int vty_accept_cb(struct thread *) {
    return -1;
}
void vty_login_timeout_set(int seconds) {
    g_login_timeout = seconds;
}
int vty_server_port(struct lib_globals *) {
    return 0;
}
struct vty *vty_new(struct lib_globals *) {
    return nullptr;
}
struct vty *vty_create(struct lib_globals *, struct kva_vr *, struct vty_server *, int,
                       struct prefix *, struct prefix *) {
    return nullptr;
}
void vty_close(struct vty *) {}
int vty_config_unlock(struct vty *) {
    return 0;
}
int vty_shell(struct vty *vty) {
    return vty->type == VTY_SHELL;
}
int vty_shell_serv(struct vty *vty) {
    return vty->type == VTY_SHELL_SERV;
}
int vty_monitor_output(struct vty *vty) {
    return (vty->monitor & VTY_MONITOR_WRITING) != 0;
}
int vty_out(void *, const char *, ...) {
    return 0;
}
int vty_prompt(struct vty *) {
    return 0;
}
int vty_time_print(struct vty *, int) {
    return 0;
}
int vty_monitor_log(struct lib_globals *, const char *, const char *, const char *) {
    return 0;
}
int vty_flush_cb(struct thread *) {
    return 0;
}
int vty_timeout(struct thread *) {
    return 0;
}
void vty_do_window_size(struct vty *) {}
void vty_dont_linemode(struct vty *) {}
void vty_will_suppress_go_ahead(struct vty *) {}
void vty_will_echo(struct vty *) {}
int vty_command(struct vty *, char *) {
    return 0;
}
int vty_execute(struct vty *) {
    return 0;
}
int vty_auth(struct vty *, const char *) {
    return 0;
}
int vty_vr_close(struct kva_vr *) {
    return 0;
}
int vty_vr_unbind(struct kva_vr *) {
    return 0;
}
int vty_session_close(struct connected_address *) {
    return 0;
}

}  // extern "C"
