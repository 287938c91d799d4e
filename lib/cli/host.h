/* The host record of a virtual router: host name, passwords, local users,
 * banner, service switches and the configuration lock, and the prompt made
 * from them. The commands that change it are in lib/cli/host_cli.h.
 * Passwords are kept only as crypt(3) hashes: the clear-form fields are never
 * filled. */
#ifndef KORVI_LIB_CLI_HOST_H
#define KORVI_LIB_CLI_HOST_H

#include <stdint.h>

#include "lib/core/lib.h"
#include "lib/core/memory_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct cli_ctx;
struct list;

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

/* Longest configured host name, and the system name read back. */
#define HOST_NAME_MAX_LEN 64
/* Longest password typed in the clear. */
#define HOST_PASSWORD_MAX_LEN 8
/* Room of the prompt: the longest host name, the longest mode suffix and
 * the privilege mark always fit. */
#define HOST_PROMPT_SIZE 128
/* Room zencrypt's out buffer must have: the strong hashes are far longer
 * than the 13 characters of the traditional one. */
#define ZENCRYPT_OUT_SIZE 128
/* Idle time-out of terminal sessions a new host starts with, in seconds:
 * the "line vty" writer leaves this value out, so it must be the default
 * for the text to read back to the same setting. */
#define HOST_EXEC_TIMEOUT_DEFAULT 600
/* Highest terminal length. */
#define HOST_TERMINAL_LENGTH_MAX 512

/* Results of host_hostname_unset. */
#define HOST_HOSTNAME_NOT_FOUND 3
#define HOST_HOSTNAME_DEFAULT 4
#define HOST_HOSTNAME_FILE_ERROR (-37988)

/* The system name a learned host name gives way to. */
#define HOST_NAME_NONE "(none)"

/* Where a learned host name may come from. */
#define HOST_DHCLIENT_LEASES "/var/lib/dhclient/dhclient.leases"
#define HOST_DHCP_HOSTNAME_FILE "/etc/dhcphostname.txt"
#define HOST_HOSTNAMES_FILE "/etc/hostnames.txt"

struct host_user {
    char *name;
    uint8_t flags;
    uint8_t privilege;
    char *password;
    char *password_encrypt;
};

typedef int (*host_hostname_cb_fn)(struct kva_vr *vr);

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
    host_hostname_cb_fn hostname_cb;
};

struct host *host_new(struct kva_vr *vr);
void host_free(struct host *host);

struct host_user *host_user_new(const char *name);
void host_user_free(struct host *host, struct host_user *user);
struct host_user *host_user_lookup(struct host *host, const char *name);
struct host_user *host_user_get(struct host *host, const char *name);
int host_user_delete(struct host *host, const char *name);
int host_user_update(struct host *host, const char *name, int privilege, const char *password,
                     int hidden);
int host_user_callback_set(struct lib_globals *lg, int index, lib_user_cb_fn callback);

int host_config_lock(struct host *host, struct cli_ctx *ctx);
int host_config_unlock(struct host *host, struct cli_ctx *ctx);

int host_hostname_set(struct kva_vr *vr, const char *name);
int host_hostname_unset(struct kva_vr *vr, const char *name);
int host_hostname_callback_set(struct kva_vr *vr, host_hostname_cb_fn callback);

const char *host_prompt(struct host *host, struct cli_ctx *ctx);

/* Hashes a password with the strongest method at hand and a random salt
 * into out (ZENCRYPT_OUT_SIZE bytes); returns out, or NULL (out empty) when
 * no hash could be made. */
char *zencrypt(const char *password, char *out);
/* Writes count characters of the crypt alphabet, six bits of value each,
 * low bits first. */
void to64(char *out, long value, int count);
/* 1 when text is a hash this system stores: a traditional 13-character hash
 * or a "$id$..." form the crypt library takes. */
int host_password_hash_valid(const char *text);
int host_password_check(const char *clear, const char *encrypted, const char *input);

#ifdef __cplusplus
}

/* C++ only: what the host commands share with the record. Nothing here is
 * part of the library's C interface. */
namespace host_internal {

/* True for the privileged virtual router (and for none): its
 * administrators have the higher privilege. */
bool in_pvr(const struct kva_vr *vr);
/* The privilege of vr's administrators ("enable" reaches it). */
uint8_t admin_privilege(const struct kva_vr *vr);
/* True when host has an enable password, hashed or clear. */
bool has_enable_password(const struct host *host);
/* Frees a banner the host set for itself; the library's default is shared
 * and only let go. The banner is empty afterwards. */
void banner_release(struct host *host);
/* Frees *text and empties it; replaces it by a copy of value. */
void text_free(int mtype, char **text);
void text_set(int mtype, char **text, const char *value);

}  // namespace host_internal
#endif

#endif
