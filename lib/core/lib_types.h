/* The record of the library context, with its numbers and callback types:
 * the units of lib/core read it, and lib.h, which includes it, holds the
 * calls on it. Records only. */
#ifndef KORVI_LIB_CORE_LIB_TYPES_H
#define KORVI_LIB_CORE_LIB_TYPES_H

#include <stdint.h>

#include "lib/core/if_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct thread;
struct thread_master;
struct list;
struct vector;
struct kva_vr;
struct kva_vrf;
struct zlog_handle;
struct fm_ctx;
struct cli_tree;
struct rib_client;
struct smux_association;
struct bfd_client;
struct tesk_client;
struct vty_server;
struct omu_client;
struct show_server;
struct gmpls_if;
struct host_user;
struct access_list;
struct filter;

/* Flag bits of lib_globals.flags. */
#define LIB_FLAG_STOPPING 0x01

/* The library's log level, and every program's level record. */
#define LIB_LOG_LEVEL_DEFAULT 6

#define LIB_VR_CALLBACK_MAX 6
#define LIB_VRF_CALLBACK_MAX 4

/* Virtual-router callback slots (lib_globals.vr_callbacks). */
#define VR_CALLBACK_ADD 0
#define VR_CALLBACK_DELETE 1
#define VR_CALLBACK_CLOSE 2
#define VR_CALLBACK_UNBIND 3
#define VR_CALLBACK_CONFIG_READ 4
/* VRF callback slots (lib_globals.vrf_callbacks). */
#define VRF_CALLBACK_ADD 0

/* Result of a library or platform failure. */
#define LIB_ERR_FAILURE -1931

typedef int (*kva_vr_callback_fn)(struct kva_vr *vr);
typedef int (*kva_vrf_callback_fn)(struct kva_vrf *vrf);
typedef int (*lib_user_cb_fn)(struct kva_vr *vr, struct host_user *user);
typedef int (*tesk_set_log_file_fn)(struct lib_globals *lg, uint32_t vr_id, char *name);
typedef int (*tesk_unset_log_file_fn)(struct lib_globals *lg, uint32_t vr_id);
typedef int (*tesk_get_log_file_fn)(struct lib_globals *lg, uint32_t vr_id, char **out);
typedef int (*acl_filter_add_hook_fn)(struct kva_vr *vr, struct access_list *acl,
                                      struct filter *filter, int added);

/* One log-level record per program. */
struct lib_log_level {
    char *name;
    int32_t default_level;
    int32_t level;
};

struct lib_globals {
    char progname[16];
    char hostname[65];
    int32_t module_id;
    uint8_t flags;
    char *motd;
    struct list *log_levels;
    int32_t log_level;
    char *cwd;
    struct thread_master *master;
    struct thread *pend_task;
    struct if_master ifg;
    struct vector *vr_vec;
    struct vector *vr_deleted_vec;
    struct vector *vrf_fib_vec;
    struct zlog_handle *zlog;
    struct zlog_handle *zlog_default;

    /* SNMP sub-agent state. */
    int32_t smux_sock;
    struct list *smux_subtrees;
    uint32_t *smux_oid;
    uint32_t smux_oid_len;
    uint32_t *smux_default_oid;
    uint32_t smux_default_oid_len;
    struct thread *smux_read_task;
    struct thread *smux_connect_task;
    uint32_t snmp_debug;
    int32_t smux_fail_count;
    char *smux_passwd;
    char *smux_default_passwd;
    /* The SMUX association of smux_sock: a PDU still arriving and the Sets
     * waiting for their SOut, oldest first (lib/snmp owns it). */
    struct smux_association *smux_assoc;

    kva_vr_callback_fn vr_callbacks[LIB_VR_CALLBACK_MAX];
    kva_vrf_callback_fn vrf_callbacks[LIB_VRF_CALLBACK_MAX];
    lib_user_cb_fn user_add_cb;
    lib_user_cb_fn user_delete_cb;
    struct rib_client *rib_client;
    struct bfd_client *bfd_client;
    struct tesk_client *tesk_client;
    tesk_set_log_file_fn tesk_set_log_file_cb;
    tesk_unset_log_file_fn tesk_unset_log_file_cb;
    tesk_get_log_file_fn tesk_get_log_file_cb;
    int32_t zlog_open_arg;

    /* Platform-service start results, non-zero when started. */
    int32_t pal_sock_started;
    int32_t pal_stdlib_started;
    int32_t pal_str_started;
    int32_t pal_time_started;

    struct vty_server *vty_server;
    struct cli_tree *cli_tree;
    struct omu_client *omu_client;
    struct show_server *show_server;
    struct fm_ctx *fm_ctx;
    void *daemon_globals;
    struct kva_vr *vr_current;
    acl_filter_add_hook_fn acl_filter_add_hook;
    struct gmpls_if *gmpls_if_pvr;
};

#ifdef __cplusplus
}
#endif

#endif
