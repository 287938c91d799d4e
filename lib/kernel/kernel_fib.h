/* Fibs as network namespaces: every fib but 0 is a namespace of its own,
 * whose handle /var/run/netns/korvifib<N> is a bind mount of it; fib 0's
 * handle is the namespace the daemon started in. This unit makes and
 * removes those namespaces, moves interfaces between them, keeps a record
 * per moved interface in "/tmp/ifp" so that a restarted daemon moves them
 * back, starts and stops the kernel layer, and chroots a virtual router's
 * process into its directory.
 *
 * "/tmp/ifp" is ours alone: a directory of mode 0700 owned by us, never a
 * link; records are named by the ifindex in decimal and hold the fib in
 * decimal; only all-digit names with fibs 0 to 251 are read back. Nothing
 * runs through a shell. */
#ifndef KORVI_LIB_KERNEL_KERNEL_FIB_H
#define KORVI_LIB_KERNEL_KERNEL_FIB_H

#include <stdint.h>

#include "lib/core/modbmap.h"

#ifdef __cplusplus
extern "C" {
#endif

struct interface;
struct lib_globals;

#define KERNEL_IFP_DIR "/tmp/ifp"
#define KERNEL_LSM_PID "/var/run/lsm.pid"
#define KERNEL_VR_ROOT "/var/lib/korvi/"
/* The modules that own the kernel: namespaces and records are theirs. */
#define KERNEL_MODULE_NSM MODULE_ID_RAQ
#define KERNEL_MODULE_HSL MODULE_ID_DVT

/* Starts the kernel layer: in the owning modules fib 0's handle, the
 * record directory and the moves back of a previous run's interfaces; in
 * every module fib 0's listen and command sockets and the poll socket.
 * 0, -1931 without pal_qg, -1 when fib 0's handle cannot be made. */
int kernel_init(void);
/* Removes the records (unless "/var/run/lsm.pid" exists) and closes fib
 * 0's command socket: its result. */
int kernel_uninit(void);
int pal_kernel_stop(void);

/* Makes fib N's namespace (1 to 251) and opens its listen socket there;
 * the listen socket's result, or -1 with no handle left when the
 * namespace cannot be made. A handle already mounted only gets the
 * socket; a stale file is replaced. */
int kernel_fib_create_for_ns(int fib);
int pal_kernel_fib_create(int fib);
/* Unmounts and removes fib N's handle and closes its sockets: the listen
 * socket's result; -1 (handle and sockets kept) when it stays mounted or
 * cannot be removed. */
int kernel_fib_delete_for_ns(int fib);
int pal_kernel_fib_delete(int fib);
/* Variants: the creation reports a failed mount on standard error; the
 * removal leaves the listen socket alone. */
int pal_kernel_fib_ns_create(int fib);
int pal_kernel_fib_ns_delete(int fib);

/* Moves the interface (by its ifindex) into fib N's namespace, or from it
 * back to fib 0, and records where it is. 0 for fib 0 (nothing to do) or
 * after the move; the kernel's negative errno when it refuses (nothing is
 * recorded); -1 when the fib cannot be reached. */
int pal_kernel_if_bind_vrf(struct interface *ifp, int fib);
int pal_kernel_if_unbind_vrf(struct interface *ifp, int fib);

/* The record of an ifindex: 0, or -1 (logged) when it cannot be written. */
int pal_if_fib_set(int32_t ifindex, int fib);
/* The fib recorded for an ifindex; 0 without a usable record. */
int pal_if_fib_get(int32_t ifindex);
/* Moves every interface recorded in the directory back to fib 0. */
int pal_if_info_cleanup(const char *dir);

/* Splits "name_number": the name (before the first '_', into `name`, which
 * holds strlen(text) + 1 bytes) and the number (the rest without '_');
 * stores and returns the number. */
int pal_get_info(const char *text, int *num, char *name);
/* Changes root to the entry of /var/lib/korvi/ whose name part is the
 * virtual router's name, and enters the fib. 0 when done or when no entry
 * matches (nothing happens); -1 when the chroot or the fib entry fails:
 * the caller stops. */
int pal_vr_chroot(const char *vr_name, int fib);

struct lib_globals **pal_kernel_set_qg(struct lib_globals *lg);
struct lib_globals **pal_kernel_set_qg2(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
