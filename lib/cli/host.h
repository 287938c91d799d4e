/* The host settings of a virtual router. */
#ifndef KORVI_LIB_CLI_HOST_H
#define KORVI_LIB_CLI_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct cli_ctx;
struct list;

#define MTYPE_HOST 694

struct host {
    struct kva_vr *vr;
    char *name;
    uint8_t flags;
    int32_t lines;
    char *config_file;
    struct cli_ctx *lock;
    char *password;
    char *password_encrypt;
    char *enable;
    char *enable_encrypt;
    char *motd;
    int32_t timeout;
    char *aclass_ipv4;
    char *aclass_ipv6;
    struct list *users;
    int (*hostname_cb)(struct kva_vr *vr);
};

struct lib_globals;
struct thread;

struct host *host_new(struct kva_vr *vr);
void host_free(struct host *host);
int host_vty_init(struct lib_globals *lg);
int host_config_start(struct lib_globals *lg);
int host_config_read_event(struct thread *t);

#ifdef __cplusplus
}
#endif

#endif
