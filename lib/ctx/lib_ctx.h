/* The library context's life: lib_create builds the context of a daemon
 * and every member it owns (command tree, event loop, fault recording,
 * virtual-router tables, interface master), lib_start adds virtual router 0,
 * lib_stop and lib_clean tear it all down in reverse. This is the one place
 * that builds and frees the members, so it lies above all of them. */
#ifndef KORVI_LIB_CTX_LIB_CTX_H
#define KORVI_LIB_CTX_LIB_CTX_H

#ifdef __cplusplus
extern "C" {
#endif

struct lib_globals;

/* Bit of lib_globals.flags: the kernel interface runs for this context. */
#define LIB_FLAG_KERNEL 0x02

struct lib_globals *lib_create(const char *progname);
int lib_start(struct lib_globals *lg);
/* Starts the kernel interface, for the daemon that owns the kernel, once
 * its module id and kern_cb are set: pal_qg and QG point at the context,
 * kernel_init runs, and lib_clean stops it again (kernel_uninit before the
 * interface master goes, then every kernel socket with its task). The
 * result of kernel_init. */
int lib_kernel_start(struct lib_globals *lg);
int lib_stop(struct lib_globals *lg);
struct lib_globals *lib_clean(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
