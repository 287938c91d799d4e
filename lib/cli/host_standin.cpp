// Stand-in until the host record lands: the record and its owner.
#include "lib/cli/host.h"

#include "lib/cli/cli_mode.h"
#include "lib/cli/omu_client.h"
#include "lib/cli/show_server.h"
#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "pal/pal_memory.h"

struct host *host_new(struct kva_vr *vr) {
    auto *h = static_cast<host *>(mfh_calloc(MTYPE_HOST, sizeof(host)));
    h->vr = vr;
    h->lines = -1;
    return h;
}

void host_free(struct host *h) {
    if (h == nullptr) {
        return;
    }
    pal_mem_free(30, h->config_file);
    pal_mem_free(MTYPE_HOST, h);
}

// The show server is all a daemon needs of this until the host commands land.
int host_vty_init(struct lib_globals *lg) {
    return show_server_init(lg) != nullptr ? 0 : -1;
}

int host_config_start(struct lib_globals *lg) {
    cli_sort(lg->cli_tree);
    if (lg->module_id != 18) {
        lg->vr_callbacks[VR_CALLBACK_CONFIG_READ] = omu_client_send_config_request;
        omu_client_create(lg, 0);
    }
    return 0;
}

int host_config_read_event(struct thread *t) {
    auto *vr = static_cast<kva_vr *>(THREAD_ARG(t));
    vr->config_read_timer = nullptr;
    return 0;
}
