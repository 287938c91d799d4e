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

struct lib_globals *lib_create(const char *progname);
int lib_start(struct lib_globals *lg);
int lib_stop(struct lib_globals *lg);
struct lib_globals *lib_clean(struct lib_globals *lg);

#ifdef __cplusplus
}
#endif

#endif
