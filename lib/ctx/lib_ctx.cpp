/*
 * Builds and tears down the library context that the other layers hang off. lib_create allocates
 * it, registers one log-level record for the program, and installs the core-log and
 * terminal-server hooks. It then starts logging, the platform subsystems, the event-loop master,
 * fault recording, virtual routers and the interface master, calling lib_clean and returning null
 * if a checked step fails. lib_start and lib_kernel_start run afterwards, the latter publishing
 * the context in the pal_qg and QG globals before kernel setup. lib_clean checks each field or
 * started flag before undoing it, so it accepts a context left half built by lib_create, and it
 * frees the context itself.
 */
#include "lib/ctx/lib_ctx.h"

#include <sys/utsname.h>

#include <cstdio>

#include "lib/cli/cli.h"
#include "lib/cli/omu_client.h"
#include "lib/cli/show_server.h"
#include "lib/cli/vty.h"
#include "lib/clients/bfd_client.h"
#include "lib/clients/rib_client.h"
#include "lib/core/core_log.h"
#include "lib/core/lib.h"
#include "lib/core/list.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/thread.h"
#include "lib/core/vr.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/fm/fm.h"
#include "lib/fmt/zprintf.h"
#include "lib/if/if.h"
#include "lib/if/if_addr.h"
#include "lib/kernel/kernel_fib.h"
#include "lib/kernel/netlink.h"
#include "lib/log/pal_log.h"
#include "lib/log/zlog.h"
#include "lib/policy/access_list.h"
#include "lib/snmp/smux.h"
#include "lib/snmp/snmp.h"
#include "pal/pal_memory.h"
#include "pal/pal_socket.h"
#include "pal/pal_stdlib.h"
#include "pal/pal_time.h"

namespace {

// What the foundation logs (event loop, message sockets, socket addresses)
// goes to the daemon's own log like every other record.
void core_log_to_zlog(lib_globals *lg, int priority, const char *text) {
    // With no context there is no log, so the text goes to standard error.
    if (lg == nullptr) {
        std::fprintf(stderr, "%s\n", text);
        return;
    }
    switch (priority) {
        case ZLOG_ERR:
            zlog_err(lg, "%s", text);
            break;
        case ZLOG_WARN:
            zlog_warn(lg, "%s", text);
            break;
        case ZLOG_INFO:
            zlog_info(lg, "%s", text);
            break;
        default:
            // Priorities without a dedicated wrapper go through zlog with no explicit log handle.
            zlog(lg, nullptr, priority, "%s", text);
            break;
    }
}

// Delete callback of the log-level list, so list_delete on lg->log_levels frees each record and
// its name.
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
    // Each record is freed and its pointer cleared before the list itself is deleted.
    for (listnode *n = lg->smux_subtrees->head; n != nullptr; n = n->next) {
        pal_mem_free(MTYPE_SMUX_SUBTREE, n->data);
        n->data = nullptr;
    }
    list_delete(lg->smux_subtrees);
    lg->smux_subtrees = nullptr;
}

// What the terminal server asks of the interface and policy layers above it.
kva_vr *vty_vr_of_local(lib_globals *lg, const prefix *local) {
    // Finds the interface that owns the local address; the result is null when none does or that
    // interface has no router.
    interface *ifp = ifg_lookup_by_prefix(&lg->ifg, local);
    return ifp != nullptr ? ifp->vr : nullptr;
}

int vty_access_class_admits(kva_vr *vr, int afi, const char *name, const prefix *peer) {
    // Returns -1 when no list of that name exists for the family, 1 when the list permits the
    // peer, and 0 for any other result.
    access_list *acl = access_list_lookup(vr, static_cast<uint16_t>(afi), name);
    if (acl == nullptr) {
        return -1;
    }
    return access_list_apply(acl, peer) == FILTER_PERMIT ? 1 : 0;
}

int vty_access_list_exists(kva_vr *vr, int afi, const char *name) {
    return access_list_lookup(vr, static_cast<uint16_t>(afi), name) != nullptr ? 1 : 0;
}

int vty_ifc_address(connected_address *ifc, prefix *out) {
    // On an unknown family, out already has family and prefixlen written when -1 is returned.
    if (ifc->address == nullptr) {
        return -1;
    }
    out->family = ifc->address->family;
    out->prefixlen = ifc->address->prefixlen;
    if (out->family == AF_INET) {
        out->u.prefix4 = ifc->address->u.prefix4;
    } else if (out->family == AF_INET6) {
        out->u.prefix6 = ifc->address->u.prefix6;
    } else {
        return -1;
    }
    return 0;
}

// Positional initialisation, so the functions must stay in the order of the vty_hooks fields.
constexpr vty_hooks kVtyHooks = {vty_vr_of_local, vty_access_class_admits, vty_ifc_address,
                                 vty_access_list_exists};

}  // namespace

extern "C" {

struct lib_globals *lib_create(const char *progname) {
    struct utsname names {};
    uname(&names);

    auto *lg = static_cast<lib_globals *>(mfh_calloc(MTYPE_LIB_GLOBALS, sizeof(lib_globals)));
    auto *ll = static_cast<lib_log_level *>(mfh_calloc(MTYPE_LIB_GLOBALS, sizeof(lib_log_level)));

    lg->log_levels = list_create(nullptr, log_level_free);
    lg->log_level = LIB_LOG_LEVEL_DEFAULT;
    // A null progname gets an empty-named level record; the progname field is only filled when a
    // name is given.
    ll->name = mfh_strdup(MTYPE_LIB_GLOBALS, progname != nullptr ? progname : "");
    ll->default_level = LIB_LOG_LEVEL_DEFAULT;
    ll->level = LIB_LOG_LEVEL_DEFAULT;
    listnode_add(lg->log_levels, ll);

    modbmap_init_all();
    core_log_hook_set(core_log_to_zlog);
    vty_hooks_set(&kVtyHooks);
    lg->flags &= static_cast<uint8_t>(~LIB_FLAG_STOPPING);

    if (progname != nullptr) {
        zsnprintf(lg->progname, sizeof lg->progname, "%s", progname);
    }
    zsnprintf(lg->hostname, sizeof lg->hostname, "%s", names.nodename);
    // Set before the first failure path, since lib_clean may then run on this context.
    lg->smux_sock = -1;

    if (pal_log_start(lg) != 0) {
        lib_clean(lg);
        return nullptr;
    }
    // Each subsystem's start result is kept so lib_clean stops only the ones that started.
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
    // The router with id 0 becomes the current one.
    lg->vr_current = kva_vr_get_by_id(lg, 0);
    return 0;
}

int lib_kernel_start(struct lib_globals *lg) {
    if (lg == nullptr) {
        return LIB_ERR_FAILURE;
    }
    // The context is published in both globals before kernel_init runs; lib_clean clears them only
    // while they still point at this context.
    pal_qg = lg;
    QG = lg;
    int rc = kernel_init();
    if (rc == 0) {
        // Only a successful init sets the flag that makes lib_clean undo kernel setup.
        lg->flags |= LIB_FLAG_KERNEL;
    }
    return rc;
}

int lib_stop(struct lib_globals *lg) {
    if (lg == nullptr) {
        return 0;
    }
    // The stopping flag is set before cleanup. lib_clean frees the context, so lg must not be used
    // after this returns.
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
    if (lg->rib_client != nullptr) {
        rib_client_delete(lg->rib_client);
    }
    // The OMU client is deleted only in modules other than MODULE_ID_OMU.
    if (lg->module_id != MODULE_ID_OMU && lg->omu_client != nullptr) {
        omu_client_delete(lg);
    }
    if (lg->show_server != nullptr) {
        show_server_finish(lg);
    }
    if (lg->vty_server != nullptr) {
        vty_server_free(&lg->vty_server);
    }
    // No kernel event may reach an interface, and no read task the event
    // loop, that is about to go.
    if ((lg->flags & LIB_FLAG_KERNEL) != 0) {
        kernel_uninit();
        netlink_close_all();
        lg->flags &= static_cast<uint8_t>(~LIB_FLAG_KERNEL);
    }
    if (pal_qg == lg) {
        pal_qg = nullptr;
    }
    if (QG == lg) {
        QG = nullptr;
    }
    // A non-null ifg.lg is taken to mean the interface master was initialised.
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

    // Each stop is gated by the start flag recorded in lib_create.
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
    // The sub-agent ends with the context: its socket, tasks and the Sets
    // still waiting on it, and the enabling a new context must not inherit.
    smux_stop(lg);
    // This global is reset so a later context starts with the SNMP server off.
    snmp_server_enabled = 0;
    smux_subtrees_free(lg);
    smux_identity_free(lg);

    pal_log_stop();

    if (lg->master != nullptr) {
        thread_master_finish(lg->master);
        lg->master = nullptr;
    }

    // memory_unset_qg runs while lg is still valid; memory_finish comes last, after the context
    // itself is freed.
    memory_unset_qg(lg);
    pal_mem_free(MTYPE_LIB_GLOBALS, lg);
    memory_finish();
    // Always returns null, so callers can write lg = lib_clean(lg) to drop their pointer.
    return nullptr;
}

}  // extern "C"
