// Stand-in until the running configuration lands: the configuration-read
// timer, the writers and the installer the host record calls, doing only
// what start-up needs.
#include "lib/cli/host_config.h"

#include "lib/core/thread.h"
#include "lib/core/vr.h"

extern "C" {

int host_running_config_init(struct cli_tree *) {
    return 0;
}

int host_service_write(struct cli_ctx *) {
    return 0;
}

int host_config_write(struct cli_ctx *) {
    return 0;
}

int host_config_write_file(struct cli_ctx *, struct kva_vr *) {
    return -1;
}

int host_show_startup_config(struct cli_ctx *, int, char **) {
    return 0;
}

int host_config_read_event(struct thread *t) {
    auto *vr = static_cast<kva_vr *>(THREAD_ARG(t));
    vr->config_read_timer = nullptr;
    return 0;
}

}  // extern "C"
