#include "lib/core/lib.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "lib/cli/cli.h"
#include "lib/cli/omu_client.h"
#include "lib/cli/show_server.h"
#include "lib/cli/vty.h"
#include "lib/clients/bfd_client.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/fm/fm.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog.h"
#include "lib/snmp/snmp.h"
#include "pal/pal_assert.h"
#include "pal/pal_memory.h"
#include "pal/pal_socket.h"
#include "pal/pal_stdlib.h"
#include "pal/pal_time.h"

struct lib_globals *QG = nullptr;
struct lib_globals *pal_qg = nullptr;

namespace {

// Event-loop faults (a descriptor closed while registered, ...) go to the
// daemon's own log like every other error.
void thread_error_to_log(lib_globals *lg, const char *text) {
    if (lg != nullptr) {
        zlog_err(lg, "%s", text);
    } else {
        fprintf(stderr, "%s\n", text);
    }
}

constexpr int kMtypeMotd = 31;
constexpr int kMtypeCwd = 30;
constexpr size_t kMotdSize = 100;
constexpr size_t kCwdSize = 4096;
constexpr const char *kMotdDefault = "\r\n";
constexpr const char *kCpuInfoPath = "/proc/cpuinfo";
constexpr int kOmuModule = 18;

void log_level_free(void *data) {
    auto *ll = static_cast<lib_log_level *>(data);
    pal_mem_free(MTYPE_LIB_GLOBALS, ll->name);
    pal_mem_free(MTYPE_LIB_GLOBALS, ll);
}

// The subtree records are the library's own (smux_register_subtree makes
// them), so they go with the list.
void smux_subtrees_free(lib_globals *lg) {
    if (lg->smux_subtrees == nullptr) {
        return;
    }
    for (listnode *n = lg->smux_subtrees->head; n != nullptr; n = n->next) {
        pal_mem_free(MTYPE_SMUX_SUBTREE, n->data);
        n->data = nullptr;
    }
    list_delete(lg->smux_subtrees);
    lg->smux_subtrees = nullptr;
}

}  // namespace

extern "C" {

struct lib_globals *lib_create(const char *progname) {
    struct utsname names {};
    uname(&names);

    auto *lg = static_cast<lib_globals *>(mfh_calloc(MTYPE_LIB_GLOBALS, sizeof(lib_globals)));
    auto *ll = static_cast<lib_log_level *>(mfh_calloc(MTYPE_LIB_GLOBALS, sizeof(lib_log_level)));

    lg->log_levels = list_create(nullptr, log_level_free);
    lg->log_level = LIB_LOG_LEVEL_DEFAULT;
    ll->name = mfh_strdup(MTYPE_LIB_GLOBALS, progname != nullptr ? progname : "");
    ll->default_level = LIB_LOG_LEVEL_DEFAULT;
    ll->level = LIB_LOG_LEVEL_DEFAULT;
    listnode_add(lg->log_levels, ll);

    modbmap_init_all();
    thread_log_hook_set(thread_error_to_log);
    lg->flags &= static_cast<uint8_t>(~LIB_FLAG_STOPPING);

    if (progname != nullptr) {
        zsnprintf(lg->progname, sizeof lg->progname, "%s", progname);
    }
    zsnprintf(lg->hostname, sizeof lg->hostname, "%s", names.nodename);
    lg->smux_sock = -1;

    if (pal_log_start(lg) != 0) {
        lib_clean(lg);
        return nullptr;
    }
    lg->pal_sock_started = pal_sock_start(lg);
    lg->pal_stdlib_started = pal_stdlib_start(lg);
    lg->pal_str_started = pal_strstart(lg);
    lg->pal_time_started = pal_time_start(lg);
    if (!lg->pal_sock_started || !lg->pal_stdlib_started || !lg->pal_str_started ||
        !lg->pal_time_started) {
        lib_clean(lg);
        return nullptr;
    }

    lg->motd = kva_motd_new(lg);
    lg->cwd = kva_cwd_new();
    lg->cli_tree = cli_tree_new();
    lg->pend_task = nullptr;
    lg->master = thread_master_create();
    if (lg->master == nullptr) {
        lib_clean(lg);
        return nullptr;
    }

    fmInitFaultRecording(lg);
    memory_set_qg(lg);
    kva_vr_init(lg);
    if_master_init(&lg->ifg, lg);
    return lg;
}

int lib_start(struct lib_globals *lg) {
    snmp_make_tree(lg);
    lg->vr_current = kva_vr_get_by_id(lg, 0);
    return 0;
}

int lib_stop(struct lib_globals *lg) {
    if (lg == nullptr) {
        return 0;
    }
    lg->flags |= LIB_FLAG_STOPPING;
    lib_clean(lg);
    return 0;
}

struct lib_globals *lib_clean(struct lib_globals *lg) {
    if (lg == nullptr) {
        return nullptr;
    }
    if (lg->bfd_client != nullptr) {
        bfd_client_api_client_delete(lg);
    }
    if (lg->module_id != kOmuModule && lg->omu_client != nullptr) {
        omu_client_delete(lg);
    }
    if (lg->show_server != nullptr) {
        show_server_finish(lg);
    }
    if (lg->vty_server != nullptr) {
        vty_server_free(&lg->vty_server);
    }
    if (lg->ifg.lg != nullptr) {
        if_master_finish(&lg->ifg);
    }
    if (lg->vr_vec != nullptr) {
        kva_vr_finish(lg);
    }
    // Nothing may log in a virtual router that is gone.
    lg->vr_current = nullptr;

    if (lg->zlog != nullptr) {
        closezlog(lg, lg->zlog);
        lg->zlog = nullptr;
    }
    if (lg->zlog_default != nullptr) {
        closezlog(lg, lg->zlog_default);
        lg->zlog_default = nullptr;
    }

    if (lg->motd != nullptr) {
        kva_motd_free(lg->motd);
        lg->motd = nullptr;
    }
    if (lg->cwd != nullptr) {
        kva_cwd_free(lg->cwd);
        lg->cwd = nullptr;
    }

    if (lg->pal_sock_started) {
        pal_sock_stop(lg);
    }
    if (lg->pal_stdlib_started) {
        pal_stdlib_stop();
    }
    if (lg->pal_str_started) {
        pal_strstop(lg);
    }
    if (lg->pal_time_started) {
        pal_time_stop();
    }

    if (lg->cli_tree != nullptr) {
        cli_tree_free(lg->cli_tree);
        lg->cli_tree = nullptr;
    }
    fmCleanFaultRecording(lg);
    // The level records and the subtree list are the context's too.
    if (lg->log_levels != nullptr) {
        list_delete(lg->log_levels);
        lg->log_levels = nullptr;
    }
    smux_subtrees_free(lg);

    pal_log_stop();

    if (lg->master != nullptr) {
        thread_master_finish(lg->master);
        lg->master = nullptr;
    }

    memory_unset_qg(lg);
    pal_mem_free(MTYPE_LIB_GLOBALS, lg);
    memory_finish();
    return nullptr;
}

int lib_set_context(struct lib_globals *lg, struct kva_vr *vr, struct kva_vrf *vrf) {
    if (lg == nullptr) {
        return LIB_ERR_FAILURE;
    }
    if (vr != nullptr && vrf != nullptr) {
        lg->vr_current = vr;
        vr->vrf_current = vrf;
        return 0;
    }
    if (vr != nullptr) {
        kva_vrf *def = kva_vrf_lookup_by_name(vr, nullptr);
        if (def == nullptr) {
            return LIB_ERR_FAILURE;
        }
        lg->vr_current = vr;
        vr->vrf_current = def;
        return 0;
    }
    if (lg->vr_current == nullptr) {
        return LIB_ERR_FAILURE;
    }
    if (vrf != nullptr) {
        lg->vr_current->vrf_current = vrf;
        return 0;
    }
    kva_vrf *def = kva_vrf_lookup_by_name(lg->vr_current, nullptr);
    if (def == nullptr) {
        return LIB_ERR_FAILURE;
    }
    lg->vr_current->vrf_current = def;
    return 0;
}

int lib_set_context_by_if(struct lib_globals *lg, struct interface *ifp) {
    if (ifp == nullptr) {
        return LIB_ERR_FAILURE;
    }
    return lib_set_context(lg, ifp->vr, ifp->vrf);
}

int lib_set_context_by_id(struct lib_globals *lg, uint32_t vr_id, uint32_t vrf_id) {
    kva_vr *vr = kva_vr_lookup_by_id(lg, vr_id);
    if (vr == nullptr) {
        return LIB_ERR_FAILURE;
    }
    kva_vrf *vrf = kva_vrf_lookup_by_id(vr, vrf_id);
    if (vrf == nullptr) {
        return LIB_ERR_FAILURE;
    }
    return lib_set_context(lg, vr, vrf);
}

int lib_reg_tesk_cbs(struct lib_globals *lg, tesk_set_log_file_fn set, tesk_unset_log_file_fn unset,
                     tesk_get_log_file_fn get) {
    if (lg == nullptr) {
        return -1;
    }
    lg->tesk_set_log_file_cb = set;
    lg->tesk_unset_log_file_cb = unset;
    lg->tesk_get_log_file_cb = get;
    return 0;
}

const char *lib_name_zero_to_default(const char *name) {
    if (name != nullptr && name[0] == '0') {
        return "default";
    }
    return name;
}

int lib_cpu_platform_get(void) {
    FILE *f = std::fopen(kCpuInfoPath, "r");
    if (f == nullptr) {
        return LIB_ERR_FAILURE;
    }
    char line[256];
    int result = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strstr(line, "platform") == nullptr) {
            continue;
        }
        if (std::strstr(line, "Quasp") != nullptr) {
            result = 1;
        } else if (std::strstr(line, "VARNOTH") != nullptr) {
            result = 2;
        }
        break;
    }
    std::fclose(f);
    return result;
}

char *kva_motd_new(struct lib_globals *) {
    auto *motd = static_cast<char *>(mfh_calloc(kMtypeMotd, kMotdSize));
    std::strncpy(motd, kMotdDefault, kMotdSize - 1);
    return motd;
}

void kva_motd_free(char *motd) {
    pal_mem_free(kMtypeMotd, motd);
}

char *kva_cwd_new(void) {
    char buf[kCwdSize];
    if (getcwd(buf, sizeof buf) == nullptr) {
        std::strcpy(buf, "/");
    }
    return mfh_strdup(kMtypeCwd, buf);
}

void kva_cwd_free(char *cwd) {
    pal_mem_free(kMtypeCwd, cwd);
}

}  // extern "C"
