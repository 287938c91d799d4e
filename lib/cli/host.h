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

/* host.flags */
#define HOST_FLAG_PASSWORD_ENCRYPT 0x01
#define HOST_FLAG_LOGIN 0x02
#define HOST_FLAG_LOGIN_LOCAL 0x04
#define HOST_FLAG_ADVANCED_VTY 0x08
#define HOST_FLAG_ADVANCED_VTY_WRITE 0x10
#define HOST_FLAG_CONFIG_RECEIVED 0x20

/* host_user.flags: a user of the privileged virtual router created while
 * configuring another virtual router. */
#define HOST_USER_FLAG_PVR 0x01

struct host_user {
    char *name;
    uint8_t flags;
    uint8_t privilege;
    char *password;
    char *password_encrypt;
};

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
