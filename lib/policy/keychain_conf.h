/* Key-chain configuration text: the chains of a virtual router with their
 * keys, key strings and lifetimes, which only the management module writes.
 * Times are written in the month-before-day form that the lifetime
 * commands read back. */
#ifndef KORVI_LIB_POLICY_KEYCHAIN_CONF_H
#define KORVI_LIB_POLICY_KEYCHAIN_CONF_H

#ifdef __cplusplus
extern "C" {
#endif

struct cfg_vect;
struct cli_ctx;
struct kva_vr;

/* Configuration text. The encoders give the number of lines they added. */
int keychain_config_encode(struct kva_vr *vr, struct cfg_vect *lines);
int keychain_config_encode_encrypt(struct cli_ctx *ctx);
/* The writer of mode 12: writes only in the management module; 0. */
int keychain_config_write(struct cli_ctx *ctx);

#ifdef __cplusplus
}
#endif

#endif
