/* The library context: one per daemon, the first argument of almost every
 * library call. */
#ifndef KORVI_LIB_CORE_LIB_H
#define KORVI_LIB_CORE_LIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct thread_master;
struct kva_vr;
struct zlog_handle;
struct fm_ctx;
struct cli_tree;

/* Flag bits of lib_globals.flags. */
#define LIB_FLAG_STOPPING 0x01

struct lib_globals {
    char progname[16];
    char hostname[65];
    int32_t module_id;
    uint8_t flags;
    int32_t log_level;
    struct thread_master *master;
    struct zlog_handle *zlog;
    struct zlog_handle *zlog_default;
    struct cli_tree *cli_tree;
    struct fm_ctx *fm_ctx;
    void *daemon_globals;
    struct kva_vr *vr_current;
};

#ifdef __cplusplus
}
#endif

#endif
